// The one contract of every game view: in the console it reports the view's whole state when its
// JSON changes; on an output it applies a received state key by key and computes nothing itself.
import { useLayoutEffect, useRef, useState } from "react";
import type { GameState } from "./engine";

export type GameMode = "live" | "preview" | "projection";

export type Setters = Record<string, ((value: any) => void) | undefined>;

/**
 * The apply step: for each name with a setter, a received value that is present and not the very
 * same value as the current one is set; absent names keep their value, unknown names are ignored.
 */
export function applyGameState(received: GameState, current: GameState, setters: Setters): void {
  for (const [name, set] of Object.entries(setters)) {
    if (!set) continue;
    const value = received[name];
    if (value !== undefined && value !== current[name]) set(value);
  }
}

/** The send step: the state's JSON, sent when it differs from the last text sent. Returns the new last text. */
export function sendGameState(state: GameState, lastText: string, send: (state: GameState) => void): string {
  const text = JSON.stringify(state);
  if (text === lastText) return lastText;
  send(state);
  return text;
}

export function useGameStateSync(
  mode: GameMode,
  gameState: GameState | undefined,
  onStateChange: ((state: GameState) => void) | undefined,
  state: GameState,
  setters: Setters,
): void {
  const last = useRef("");
  // On an output a received state is applied while the view renders, once per state received:
  // React renders the view again at once with the values set, before anything below it, so a
  // state draws the game once (applied after the commit, it would draw the game first with the
  // values it had).
  const [applied, setApplied] = useState<GameState | undefined>(undefined);
  if (mode === "projection" && gameState && gameState !== applied) {
    setApplied(gameState);
    applyGameState(gameState, state, setters);
  }
  useLayoutEffect(() => {
    if (mode !== "projection" && onStateChange) last.current = sendGameState(state, last.current, onStateChange);
  });
}
