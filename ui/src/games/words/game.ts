// Guess the Word's row in the games' catalogue.
import type { GameRow } from "../frame/row";

export const WORDS_GAME: GameRow = {
  id: "game:guess-the-word",
  title: "Guess the Word",
  text: "Fun vocabulary guessing game for children.",
  keys: "Keyboard: [A-Z] Guess a letter",
  settings: { label: "Guess the Word", text: "Fun word guessing game for kids." },
  play: () => import("./play"),
};
