// Media locations as the renderers need them: the stored forms (a path, "file://", "indexeddb://"
// plus a media id, "data:") turned into addresses the page can load, the lookup of media kept in
// the page database, and the timing probe of backgrounds going live.
//
// The media library's own location functions and media service take this place when they exist
// (`setRenderMedia`); until then this small in-page implementation serves the renderers.
import { getHost } from "../../bridge";
import { getKivoDB } from "../../library/kivoDb";

export const INDEXEDDB_PREFIX = "indexeddb://";

/** The host's address for a local file; a plain "file://" address without a host. */
function hostFileAddress(path: string): string {
  const host = getHost();
  if (host?.convertFileSrc) {
    try {
      return host.convertFileSrc(path);
    } catch (e) {
      console.error("[MediaLocation] File address conversion failed:", e);
    }
  }
  return toFileUrl(path);
}

/** A "file://" address for a location, with "#" and "?" kept out of the address syntax. */
export function toFileUrl(location: string): string {
  if (!location) return "";
  let path = location.replace(/^file:\/\//i, "").replace(/^localhost(?=\/)/i, "");
  try {
    path = decodeURIComponent(path);
  } catch {
    // kept as written
  }
  path = path.replace(/\\/g, "/");
  if (!path.startsWith("/")) path = `/${path}`;
  return "file://" + encodeURI(path).replace(/#/g, "%23").replace(/\?/g, "%3F");
}

/** A location the page can load: web, data, blob and asset addresses as they are, paths through the host. */
export function toDisplayUrl(location: string): string {
  if (!location) return "";
  if (/^(blob:|data:|https?:\/\/|asset:)/i.test(location)) return location;
  return hostFileAddress(location.replace(/^file:\/\//i, ""));
}

/** The media the renderers look up by id, and the background timing probe. */
export interface RenderMedia {
  /** The loadable address already known for an "indexeddb://" address, if any. */
  getCachedMediaUrl(address: string): string | undefined;
  /** The loadable address of a stored media item ("" when none has the id). */
  getMediaUrlById(id: string): Promise<string>;
  /** A surface reports that a background went live. */
  markBackgroundLive(kind: string, identifier: string, surface: string): void;
}

interface StoredMedia {
  url?: string;
}

/** The page database's media items and files; object addresses are made once per id. */
class PageRenderMedia implements RenderMedia {
  private readonly known = new Map<string, string>();
  private readonly running = new Map<string, Promise<string>>();
  private readonly marks = new Map<string, number>();

  getCachedMediaUrl(address: string): string | undefined {
    if (!address.startsWith(INDEXEDDB_PREFIX)) return undefined;
    return this.known.get(address.slice(INDEXEDDB_PREFIX.length));
  }

  getMediaUrlById(id: string): Promise<string> {
    const cached = this.known.get(id);
    if (cached) return Promise.resolve(cached);
    const running = this.running.get(id);
    if (running) return running;
    const lookup = this.lookup(id).finally(() => this.running.delete(id));
    this.running.set(id, lookup);
    return lookup;
  }

  private async lookup(id: string): Promise<string> {
    const db = await getKivoDB();
    try {
      const blob = await db.get<Blob>("mediaData", id);
      if (blob instanceof Blob) {
        const made = URL.createObjectURL(blob);
        this.known.set(id, made);
        return made;
      }
    } catch (e) {
      console.warn("[MediaService] Direct blob read failed:", e);
    }
    const item = await db.get<StoredMedia>("mediaItems", id);
    const url = typeof item?.url === "string" ? item.url : "";
    if (!url || url.startsWith(INDEXEDDB_PREFIX)) return "";
    const made = toDisplayUrl(url);
    this.known.set(id, made);
    return made;
  }

  /** The operator picked a background: the probe starts timing it. */
  startBackground(identifier: string): void {
    this.marks.set(identifier, performance.now());
  }

  markBackgroundLive(kind: string, identifier: string, surface: string): void {
    const start = this.marks.get(identifier);
    if (start === undefined) return;
    this.marks.delete(identifier);
    const durationMs = Math.round(performance.now() - start);
    console.info(`[BackgroundTiming] Go-Live: type=${kind} surface=${surface} duration=${durationMs}ms id=${identifier.slice(0, 60)}`);
    window.dispatchEvent(new CustomEvent("kivo:background-live", { detail: { type: kind, identifier, durationMs, surface } }));
  }
}

let media: RenderMedia = new PageRenderMedia();

export function renderMedia(): RenderMedia {
  return media;
}

/** Puts the media library's service in place of the in-page one (tests use their own). */
export function setRenderMedia(next: RenderMedia): void {
  media = next;
}
