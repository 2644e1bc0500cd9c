// A game's engine: its state, rules and timers, kept per game id in the console page for the
// page's life, so a view that unmounts (a tab switch, another card previewed) loses nothing. Views
// read the engine and call its actions; only the console page has engines.
import type { Clock } from "../../core/clock";
import type { RandomSource } from "../random";
import type { SoundService } from "./sound";

/** A game's state as it travels: one flat JSON object of the game's own keys. */
export type GameState = Record<string, unknown>;

export interface EngineDeps {
  clock: Clock;
  random: RandomSource;
  sound: SoundService;
}

export interface GameEngine<V = unknown> {
  readonly gameId: string;
  /** The whole view snapshot; a new object after every change, the same one otherwise. */
  getSnapshot(): V;
  /** The part of the snapshot that the outputs mirror. */
  getState(): GameState;
  subscribe(listener: () => void): () => void;
  /** A plain key press that passed the game-key guards; true when the game acted on it. */
  key(key: string): boolean;
  /** Stops the engine's timers and sounds. */
  dispose(): void;
}

/** The change announcement every engine shares. */
export class Listeners {
  private set = new Set<() => void>();
  add(l: () => void): () => void {
    this.set.add(l);
    return () => void this.set.delete(l);
  }
  emit(): void {
    for (const l of [...this.set]) l();
  }
}

export type EngineFactory = (deps: EngineDeps) => GameEngine;

/** One engine per game id, made on first use from the factory table. */
export class GameEngines {
  private engines = new Map<string, GameEngine>();
  constructor(
    private readonly factories: Readonly<Record<string, EngineFactory>>,
    private readonly deps: EngineDeps,
  ) {}

  /** The engine of a game id, or null for an id that has none in this build. */
  get(gameId: string): GameEngine | null {
    const have = this.engines.get(gameId);
    if (have) return have;
    const make = this.factories[gameId];
    if (!make) return null;
    const engine = make(this.deps);
    this.engines.set(gameId, engine);
    return engine;
  }

  dispose(): void {
    for (const e of this.engines.values()) e.dispose();
    this.engines.clear();
  }
}
