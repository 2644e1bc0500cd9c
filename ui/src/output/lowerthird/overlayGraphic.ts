// Overlay graphics travel by reference: the projection state names a saved graphic by its id, and
// each surface reads the picture from the page database (shared by every window of the app) and
// keeps the recently used ones.
import { useEffect, useState } from "react";
import { getKivoDB } from "../../content/db";
import { useTrackedMediaAddress } from "../render/background";

export const OVERLAY_REF_PREFIX = "kivo-overlay:";
export const SAVED_OVERLAYS_STORE = "savedOverlays";

export const overlayReference = (id: string) => `${OVERLAY_REF_PREFIX}${id}`;
export const isOverlayReference = (url: string | null | undefined) => !!url && url.startsWith(OVERLAY_REF_PREFIX);

/** A video graphic: a video data address, or a video file extension before any query. */
export function isVideoAddress(url: string | null | undefined): boolean {
  if (!url) return false;
  if (/^data:video\//i.test(url)) return true;
  return /\.(mp4|mov|webm|m4v|ogv)(?:[?#]|$)/i.test(url);
}

interface SavedGraphic {
  id: string;
  imageUrl?: string;
}

/** At most this many graphics are kept by a page… */
export const OVERLAY_MEMORY_COUNT = 24;
/** …and at most this many characters of graphic data (the newest one is kept whatever its size). */
export const OVERLAY_MEMORY_CHARS = 64 * 1024 * 1024;

/** Graphic data by id, least recently used out first, bounded by count and by size. */
export class GraphicMemory {
  // A Map iterates in insertion order: a use moves the entry to the end, so the oldest is first.
  private readonly map = new Map<string, string>();
  private total = 0;
  constructor(
    private readonly maxCount: number,
    private readonly maxChars: number,
  ) {}
  get size(): number {
    return this.map.size;
  }
  get chars(): number {
    return this.total;
  }
  /** The data of `id`, which is then the most recently used. */
  get(id: string): string | undefined {
    const url = this.map.get(id);
    if (url !== undefined) {
      this.map.delete(id);
      this.map.set(id, url);
    }
    return url;
  }
  set(id: string, url: string): void {
    this.delete(id);
    this.map.set(id, url);
    this.total += url.length;
    for (const [key, value] of this.map) {
      if (this.map.size <= 1 || (this.map.size <= this.maxCount && this.total <= this.maxChars)) break;
      this.map.delete(key);
      this.total -= value.length;
    }
  }
  delete(id: string): void {
    const url = this.map.get(id);
    if (url === undefined) return;
    this.map.delete(id);
    this.total -= url.length;
  }
}

const known = new GraphicMemory(OVERLAY_MEMORY_COUNT, OVERLAY_MEMORY_CHARS);
const running = new Map<string, Promise<string>>();

/** The picture of a saved graphic ("" when none has the id); read again only once it has left the page's memory. */
export function readOverlayGraphic(id: string, read: (id: string) => Promise<SavedGraphic | undefined> = async (key) => (await getKivoDB()).get<SavedGraphic>(SAVED_OVERLAYS_STORE, key)): Promise<string> {
  const cached = known.get(id);
  if (cached !== undefined) return Promise.resolve(cached);
  let lookup = running.get(id);
  if (!lookup) {
    lookup = read(id)
      .then((rec) => {
        const url = typeof rec?.imageUrl === "string" ? rec.imageUrl : "";
        if (url) known.set(id, url);
        return url;
      })
      .catch((e) => {
        console.warn("[LowerThird] Failed to read overlay graphic:", e);
        return "";
      })
      .finally(() => running.delete(id));
    running.set(id, lookup);
  }
  return lookup;
}

/** Drops a graphic from the page's memory (it was replaced or deleted). */
export function forgetOverlayGraphic(id: string): void {
  known.delete(id);
}

/** The loadable address of a graphic given by reference or by address. */
export function useOverlayGraphic(url: string | null | undefined): { src: string; video: boolean } {
  const reference = isOverlayReference(url) ? url!.slice(OVERLAY_REF_PREFIX.length) : "";
  const direct = useTrackedMediaAddress(reference ? "" : url);
  const [fromStore, setFromStore] = useState(() => (reference ? known.get(reference) ?? "" : ""));
  useEffect(() => {
    if (!reference) return;
    let live = true;
    setFromStore(known.get(reference) ?? "");
    void readOverlayGraphic(reference).then((u) => live && setFromStore(u));
    return () => {
      live = false;
    };
  }, [reference]);
  const src = reference ? fromStore : direct;
  return { src, video: isVideoAddress(src) || (!reference && isVideoAddress(url)) };
}
