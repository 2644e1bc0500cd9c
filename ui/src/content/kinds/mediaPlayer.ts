import type { MediaItem } from "../mediaItem";
import type { ContentKindRow } from "./row";
import { flag, map, MEDIA_ITEM_FIELDS, recordShape, text, type ContentBase } from "./shape";

/** The media player's file on the live state, and whether it loops. */
export interface MediaPlayerContent extends ContentBase {
  type: "media_player";
  mediaUrl?: string;
  mediaItem?: Partial<MediaItem>;
  mediaLoop?: boolean;
}

// The kind's record joins the content union the live state carries.
declare module "../shown" {
  interface ContentKindRecords {
    media_player: MediaPlayerContent;
  }
}

export const mediaPlayer: ContentKindRow<"media_player", MediaPlayerContent, "media"> = {
  type: "media_player",
  record: recordShape(["media_player"], [text("mediaUrl"), map("mediaItem", MEDIA_ITEM_FIELDS), flag("mediaLoop")]),
  shownAs: "media",
  media: "player",
  preview: {
    face: "media",
    tab: (a) => !!a.content && !!(a.content.mediaUrl || a.content.mediaItem),
    refuses: /^(ppt|note|game|browser|bible):/,
  },
  // The player is driven from the live monitor alone.
  monitors: { live: true, preview: false, liveTab: null, dropOverrideText: false },
  display: { needs: "mediaUrl", content: (p) => ({ type: "media_player", mediaUrl: p.mediaUrl, mediaItem: p.mediaItem }) },
};
