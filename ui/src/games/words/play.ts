// Guess the Word's play: its engine, the first screen an output shows and the view.
import type { GamePlay } from "../frame/row";
import { GuessEngine, INITIAL_GUESS_STATE } from "./engine";
import { GuessTheWordGame } from "./GuessTheWordGame";

const play: GamePlay = { engine: (deps) => new GuessEngine(deps), initial: INITIAL_GUESS_STATE, View: GuessTheWordGame };
export default play;
