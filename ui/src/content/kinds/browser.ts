import type { ContentKindRow } from "./row";

export const browser: ContentKindRow<"browser"> = {
  type: "browser",
  shownAs: "browser",
  display: { needs: "url", content: (p) => ({ type: "browser", url: p.url }) },
};
