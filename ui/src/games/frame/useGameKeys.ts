// Hands the page's key presses to a console engine, behind the game-key guards. While a console
// game view takes keys, the console's plain-letter shortcuts stand aside (see `gameTakesKeys`).
import { useLayoutEffect } from "react";
import { takeKey } from "../../core/keys";
import type { GameEngine } from "./engine";
import { isGameKey } from "./keys";
import type { GameMode } from "./sync";

let takingKeys = 0;

/** Whether a console game view is mounted and taking the page's keys. */
export function gameTakesKeys(): boolean {
  return takingKeys > 0;
}

export function useGameKeys(mode: GameMode, engine: GameEngine | null): void {
  // At commit, with the view on screen: from then on the game has the keys.
  useLayoutEffect(() => {
    if (mode === "projection" || !engine) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isGameKey(e, document)) return;
      if (!engine.key(e.key)) return;
      takeKey(e);
      e.preventDefault();
    };
    takingKeys++;
    // In the capture phase, so the game has the key before the console's shortcuts look at it.
    window.addEventListener("keydown", onKey, true);
    return () => {
      takingKeys--;
      window.removeEventListener("keydown", onKey, true);
    };
  }, [mode, engine]);
}
