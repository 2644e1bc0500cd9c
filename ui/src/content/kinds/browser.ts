import type { ContentKindRow } from "./row";
import { recordShape, text, type ContentBase } from "./shape";

/** A web page on the live state: its address. */
export interface BrowserContent extends ContentBase {
  type: "browser";
  url?: string;
}

// The kind's record joins the content union the live state carries.
declare module "../shown" {
  interface ContentKindRecords {
    browser: BrowserContent;
  }
}

export const browser: ContentKindRow<"browser", BrowserContent, "browser"> = {
  type: "browser",
  record: recordShape(["browser"], [text("url")]),
  shownAs: "browser",
  // A page is drawn as the invitation to put it live, whatever tab names it.
  preview: { face: "browser", any: (a) => a.content?.type === "browser" || a.item.startsWith("browser:"), tab: () => true },
  // The console drives a live page; the audience shows its background.
  audience: { over: () => ({ kind: "browser" }) },
  monitorText: (c) => ({ text: "", caption: c.url ?? "" }),
  monitors: { live: true, preview: false, liveTab: "browser", dropOverrideText: true },
  display: { needs: "url", content: (p) => ({ type: "browser", url: p.url }) },
};
