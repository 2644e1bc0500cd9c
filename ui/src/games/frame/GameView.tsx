// The games chunk's entry: the view of a game id in one of the three modes. In the console the view
// runs on the id's engine and reports through the hub's relay; on an output it mirrors the relayed
// state of its own game only, else the game's initial screen. An id that names no game shows the
// idle screen.
import { useEffect, useLayoutEffect, useMemo, type ComponentType } from "react";
import { gameInfo } from "./catalog";
import { GameEngines, type EngineFactory, type GameEngine, type GameState } from "./engine";
import { installGameFaces } from "./faces";
import { GameIdleScreen } from "./GameIdleScreen";
import { useGamesHub, type GamesHub } from "./hub";
import { stateForGame } from "./relay";
import type { GameMode } from "./sync";
import { PollEngine, INITIAL_POLL_STATE } from "../poll/engine";
import { LivePollGame } from "../poll/LivePollGame";
import { INITIAL_TUG_STATE, TugEngine } from "../tug/engine";
import { MathAdventureGame } from "../tug/MathAdventureGame";
import { GuessEngine, INITIAL_GUESS_STATE } from "../words/engine";
import { GuessTheWordGame } from "../words/GuessTheWordGame";
import { TriviaEngine, INITIAL_TRIVIA_STATE } from "../trivia/engine";
import { BibleTriviaGame } from "../trivia/BibleTriviaGame";
import { AnimalEngine, INITIAL_ANIMAL_STATE } from "../animals/engine";
import { AnimalSoundsGame } from "../animals/AnimalSoundsGame";

interface ViewProps {
  mode: GameMode;
  gameState?: GameState;
  onStateChange?(state: GameState): void;
  engine?: any;
}

interface GameEntry {
  engine: EngineFactory;
  initial: Readonly<GameState>;
  View: ComponentType<ViewProps>;
}

/** The games this build has, by id. */
export const GAME_TABLE: Readonly<Record<string, GameEntry>> = {
  "game:tug-of-war": { engine: (deps) => new TugEngine(deps), initial: INITIAL_TUG_STATE, View: MathAdventureGame },
  "game:live-poll": { engine: (deps) => new PollEngine(deps), initial: INITIAL_POLL_STATE, View: LivePollGame },
  "game:guess-the-word": { engine: (deps) => new GuessEngine(deps), initial: INITIAL_GUESS_STATE, View: GuessTheWordGame },
  "game:bible-trivia": { engine: (deps) => new TriviaEngine(deps), initial: INITIAL_TRIVIA_STATE, View: BibleTriviaGame },
  "game:animal-sounds": { engine: (deps) => new AnimalEngine(deps), initial: INITIAL_ANIMAL_STATE, View: AnimalSoundsGame },
};

const FACTORIES: Record<string, EngineFactory> = Object.fromEntries(Object.entries(GAME_TABLE).map(([id, e]) => [id, e.engine]));

export function enginesOf(hub: GamesHub): GameEngines {
  if (!hub.engines) {
    hub.engines = new GameEngines(FACTORIES, hub.deps);
    hub.engines.setLive(hub.live);
  }
  return hub.engines;
}

export interface GameViewProps {
  gameId: string;
  mode: GameMode;
  /** Projection: the live game data as the output holds it (`{gameId, ...state}`). */
  data?: unknown;
  /** Console: where the view's state goes (the relay's report, by default). */
  onStateChange?(gameId: string, state: GameState): void;
}

export default function GameView({ gameId, mode, data, onStateChange }: GameViewProps) {
  useEffect(() => installGameFaces(), []);
  const hub = useGamesHub();
  const entry = GAME_TABLE[gameId];
  const info = gameInfo(gameId);
  const engine: GameEngine | null = mode !== "projection" && hub && entry ? enginesOf(hub).get(gameId) : null;
  // The view holds its engine while it is mounted; a game left this way is disposed.
  useLayoutEffect(() => (hub && engine ? enginesOf(hub).hold(engine) : undefined), [hub, engine]);
  const mirrored = useMemo(() => (entry ? stateForGame(gameId, data, entry.initial as GameState) : undefined), [gameId, data, entry]);
  const report = useMemo(
    () => (state: GameState) => (onStateChange ? onStateChange(gameId, state) : hub?.relay.report(gameId, state)),
    [gameId, onStateChange, hub],
  );
  if (!entry) return <GameIdleScreen note={info && !info.built ? `${info.title} is not in this build yet` : undefined} />;
  const View = entry.View;
  return (
    <div className="kivo-game-stage" data-game={gameId} data-mode={mode}
      style={{ position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "center", overflow: "hidden", background: mode === "projection" ? "#000" : undefined }}>
      {mode === "projection" ? <View key={gameId} mode="projection" gameState={mirrored} /> : <View key={gameId} mode={mode} engine={engine} onStateChange={report} />}
    </div>
  );
}
