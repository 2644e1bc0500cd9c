import type { ContentKindRow } from "./row";

export const note: ContentKindRow<"notes"> = {
  type: "notes",
  aliases: ["note"],
  shownAs: "note",
  family: "notes",
  needs: "note",
  display: { needs: "note", content: (p) => ({ type: "notes", note: p.note }) },
};
