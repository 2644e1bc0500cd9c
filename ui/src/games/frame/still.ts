// A game on screen that nobody plays holds still: its looping decorations (pulses, spins, drifting
// clouds, twinkling stars, rising bubbles) move while the game's state changes and rest a few
// seconds after it last changed, so an idle game draws nothing but what really changes (a clock
// that counts down once a second). A clock's tick is not play: the keys a game names as its clocks
// are left out of the comparison. The console's view and an output's mirror both judge by the state
// they draw, so the two rest and wake together.
//
// A looping decoration carries the class `kivo-game-loop`; the canvas marks itself `data-still`
// while it rests, and `games.css` pauses every marked animation under that mark. Animations that end
// by themselves (a bar growing, confetti falling, a word popping in) are not marked and always run
// to their end.
import { useEffect, useState } from "react";
import type { GameState } from "./engine";

/** How long after the last change of play a game's screen comes to rest. */
export const STILL_AFTER_MS = 5000;

/** The class of a decoration that loops for as long as it is shown. */
export const LOOP = "kivo-game-loop";

/** The state as play changes it: its JSON without the clock keys. */
export function playText(state: GameState | null | undefined, clocks: readonly string[] = []): string {
  if (!state) return "";
  if (clocks.length === 0) return JSON.stringify(state);
  const rest: GameState = { ...state };
  for (const k of clocks) delete rest[k];
  return JSON.stringify(rest);
}

/**
 * True once the state has not changed in play for `STILL_AFTER_MS` (its clocks aside), false again
 * at its next change; a screen with no state (null) rests that long after it is shown.
 */
export function useStill(state: GameState | null | undefined, clocks: readonly string[] = []): boolean {
  const text = playText(state, clocks);
  const [seen, setSeen] = useState(text);
  const [still, setStill] = useState(false);
  // A change wakes the screen in the same render that draws it (no second commit for it).
  if (text !== seen) {
    setSeen(text);
    if (still) setStill(false);
  }
  useEffect(() => {
    const id = window.setTimeout(() => setStill(true), STILL_AFTER_MS);
    return () => window.clearTimeout(id);
  }, [seen]);
  return still && text === seen;
}
