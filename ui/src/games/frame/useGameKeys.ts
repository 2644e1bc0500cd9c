// Hands the page's key presses to a console engine, behind the game-key guards. While a console
// game view takes keys, the console's plain-letter shortcuts stand aside (see `gameTakesKeys`).
import { useEffect } from "react";
import type { GameEngine } from "./engine";
import { isGameKey } from "./keys";
import type { GameMode } from "./sync";

let takingKeys = 0;

/** Whether a console game view is mounted and taking the page's keys. */
export function gameTakesKeys(): boolean {
  return takingKeys > 0;
}

export function useGameKeys(mode: GameMode, engine: GameEngine | null): void {
  useEffect(() => {
    if (mode === "projection" || !engine) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isGameKey(e, document)) return;
      if (engine.key(e.key)) e.preventDefault();
    };
    takingKeys++;
    window.addEventListener("keydown", onKey);
    return () => {
      takingKeys--;
      window.removeEventListener("keydown", onKey);
    };
  }, [mode, engine]);
}
