// The frame's view of a game in one of the three modes, given the game's play by whoever mounts it.
// In the console the view runs on the game's engine and reports through the hub's relay; on an
// output it mirrors the relayed state of its own game only, else the game's initial screen. Without
// a play (an id that names no game) it shows the idle screen.
import { useEffect, useLayoutEffect, useMemo } from "react";
import { GameEngines, type GameEngine, type GameState } from "./engine";
import { installGameFaces } from "./faces";
import { GameIdleScreen } from "./GameIdleScreen";
import { useGamesHub, type GamesHub } from "./hub";
import { stateForGame } from "./relay";
import type { GamePlay } from "./row";
import type { GameMode } from "./sync";

export function enginesOf(hub: GamesHub): GameEngines {
  if (!hub.engines) {
    hub.engines = new GameEngines(hub.deps);
    hub.engines.setLive(hub.live);
  }
  return hub.engines;
}

export interface GameViewProps {
  gameId: string;
  mode: GameMode;
  /** The game's play, given by whoever mounts the frame; absent for an id that names no game. */
  play?: GamePlay;
  /** Projection: the live game data as the output holds it (`{gameId, ...state}`). */
  data?: unknown;
  /** Console: where the view's state goes (the relay's report, by default). */
  onStateChange?(gameId: string, state: GameState): void;
}

export default function GameView({ gameId, mode, play, data, onStateChange }: GameViewProps) {
  useEffect(() => installGameFaces(), []);
  const hub = useGamesHub();
  const engine: GameEngine | null = mode !== "projection" && hub && play ? enginesOf(hub).get(gameId, play.engine) : null;
  // The view holds its engine while it is mounted; a game left this way is disposed.
  useLayoutEffect(() => (hub && engine ? enginesOf(hub).hold(engine) : undefined), [hub, engine]);
  const mirrored = useMemo(() => (play ? stateForGame(gameId, data, play.initial as GameState) : undefined), [gameId, data, play]);
  const report = useMemo(
    () => (state: GameState) => (onStateChange ? onStateChange(gameId, state) : hub?.relay.report(gameId, state)),
    [gameId, onStateChange, hub],
  );
  if (!play) return <GameIdleScreen />;
  const View = play.View;
  return (
    <div className="kivo-game-stage" data-game={gameId} data-mode={mode}
      style={{ position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "center", overflow: "hidden", background: mode === "projection" ? "#000" : undefined }}>
      {mode === "projection" ? <View key={gameId} mode="projection" gameState={mirrored} /> : <View key={gameId} mode={mode} engine={engine} onStateChange={report} />}
    </div>
  );
}
