// A picture, video or colour of the media library; its audio may be previewed, never put live.
import { colourItem, resolveMedia } from "../resolve";
import type { ContentRecord } from "../types";
import type { ContentKind } from "./rule";
import { KINDS } from "../../content/kinds";

/** The name of a media record's file, else `fallback`. */
export const mediaName = (c: ContentRecord, fallback: string) => ((c.mediaItem as { name?: string } | undefined)?.name as string) || fallback;

export const media: ContentKind = {
  id: KINDS.media.type,
  resolve: async (deps, _s, id) => (id.startsWith("#") || id.startsWith("color:") ? colourItem(id) : resolveMedia(deps, id)),
  refresh: async (deps, s) => ({ content: await resolveMedia(deps, s.liveItem), text: "" }),
  activity: (c) => ({ detail: mediaName(c, "Media"), kind: "media" }),
  previewOnly: (c) => (c.mediaItem as { type?: string } | undefined)?.type === "audio",
};
