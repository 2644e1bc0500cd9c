// What a game brings to the frame: its row (the catalogue's entry, read by the console without
// loading any game code) and, loaded on first use, its play (the engine, the first state an output
// shows and the view). Each game's folder holds its row in `game.ts` and its play in `play.ts`.
import type { ComponentType } from "react";
import type { EngineFactory, GameState } from "./engine";
import type { GameMode } from "./sync";

/** The three properties every game view takes, plus the console's engine. */
export interface GameViewProps {
  mode: GameMode;
  gameState?: GameState;
  onStateChange?(state: GameState): void;
  engine?: any;
}

export interface GamePlay {
  engine: EngineFactory;
  /** What an output shows before the game's own state reaches it. */
  initial: Readonly<GameState>;
  View: ComponentType<GameViewProps>;
}

export interface GameRow {
  /** The item id the console previews and puts live. */
  id: string;
  /** The games-tab card. */
  title: string;
  text: string;
  /** The keys the game takes, as the preview panel's hint names them; empty for a game of clicks. */
  keys: string;
  /** The settings dialog's card. */
  settings: { label: string; text: string };
  /** The game's play, loaded on first use as a chunk of its own. */
  play(): Promise<{ default: GamePlay }>;
}
