import type { ContentKindRow } from "./row";

export const verse: ContentKindRow<"bible"> = {
  type: "bible",
  shownAs: "verse",
  family: "bible",
  needs: "verse",
  draggable: true,
  preview: { face: "bible", content: () => true, voice: true },
  display: { needs: "verse", content: (p) => ({ type: "bible", verse: p.verse }) },
};
