import type { ContentKindRow } from "./row";

export const note: ContentKindRow<"notes"> = {
  type: "notes",
  aliases: ["note"],
  shownAs: "note",
  family: "notes",
  needs: "note",
  preview: { face: "text", tab: () => true, item: "note:", ownsText: true },
  display: { needs: "note", content: (p) => ({ type: "notes", note: p.note }) },
};
