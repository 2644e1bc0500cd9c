import type { ContentKindRow } from "./row";

export const slide: ContentKindRow<"powerpoint"> = {
  type: "powerpoint",
  shownAs: "slide",
  family: "powerpoint",
  // A page shows once its record carries its picture or video.
  preview: { face: "powerpoint", tab: (a) => !!a.content && !!(a.content.slideHtml || a.content.videoUrl) },
};
