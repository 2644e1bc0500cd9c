// A live presentation page on the phone: its picture, and the presentation and page its list
// highlights (named by the live item "ppt:<presentation>:<page>").
import { str } from "../content";
import type { SlideRecord } from "../../content/records";
import type { PhoneCard } from "./card";

export const slide: PhoneCard<SlideRecord> = {
  kind: "slide",
  markers: ["pptId", "pptSlide"],
  image: (content) => content.slideHtml || null,
  fill(view, _content, state, liveSlide) {
    const item = str(state.liveItem);
    if (item.startsWith("ppt:")) {
      const parts = item.split(":");
      view.markers.pptId = parts[1] ?? "";
      const n = Number.parseInt(parts[2] ?? "", 10);
      view.markers.pptSlide = Number.isNaN(n) ? 0 : n;
    } else {
      view.markers.pptSlide = liveSlide ?? 0;
    }
    view.title = "PowerPoint Presentation";
    view.text = null;
    view.pill = { label: "SLIDE", icon: "▣" };
  },
};
