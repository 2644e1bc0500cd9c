// Media locations as the renderers need them: the stored forms (a path, "file://", "indexeddb://"
// plus a media id, "data:") turned into addresses the page can load, the lookup of media kept in
// the page database, and the timing probe of backgrounds going live. They are the media library's
// own location functions, media store and timing probe; tests put their own in place.
import { isAssetAddress, toDisplayUrl, toFileUrl } from "../../content/mediaLocation";
import { getMediaService } from "../../media/mediaService";
import { markBackgroundLive } from "../../media/thumbs";

export { isAssetAddress, toDisplayUrl, toFileUrl };

export const INDEXEDDB_PREFIX = "indexeddb://";

/** The media the renderers look up by id, and the background timing probe. */
export interface RenderMedia {
  /** The loadable address already known for an "indexeddb://" address, if any. */
  getCachedMediaUrl(address: string): string | undefined;
  /** The loadable address of a stored media item ("" when none has the id). */
  getMediaUrlById(id: string): Promise<string>;
  /** A surface reports that a background went live. */
  markBackgroundLive(kind: string, identifier: string, surface: string): void;
}

/** The page's media store: object addresses of database files are made once per id. */
const pageRenderMedia: RenderMedia = {
  getCachedMediaUrl: (address) => getMediaService().getCachedMediaUrl(address),
  getMediaUrlById: (id) => getMediaService().getMediaUrlById(id),
  markBackgroundLive: (kind, identifier, surface) => void markBackgroundLive(kind, identifier, surface),
};

let media: RenderMedia = pageRenderMedia;

export function renderMedia(): RenderMedia {
  return media;
}

/** Puts another media source in place of the page's own (tests use their own). */
export function setRenderMedia(next: RenderMedia): void {
  media = next;
}
