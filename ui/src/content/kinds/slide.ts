import type { ContentKindRow } from "./row";

export const slide: ContentKindRow<"powerpoint"> = {
  type: "powerpoint",
  shownAs: "slide",
  family: "powerpoint",
};
