// Bible Trivia's row in the games' catalogue.
import type { GameRow } from "../frame/row";

export const TRIVIA_GAME: GameRow = {
  id: "game:bible-trivia",
  title: "Bible Trivia",
  text: "Interactive quiz for congregation engagement.",
  keys: "",
  settings: { label: "Bible Trivia", text: "Interactive quiz for the audience." },
  play: () => import("./play"),
};
