import type { ContentKindRow } from "./row";
import { recordShape, text, type ContentBase } from "./shape";

/** One page of a presentation on the live state: its picture, or its video. */
export interface SlideRecord extends ContentBase {
  type: "powerpoint";
  slideHtml?: string;
  slideType?: string;
  videoUrl?: string;
  videoTitle?: string;
}

// The kind's record joins the content union the live state carries.
declare module "../shown" {
  interface ContentKindRecords {
    powerpoint: SlideRecord;
  }
}

export const slide: ContentKindRow<"powerpoint", SlideRecord, "slide"> = {
  type: "powerpoint",
  record: recordShape(["powerpoint"], [text("slideHtml"), text("slideType"), text("videoUrl"), text("videoTitle")]),
  shownAs: "slide",
  family: "powerpoint",
  transition: { page: ({ liveItem, slide }) => `powerpoint-${liveItem || "live"}-${slide}` },
  audience: {
    // A page's picture or video wins over a text left from before (the tab's face reads the live record, of whatever kind).
    tab: ({ c }) => {
      if (c?.type !== "powerpoint" || !(c.slideHtml || c.videoUrl)) return null;
      const video = c.slideType === "video" || c.videoUrl ? c.videoUrl ?? "" : "";
      return { kind: "slide", image: video ? "" : c.slideHtml ?? "", video };
    },
  },
  // A page shows once its record carries its picture or video.
  preview: { face: "powerpoint", tab: (a) => !!a.content && !!(a.content.slideHtml || a.content.videoUrl) },
};
