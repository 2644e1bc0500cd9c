import { str } from "../shown";
import type { ContentKindRow } from "./row";

export const browser: ContentKindRow<"browser"> = {
  type: "browser",
  shownAs: "browser",
  keys: "page",
  keepsBrowser: true,
  // A page is drawn as the invitation to put it live, whatever tab names it.
  preview: { face: "browser", any: (a) => a.content?.type === "browser" || a.item.startsWith("browser:"), tab: () => true },
  // The console drives a live page; the audience shows its background.
  audience: { over: () => ({ kind: "browser" }) },
  monitorText: (c) => ({ text: "", caption: str(c.url) }),
  monitors: { live: true, preview: false, liveTab: "browser", dropOverrideText: true },
  display: { needs: "url", content: (p) => ({ type: "browser", url: p.url }) },
};
