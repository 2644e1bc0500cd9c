// The live game's state on its way to the outputs. The console numbers each state it relays and
// sends only what changed since the one before (a clock's tick is one key), on the core's game
// route, which reaches only the windows that draw a game; the whole state, numbered the same,
// travels in the live state's full messages for a window that starts, reloads or missed a change.
// An output keeps the newest state it holds: a change applies only on top of the very state it was
// made from, an older whole state is refused, and a change it cannot place asks for the whole state.
import type { GameState } from "./engine";

/** A state as the console's relay gives it: the game's keys and its id. */
type RelayedState = GameState & { gameId: string };

/** The numbering a relayed state carries besides the game's own keys. */
export const WIRE_KEYS = ["gameRun", "gameSeq", "gameBase"] as const;

export type WireState = RelayedState & {
  /** The console's run: numbers of another run are not compared. */
  gameRun: string;
  /** The state's number in the run. */
  gameSeq: number;
  /** On a change only: the number of the state the change applies to. */
  gameBase?: number;
};

const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

function same(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (!a || !b || typeof a !== "object" || typeof b !== "object") return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

function runToken(): string {
  let s = "";
  while (s.length < 9) s += Math.random().toString(36).slice(2);
  return s.slice(0, 9);
}

/** The console's side: numbers each state and says what of it changed. */
export class GameWire {
  private seq = 0;
  private last: WireState | null = null;
  constructor(readonly run: string = runToken()) {}

  /**
   * The numbered whole state, and what to send for it: the keys that changed since the last state
   * of the same game, or the whole state for a game that was not the last one sent.
   */
  next(state: RelayedState): { full: WireState; change: WireState } {
    this.seq += 1;
    const full: WireState = { ...state, gameRun: this.run, gameSeq: this.seq };
    const last = this.last;
    this.last = full;
    if (!last || last.gameId !== state.gameId) return { full, change: full };
    const change: WireState = { gameId: state.gameId, gameRun: this.run, gameSeq: this.seq, gameBase: last.gameSeq };
    for (const [k, v] of Object.entries(state)) if (k !== "gameId" && !same(v, last[k])) change[k] = v;
    return { full, change };
  }
}

/** What a received state does to the one an output holds: the state to hold, and whether the whole state must be asked for. */
export interface Taken {
  state: unknown;
  /** A change came that does not apply to the state held, and is newer than it. */
  gap: boolean;
}

const numbered = (v: unknown): v is WireState => isObj(v) && typeof v.gameRun === "string" && typeof v.gameSeq === "number";
const sameRun = (a: WireState, b: WireState) => a.gameRun === b.gameRun && a.gameId === b.gameId;

/**
 * The state an output holds after `received` (a whole state, a change, or a bare value from
 * elsewhere): `held` itself when nothing changes. A whole state older than the one held in the
 * same run and game is refused; a change applies only to the state it was made from.
 */
export function takeGameState(held: unknown, received: unknown): Taken {
  if (!numbered(received)) return { state: received ?? null, gap: false };
  const base = received.gameBase;
  if (base === undefined) {
    if (numbered(held) && sameRun(held, received) && held.gameSeq >= received.gameSeq) return { state: held, gap: false };
    return { state: received, gap: false };
  }
  if (numbered(held) && sameRun(held, received) && held.gameSeq === base) {
    const { gameBase: _, ...change } = received;
    return { state: { ...held, ...change }, gap: false };
  }
  // A change of a state this output never held: ask for the whole state, unless it holds a newer one.
  const ahead = numbered(held) && sameRun(held, received) && held.gameSeq >= received.gameSeq;
  return { state: held, gap: !ahead };
}
