// The audience window's game view takes the live game's state from the page's store when the page
// gives it: a state whose only change is the game's then draws the game view alone, not the window.
import { createContext, useContext } from "react";
import { GameSurface } from "../games";
import { useLiveValue, type SnapshotSource } from "../live/useLive";
import type { LiveSnapshot } from "../live/types";

export const LiveGameSource = createContext<SnapshotSource | null>(null);

const NO_SOURCE: SnapshotSource = { subscribe: () => () => {}, getSnapshot: () => null as unknown as LiveSnapshot };
const liveGameOf = (s: LiveSnapshot | null) => s?.liveGameData;

/** The live game on an output: the store's game state when there is a store, else the one given. */
export function LiveGameView({ gameId, data }: { gameId: string; data?: unknown }) {
  const source = useContext(LiveGameSource);
  const live = useLiveValue(source ?? NO_SOURCE, liveGameOf);
  return <GameSurface gameId={gameId} mode="projection" data={source ? live : data} />;
}
