// The one contract of every game view: in the console it reports the view's whole state when its
// JSON changes; on an output it applies a received state key by key and computes nothing itself.
import { useLayoutEffect, useRef } from "react";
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
  useLayoutEffect(() => {
    if (mode === "projection") {
      if (gameState) applyGameState(gameState, state, setters);
      return;
    }
    if (onStateChange) last.current = sendGameState(state, last.current, onStateChange);
  });
}
