import type { ContentKindRow } from "./row";

export const media: ContentKindRow<"media"> = {
  type: "media",
  shownAs: "media",
  media: "library",
  display: { needs: "mediaUrl", content: (p) => ({ type: "media", mediaUrl: p.mediaUrl, mediaItem: p.mediaItem }) },
};
