// The media look-ups the console's live model needs, served by the page's media store, the media
// location functions and the background timing probe.
import { ipc, type IpcRenderer } from "../bridge";
import type { MediaItem } from "../content/records";
import { toDisplayUrl, toRawMediaUrl } from "../content/mediaLocation";
import { getMediaService, type MediaService } from "./mediaService";
import { markBackgroundLive, markBackgroundStart } from "./thumbs";

interface MediaLogger {
  info(message: string, data?: unknown): void;
}

/** The live model's media store (its `MediaStore`), on the page's own services. */
export class PageMediaStore {
  constructor(
    private readonly store: () => MediaService = getMediaService,
    private readonly bridge: () => IpcRenderer | undefined = ipc,
    private readonly logger: MediaLogger = console,
  ) {}

  async getMediaById(id: string): Promise<MediaItem | undefined> {
    return (await this.store().getMediaById(id)) as MediaItem | undefined;
  }

  getMediaUrl(item: MediaItem): Promise<string> {
    return this.store().getMediaUrl({ url: String(item.url ?? "") });
  }

  normalizeMediaUrl(url: string): string {
    return toRawMediaUrl(url);
  }

  toLocalFileUrl(pathOrUrl: string): string {
    return toDisplayUrl(pathOrUrl);
  }

  async coverArt(path: string): Promise<string | null> {
    const bridge = this.bridge();
    if (!bridge) return null;
    const art = await bridge.media_player_cover_art({ payload: path });
    return art || null;
  }

  backgroundTimingStart(type: string, identifier: string): void {
    markBackgroundStart(type, identifier);
  }

  backgroundTimingEnd(type: string, identifier: string, surface: string): void {
    markBackgroundLive(type, identifier, surface, (line) => this.logger.info(line));
  }
}
