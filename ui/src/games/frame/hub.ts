// What the console's game views share for the page's life: the engines' injected clock, random and
// sound, the engines themselves (made by the games chunk on first use) and the relay to the outputs.
import { createContext, useContext } from "react";
import type { Clock } from "../../core/clock";
import type { RandomSource } from "../random";
import type { EngineDeps, GameEngines } from "./engine";
import { GameRelay, type RelayedState } from "./relay";
import { createPageSound, type SoundService } from "./sound";

export interface GamesHub {
  readonly deps: EngineDeps;
  readonly relay: GameRelay;
  engines: GameEngines | null;
  /** The game now live, or null. */
  readonly live: string | null;
  /** Tells the relay and the engines which game is live. */
  setLive(gameId: string | null): void;
}

export function createGamesHub(opts: { clock: Clock; random?: RandomSource; sound?: SoundService; send(state: RelayedState): void }): GamesHub {
  let sound = opts.sound ?? null;
  const deps: EngineDeps = {
    clock: opts.clock,
    random: opts.random ?? Math.random,
    // The page's sound is made on first use, so a console that never plays a game opens no audio.
    get sound() {
      sound ??= createPageSound();
      return sound;
    },
  };
  let live: string | null = null;
  const hub: GamesHub = {
    deps,
    relay: new GameRelay(opts.send, opts.clock),
    engines: null,
    get live() {
      return live;
    },
    setLive(gameId) {
      live = gameId;
      hub.relay.setLive(gameId);
      hub.engines?.setLive(gameId);
    },
  };
  return hub;
}

export const GamesHubContext = createContext<GamesHub | null>(null);

export function useGamesHub(): GamesHub | null {
  return useContext(GamesHubContext);
}
