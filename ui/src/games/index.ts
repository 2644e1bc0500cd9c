// What the console and the output pages use of the games; the frame and the games' plays load lazily.
export { GAMES, GAME_IDS, LIVE_POLL_ID, gameRow, isGameId, liveGameId } from "./catalogue";
export type { GameRow } from "./frame/row";
export { createGamesHub, GamesHubContext, useGamesHub, type GamesHub } from "./frame/hub";
export { GameRelay, RELAY_INTERVAL_MS, stateForGame, type RelayedState } from "./frame/relay";
export { GameWire, takeGameState, type WireState } from "./frame/wire";
export { GameSurface } from "./GameSurface";
export { GamesTab } from "./GamesTab";
