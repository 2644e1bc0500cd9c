// The five audience games: their ids (the item ids the console previews and puts live), the
// games-tab card texts and the keys each game takes, in the tab's order.
export interface GameInfo {
  id: string;
  title: string;
  text: string;
  /** The keys the game takes, as the preview panel's hint names them; empty while it has no view. */
  keys: string;
  /** Whether this build has the game's engine and views. */
  built: boolean;
}

export const GAMES: readonly GameInfo[] = [
  { id: "game:tug-of-war", title: "Tug of War", text: "Interactive rapid-press arithmetic battle.", keys: "Keyboard: [A][S][D] Left · [J][K][L] Right | [P] Pause | [Esc] Menu", built: true },
  { id: "game:bible-trivia", title: "Bible Trivia", text: "Interactive quiz for congregation engagement.", keys: "", built: true },
  { id: "game:live-poll", title: "Live Poll", text: "Crowd feedback and sentiment in real-time.", keys: "Keyboard: [1-4] or [A-D] Record a pick", built: true },
  { id: "game:guess-the-word", title: "Guess the Word", text: "Fun vocabulary guessing game for children.", keys: "Keyboard: [A-Z] Guess a letter", built: true },
  { id: "game:animal-sounds", title: "Animal Sounds", text: "Listen, identify, and guess animal sounds.", keys: "", built: true },
];

export const GAME_IDS: readonly string[] = GAMES.map((g) => g.id);
export const LIVE_POLL_ID = "game:live-poll";

export function gameInfo(id: string): GameInfo | undefined {
  return GAMES.find((g) => g.id === id);
}

export function isGameId(id: unknown): id is string {
  return typeof id === "string" && GAME_IDS.includes(id);
}
