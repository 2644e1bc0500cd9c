import type { ContentKindRow } from "./row";
import { recordShape, type ContentBase } from "./shape";

/** A game on the live state: the game itself is the live item, its state travels beside the record. */
export interface GameContent extends ContentBase {
  type: "games" | "game";
}

// The kind's record joins the content union the live state carries.
declare module "../shown" {
  interface ContentKindRecords {
    games: GameContent;
  }
}

export const game: ContentKindRow<"games", GameContent, "game"> = {
  type: "games",
  aliases: ["game"],
  record: recordShape(["games", "game"], []),
  shownAs: "game",
  preview: { face: "games", tab: () => true },
  // A game runs its live view on the output: only the preview shows.
  audience: { dropsText: true, idle: ({ s }) => ({ kind: "game", gameId: s.liveItem }) },
  // A game keeps one content area while it runs.
  transition: { tab: () => "games-static" },
  monitors: { live: false, preview: true, liveTab: null, dropOverrideText: false },
  display: { content: () => ({ type: "games" }) },
};
