import type { ContentKindRow } from "./row";

export const game: ContentKindRow<"games"> = {
  type: "games",
  aliases: ["game"],
  shownAs: "game",
  display: { content: () => ({ type: "games" }) },
};
