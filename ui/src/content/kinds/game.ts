import type { ContentKindRow } from "./row";

export const game: ContentKindRow<"games"> = {
  type: "games",
  aliases: ["game"],
  shownAs: "game",
  keys: "players",
  preview: { face: "games", tab: () => true },
  // A game runs its live view on the output: only the preview shows.
  audience: { dropsText: true, idle: ({ s }) => ({ kind: "game", gameId: s.liveItem }) },
  // A game keeps one content area while it runs.
  transition: { tab: () => "games-static" },
  monitors: { live: false, preview: true, liveTab: null, dropOverrideText: false },
  display: { content: () => ({ type: "games" }) },
};
