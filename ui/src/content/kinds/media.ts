import type { MediaItem } from "../mediaItem";
import type { ContentKindRow } from "./row";
import { map, MEDIA_ITEM_FIELDS, recordShape, text, type ContentBase } from "./shape";

/** A library file on the live state: its address and its item (any of whose fields may be missing). */
export interface MediaContent extends ContentBase {
  type: "media";
  mediaUrl?: string;
  mediaItem?: Partial<MediaItem>;
}

// The kind's record joins the content union the live state carries.
declare module "../shown" {
  interface ContentKindRecords {
    media: MediaContent;
  }
}

export const media: ContentKindRow<"media", MediaContent, "media"> = {
  type: "media",
  record: recordShape(["media"], [text("mediaUrl"), map("mediaItem", MEDIA_ITEM_FIELDS)]),
  shownAs: "media",
  media: "library",
  transition: {
    tab: ({ content, mediaUrl }) => `media-${mediaUrl ?? (content?.type === "media" || content?.type === "media_player" ? content.mediaUrl : undefined) ?? ""}`,
  },
  preview: { face: "media", tab: (a) => !!a.content && !!(a.content.mediaUrl || a.content.mediaItem) },
  display: { needs: "mediaUrl", content: (p) => ({ type: "media", mediaUrl: p.mediaUrl, mediaItem: p.mediaItem }) },
};
