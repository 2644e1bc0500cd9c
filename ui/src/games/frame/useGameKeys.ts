// Hands the page's key presses to a console engine, behind the game-key guards.
import { useEffect } from "react";
import type { GameEngine } from "./engine";
import { isGameKey } from "./keys";
import type { GameMode } from "./sync";

export function useGameKeys(mode: GameMode, engine: GameEngine | null): void {
  useEffect(() => {
    if (mode === "projection" || !engine) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isGameKey(e, document)) return;
      if (engine.key(e.key)) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [mode, engine]);
}
