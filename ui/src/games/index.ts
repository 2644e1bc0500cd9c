// What the console and the output pages use of the games; the views themselves load lazily.
export { GAMES, GAME_IDS, LIVE_POLL_ID, gameInfo, isGameId, type GameInfo } from "./frame/catalog";
export { createGamesHub, GamesHubContext, liveGameId, useGamesHub, type GamesHub } from "./frame/hub";
export { GameRelay, RELAY_INTERVAL_MS, stateForGame, type RelayedState } from "./frame/relay";
export { GameSurface } from "./GameSurface";
export { GamesTab } from "./GamesTab";
