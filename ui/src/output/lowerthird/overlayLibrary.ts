// The library of saved overlay graphics: its records in the page database, the metadata copy in
// local storage, and the rules of an upload (size limit, kind, name, duplicates). The pictures
// stay in the database; speaker tags name them by reference.
import { getKivoDB, type KivoDB } from "../../content/db";
import { keepFitting } from "../../content/storedShapes";
import { PageLogger } from "../../core/PageLogger";
import type { KeyValueStorage } from "../../live/services";
import { forgetOverlayGraphic, overlayReference, SAVED_OVERLAYS_STORE } from "./overlayGraphic";

export interface SavedOverlay {
  id: string;
  name: string;
  /** The picture as a data address ("" for entries restored from the metadata copy). */
  imageUrl: string;
  /** A frame of a video graphic. */
  thumbnailUrl?: string;
  timestamp: number;
}

export type OverlayKind = "image" | "video" | "animated";

/** The kinds of graphic the picker offers, with what each accepts. */
export const OVERLAY_KINDS: readonly { kind: OverlayKind; label: string; accept: string; hint: string }[] = [
  { kind: "image", label: "Image", accept: "image/png,image/jpeg,image/jpg,image/webp", hint: "PNG / JPG / WebP — use a transparent PNG for a clean lower third." },
  { kind: "video", label: "Video", accept: "video/mp4,video/webm,video/quicktime", hint: "MP4 / WebM / MOV — use WebM (VP9) for transparent motion." },
  { kind: "animated", label: "Animated GIF", accept: "image/gif,image/apng,image/webp", hint: "GIF / APNG / animated WebP — loops automatically." },
];

export const overlayKindInfo = (kind: OverlayKind) => OVERLAY_KINDS.find((k) => k.kind === kind) ?? OVERLAY_KINDS[0];

export const METADATA_KEY = "kivo_saved_overlays";
export const SPEAKER_NAME_KEY = "kivo_speaker_name";
export const SPEAKER_TITLE_KEY = "kivo_speaker_title";
export const MAX_OVERLAY_BYTES = 40 * 1024 * 1024;
const MIB = 1024 * 1024;

export interface UploadCheck {
  kind: OverlayKind;
  /** Why the file is refused. */
  error?: string;
  /** What the operator should know about an accepted file. */
  note?: string;
}

/** The kind a picked file gets, and whether it may be used. */
export function checkOverlayUpload(file: { name: string; type: string; size: number }): UploadCheck {
  const type = file.type.toLowerCase();
  const kind: OverlayKind = type.startsWith("video/") ? "video" : type === "image/gif" || type === "image/apng" ? "animated" : "image";
  if (file.size > MAX_OVERLAY_BYTES) {
    return { kind, error: `"${file.name}" is ${Math.floor(file.size / MIB)}MB — overlays must be under 40MB. Compress or shorten the clip.` };
  }
  if (type === "video/quicktime" || file.name.toLowerCase().endsWith(".mov")) {
    return { kind, note: "MOV plays, but its transparency (alpha) is ignored. Use WebM (VP9) for a transparent overlay." };
  }
  return { kind };
}

/** A saved graphic's name: the file name without its extension, at most 30 characters. */
export function overlayName(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const base = (dot > 0 ? fileName.slice(0, dot) : fileName).slice(0, 30);
  return base || "Unnamed Graphic";
}

/** Nine random base-36 characters. */
export function overlayId(): string {
  let s = "";
  while (s.length < 9) s += Math.random().toString(36).slice(2);
  return s.slice(0, 9);
}

/** The list with a new graphic first; the list unchanged when one with the same picture is saved. */
export function withOverlay(list: readonly SavedOverlay[], entry: SavedOverlay): { list: SavedOverlay[]; entry: SavedOverlay; added: boolean } {
  const same = list.find((o) => o.imageUrl && o.imageUrl === entry.imageUrl);
  if (same) return { list: [...list], entry: same, added: false };
  return { list: [entry, ...list], entry, added: true };
}

/** What a speaker tag names its graphic by. */
export const overlayTagUrl = (entry: SavedOverlay | null | undefined) => (entry ? overlayReference(entry.id) : "");

export interface OverlayStoreDeps {
  db?: () => Promise<KivoDB>;
  storage?: KeyValueStorage;
  log?: Pick<Console, "error">;
}

const pageStorage = (): KeyValueStorage | undefined => {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
};

// A request's own failure aborts its transaction, whose outcome `done` carries.
const quiet = (p: Promise<unknown>) => void p.catch(() => undefined);

function metadataList(storage: KeyValueStorage | undefined): SavedOverlay[] {
  try {
    const parsed = JSON.parse(storage?.getItem(METADATA_KEY) ?? "null");
    if (!Array.isArray(parsed)) return [];
    return parsed
      .filter((o): o is Record<string, unknown> => !!o && typeof o === "object" && typeof (o as { id?: unknown }).id === "string")
      .map((o) => ({
        id: String(o.id),
        name: typeof o.name === "string" ? o.name : "Unnamed Graphic",
        imageUrl: "",
        ...(typeof o.thumbnailUrl === "string" && o.thumbnailUrl ? { thumbnailUrl: o.thumbnailUrl } : {}),
        timestamp: typeof o.timestamp === "number" ? o.timestamp : 0,
      }));
  } catch {
    return [];
  }
}

/** Every saved graphic, newest first; an empty store is first filled from the metadata copy. */
export async function loadSavedOverlays(deps: OverlayStoreDeps = {}): Promise<SavedOverlay[]> {
  const storage = deps.storage ?? pageStorage();
  try {
    const db = await (deps.db ?? getKivoDB)();
    let list = keepFitting<SavedOverlay>("saved graphic", await db.getAll(SAVED_OVERLAYS_STORE), "LeftPanel", (m) => PageLogger.warn(m));
    if (list.length === 0) {
      const meta = metadataList(storage);
      if (meta.length > 0) {
        const tx = db.transaction(SAVED_OVERLAYS_STORE, "readwrite");
        for (const o of meta) quiet(tx.store.put(o));
        await tx.done;
        list = meta;
      }
    }
    return [...list].sort((a, b) => (b.timestamp ?? 0) - (a.timestamp ?? 0));
  } catch (e) {
    (deps.log ?? console).error("[LeftPanel] Failed to load saved overlays:", e);
    return [];
  }
}

/**
 * Writes the list in one transaction: entries no longer listed are deleted and the listed ones
 * put (given the list as it was, only those that changed), then the metadata copy. Answers false
 * when the database refused it.
 */
export async function saveSavedOverlays(list: readonly SavedOverlay[], previous: readonly SavedOverlay[] | null = null, deps: OverlayStoreDeps = {}): Promise<boolean> {
  const storage = deps.storage ?? pageStorage();
  try {
    const db = await (deps.db ?? getKivoDB)();
    const keep = new Set(list.map((o) => o.id));
    const before = new Set(previous ?? []);
    const gone = previous ? previous.filter((o) => !keep.has(o.id)).map((o) => o.id) : (await db.getAllKeys(SAVED_OVERLAYS_STORE)).map(String).filter((id) => !keep.has(id));
    const tx = db.transaction(SAVED_OVERLAYS_STORE, "readwrite");
    for (const id of gone) quiet(tx.store.delete(id));
    for (const o of list) if (!before.has(o)) quiet(tx.store.put(o));
    await tx.done;
    gone.forEach(forgetOverlayGraphic);
  } catch (e) {
    (deps.log ?? console).error("[LeftPanel] Failed to save overlays:", e);
    return false;
  }
  try {
    storage?.setItem(METADATA_KEY, JSON.stringify(list.map((o) => ({ ...o, imageUrl: "" }))));
  } catch {
    // The database holds the list; the copy is only a fallback.
  }
  return true;
}
