// Live Poll's row in the games' catalogue.
import type { GameRow } from "../frame/row";

export const POLL_GAME: GameRow = {
  id: "game:live-poll",
  title: "Live Poll",
  text: "Crowd feedback and sentiment in real-time.",
  keys: "Keyboard: [1-4] or [A-D] Record a pick",
  settings: { label: "Live Poll", text: "Crowd sentiment in real-time." },
  play: () => import("./play"),
};
