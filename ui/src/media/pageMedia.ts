// The media records the console's live model looks up: the `mediaItems` and `mediaData` stores of
// the browser-side database, local files through the host's file addresses, and cover art and the
// background timing marks.
import { getHost, ipc, type IpcRenderer } from "../bridge";
import { getKivoDB, type KivoDB } from "../library/kivoDb";
import { normalizeMediaUrlRule, toLocalFileUrlRule, type LiveLogger, type MediaItem, type MediaStore } from "../live/services";

const IDB_PREFIX = "indexeddb://";

/** A local path as an address the page can load: the host's file address, else a file:// URL. */
export function localFileAddress(path: string): string {
  const host = getHost();
  if (host?.convertFileSrc) {
    try {
      return host.convertFileSrc(path);
    } catch {
      // falls back to a plain file address
    }
  }
  const abs = path.startsWith("/") ? path : `/${path}`;
  return "file://" + encodeURI(abs).replace(/#/g, "%23").replace(/\?/g, "%3F");
}

export class PageMediaStore implements MediaStore {
  private readonly objectUrls = new Map<string, string>();
  private readonly marks = new Map<string, number>();

  constructor(
    private readonly db: () => Promise<KivoDB> = getKivoDB,
    private readonly bridge: () => IpcRenderer | undefined = ipc,
    private readonly logger: LiveLogger = console,
  ) {}

  async getMediaById(id: string): Promise<MediaItem | undefined> {
    return (await this.db()).get<MediaItem>("mediaItems", id);
  }

  async getMediaUrl(item: MediaItem): Promise<string> {
    const url = String(item.url ?? "");
    if (!url.startsWith(IDB_PREFIX)) return this.toLocalFileUrl(this.normalizeMediaUrl(url));
    const id = url.slice(IDB_PREFIX.length);
    const known = this.objectUrls.get(id);
    if (known) return known;
    const blob = await (await this.db()).get<Blob>("mediaData", id);
    if (!(blob instanceof Blob)) return "";
    const made = URL.createObjectURL(blob);
    this.objectUrls.set(id, made);
    return made;
  }

  normalizeMediaUrl(url: string): string {
    return normalizeMediaUrlRule(url);
  }

  toLocalFileUrl(pathOrUrl: string): string {
    return toLocalFileUrlRule(pathOrUrl, localFileAddress);
  }

  async coverArt(path: string): Promise<string | null> {
    const bridge = this.bridge();
    if (!bridge) return null;
    const art = await bridge.invoke<string | null>("media-player:cover-art", path);
    return art || null;
  }

  backgroundTimingStart(type: string, identifier: string): void {
    this.marks.set(`${type}|${identifier}`, performance.now());
  }

  backgroundTimingEnd(type: string, identifier: string, surface: string): void {
    const key = `${type}|${identifier}`;
    const start = this.marks.get(key);
    if (start === undefined) return;
    this.marks.delete(key);
    const durationMs = Math.round(performance.now() - start);
    this.logger.info(`[BackgroundTiming] Go-Live: type=${type} surface=${surface} duration=${durationMs}ms id=${identifier.slice(0, 60)}`);
    window.dispatchEvent(new CustomEvent("kivo:background-live", { detail: { type, identifier, durationMs, surface } }));
  }
}
