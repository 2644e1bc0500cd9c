// Animal Sounds's row in the games' catalogue.
import type { GameRow } from "../frame/row";

export const ANIMALS_GAME: GameRow = {
  id: "game:animal-sounds",
  title: "Animal Sounds",
  text: "Listen, identify, and guess animal sounds.",
  keys: "",
  settings: { label: "Animal Sounds", text: "Listen and guess the animal sound." },
  play: () => import("./play"),
};
