import type { ContentKindRow } from "./row";

export const mediaPlayer: ContentKindRow<"media_player"> = {
  type: "media_player",
  shownAs: "media",
  media: "player",
  display: { needs: "mediaUrl", content: (p) => ({ type: "media_player", mediaUrl: p.mediaUrl, mediaItem: p.mediaItem }) },
};
