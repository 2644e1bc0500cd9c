// A game's engine: its state, rules and timers, kept per game id in the console page while a view
// shows the game or the game is live, so the live game goes on through a tab switch or another card
// previewed. A game that is left (no view shows it and it is not live) is disposed with its timers,
// sounds and speech, and starts afresh when it is picked again; when the last one goes, the page's
// sound lets its audio context and files go too. Views read the engine and call its actions; only
// the console page has engines.
import type { Clock } from "../../core/clock";
import type { RandomSource } from "../random";
import { scopedSound, type SoundService } from "./sound";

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

interface Held {
  engine: GameEngine;
  sound: SoundService;
  /** Views showing the game now. */
  views: number;
  /** Asked for by a render whose view has not mounted yet: one check spares it. */
  asked: boolean;
}

/**
 * One engine per game id, made on first use from the game's factory, each with its own share of the
 * page's sound. An engine lives while a view holds it or its game is live; the check that disposes
 * a left game runs after the commit that left it, once the views of the same change hold theirs (a
 * card switch unmounts one view and mounts the next in one commit).
 */
export class GameEngines {
  private engines = new Map<string, Held>();
  private live: string | null = null;
  private checking = false;
  constructor(
    private readonly deps: EngineDeps,
    private readonly later: (check: () => void) => void = (check) => queueMicrotask(check),
  ) {}

  /** The engine of a game id: the one it has, else one made with `make` (null without it). */
  get(gameId: string, make?: EngineFactory): GameEngine | null {
    const have = this.engines.get(gameId);
    if (have) {
      have.asked = have.views === 0;
      return have.engine;
    }
    if (!make) return null;
    const deps = this.deps;
    const sound = scopedSound(() => deps.sound);
    const engine = make({ clock: deps.clock, random: deps.random, sound });
    this.engines.set(gameId, { engine, sound, views: 0, asked: true });
    return engine;
  }

  /** A view shows the game's engine; the returned function is its unmount. */
  hold(engine: GameEngine): () => void {
    const held = this.engines.get(engine.gameId);
    if (held?.engine !== engine) return () => {};
    held.views += 1;
    held.asked = false;
    let done = false;
    return () => {
      if (done) return;
      done = true;
      held.views -= 1;
      this.check();
    };
  }

  /** The game now live (null when none is); the game that stops being live may be left. */
  setLive(gameId: string | null): void {
    if (gameId === this.live) return;
    this.live = gameId;
    this.check();
  }

  /** Disposes every engine. */
  dispose(): void {
    for (const id of [...this.engines.keys()]) this.drop(id);
  }

  private check(): void {
    if (this.checking) return;
    this.checking = true;
    this.later(() => {
      this.checking = false;
      for (const [id, held] of [...this.engines]) {
        if (held.views > 0 || id === this.live) continue;
        if (held.asked) held.asked = false;
        else this.drop(id);
      }
    });
  }

  private drop(gameId: string): void {
    const held = this.engines.get(gameId);
    if (!held) return;
    this.engines.delete(gameId);
    held.engine.dispose();
    held.sound.dispose();
    // No game is live or shown: no audio context or file may keep a sound stream open.
    if (this.engines.size === 0) this.deps.sound.dispose();
  }
}
