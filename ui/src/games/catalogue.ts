// The games this build has, in the games tab's order: one row each, from the game's own folder.
// A new game is its folder (a `game.ts` row and a `play.ts`) plus its line here and its item in
// the native Games menu's table (the core's menu), which a test holds to this list.
import type { GameRow } from "./frame/row";
import { TUG_GAME } from "./tug/game";
import { TRIVIA_GAME } from "./trivia/game";
import { POLL_GAME } from "./poll/game";
import { WORDS_GAME } from "./words/game";
import { ANIMALS_GAME } from "./animals/game";

export const GAMES: readonly GameRow[] = [TUG_GAME, TRIVIA_GAME, POLL_GAME, WORDS_GAME, ANIMALS_GAME];

export const GAME_IDS: readonly string[] = GAMES.map((g) => g.id);
export const LIVE_POLL_ID = POLL_GAME.id;

export function gameRow(id: string): GameRow | undefined {
  return GAMES.find((g) => g.id === id);
}

export function isGameId(id: unknown): id is string {
  return typeof id === "string" && GAME_IDS.includes(id);
}

/** The game that reaches the outputs for a live tab and item: the live item while the live tab is "games". */
export function liveGameId(liveTab: string, liveItem: string, contentType?: unknown): string | null {
  return (liveTab === "games" || contentType === "games") && isGameId(liveItem) ? liveItem : null;
}
