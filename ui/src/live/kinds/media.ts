// A picture, video or colour of the media library; its audio may be previewed, never put live.
import { colourItem, resolveMedia } from "../resolve";
import type { ContentKind } from "./rule";
import { KINDS } from "../../content/kinds";
import type { MediaContent, MediaPlayerContent } from "../../content/records";

/** The name of a media record's file, else `fallback`. */
export const mediaName = (c: MediaContent | MediaPlayerContent, fallback: string) => c.mediaItem?.name || fallback;

export const media: ContentKind<MediaContent> = {
  id: KINDS.media.type,
  resolve: async (deps, _s, id) => (id.startsWith("#") || id.startsWith("color:") ? colourItem(id) : resolveMedia(deps, id)),
  refresh: async (deps, s) => ({ content: await resolveMedia(deps, s.liveItem), text: "" }),
  activity: (c) => ({ detail: mediaName(c, "Media"), kind: "media" }),
  previewOnly: (c) => c.mediaItem?.type === "audio",
};
