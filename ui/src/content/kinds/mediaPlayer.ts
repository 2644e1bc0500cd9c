import type { ContentKindRow } from "./row";

export const mediaPlayer: ContentKindRow<"media_player"> = {
  type: "media_player",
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
