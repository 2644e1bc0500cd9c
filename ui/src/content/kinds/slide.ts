import { str } from "../shown";
import type { ContentKindRow } from "./row";

export const slide: ContentKindRow<"powerpoint"> = {
  type: "powerpoint",
  shownAs: "slide",
  family: "powerpoint",
  imports: true,
  // The selected presentation's previewed page goes live.
  enterLive: ({ selectedContextId, previewSlide }) => {
    if (!selectedContextId) return null;
    const slide = Math.max(previewSlide, 0);
    return { id: `ppt:${selectedContextId}:${slide}`, slide };
  },
  transition: { page: ({ liveItem, slide }) => `powerpoint-${liveItem || "live"}-${slide}` },
  audience: {
    // A page's picture or video wins over a text left from before.
    tab: ({ c }) => {
      if (!c || !(str(c.slideHtml) || str(c.videoUrl))) return null;
      const video = c.slideType === "video" || str(c.videoUrl) ? str(c.videoUrl) : "";
      return { kind: "slide", image: video ? "" : str(c.slideHtml), video };
    },
  },
  // A page shows once its record carries its picture or video.
  preview: { face: "powerpoint", tab: (a) => !!a.content && !!(a.content.slideHtml || a.content.videoUrl) },
};
