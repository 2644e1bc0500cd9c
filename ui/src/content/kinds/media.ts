import type { ContentKindRow } from "./row";

export const media: ContentKindRow<"media"> = {
  type: "media",
  shownAs: "media",
  media: "library",
  transition: { tab: ({ content, mediaUrl }) => `media-${mediaUrl ?? content?.mediaUrl ?? ""}` },
  preview: { face: "media", tab: (a) => !!a.content && !!(a.content.mediaUrl || a.content.mediaItem) },
  display: { needs: "mediaUrl", content: (p) => ({ type: "media", mediaUrl: p.mediaUrl, mediaItem: p.mediaItem }) },
};
