// The game-state relay of the console: only the live game's state reaches the outputs, as
// `{gameId, ...state}`, at most once per interval; the newest state is always sent last, and a
// change of phase goes at once.
import type { Clock, TimerId } from "../../core/clock";
import type { GameState } from "./engine";
import { WIRE_KEYS } from "./wire";

export const RELAY_INTERVAL_MS = 33;

export type RelayedState = GameState & { gameId: string };

export class GameRelay {
  private live: string | null = null;
  private latest = new Map<string, GameState>();
  private lastSentAt = -Infinity;
  private lastPhase: unknown = undefined;
  private pending: RelayedState | null = null;
  private timer: TimerId | null = null;

  constructor(
    private readonly send: (state: RelayedState) => void,
    private readonly clock: Clock,
    private readonly intervalMs = RELAY_INTERVAL_MS,
  ) {}

  /** The game now live (null when no game is): its newest reported state goes out at once. */
  setLive(gameId: string | null): void {
    if (gameId === this.live) return;
    this.cancel();
    this.live = gameId;
    this.lastPhase = undefined;
    const state = gameId ? this.latest.get(gameId) : undefined;
    if (gameId && state) this.flush({ gameId, ...state });
  }

  /** A console view's whole state; a game that is not live is only remembered. */
  report(gameId: string, state: GameState): void {
    this.latest.set(gameId, state);
    if (gameId !== this.live) return;
    const out: RelayedState = { gameId, ...state };
    const now = this.clock.now();
    if (state.phase !== this.lastPhase || now - this.lastSentAt >= this.intervalMs) {
      this.cancel();
      this.flush(out);
      return;
    }
    this.pending = out;
    if (this.timer === null) {
      this.timer = this.clock.setTimeout(() => {
        this.timer = null;
        const next = this.pending;
        this.pending = null;
        if (next) this.flush(next);
      }, this.lastSentAt + this.intervalMs - now);
    }
  }

  dispose(): void {
    this.cancel();
  }

  private cancel(): void {
    this.clock.clearTimeout(this.timer);
    this.timer = null;
    this.pending = null;
  }

  private flush(state: RelayedState): void {
    this.lastSentAt = this.clock.now();
    this.lastPhase = state.phase;
    this.send(state);
  }
}

/**
 * What an output's game view mirrors: the relayed state when it belongs to the game shown (without
 * the numbers it travelled with), else the game's initial state (another game's state, a bare
 * value, or nothing yet).
 */
export function stateForGame(gameId: string, data: unknown, initial: GameState): GameState {
  if (!data || typeof data !== "object" || Array.isArray(data)) return initial;
  const { gameId: from, ...state } = data as Record<string, unknown>;
  if (from !== gameId) return initial;
  for (const k of WIRE_KEYS) delete state[k];
  return state;
}
