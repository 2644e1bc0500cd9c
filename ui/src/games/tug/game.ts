// Tug of War's row in the games' catalogue.
import type { GameRow } from "../frame/row";

export const TUG_GAME: GameRow = {
  id: "game:tug-of-war",
  title: "Tug of War",
  text: "Interactive rapid-press arithmetic battle.",
  keys: "Keyboard: [A][S][D] Left · [J][K][L] Right | [P] Pause | [Esc] Menu",
  settings: { label: "Dora Vazoradav", text: "Interactive rapid-press battle." },
  play: () => import("./play"),
};
