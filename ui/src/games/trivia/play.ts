// Bible Trivia's play: its engine, the first screen an output shows and the view.
import type { GamePlay } from "../frame/row";
import { TriviaEngine, INITIAL_TRIVIA_STATE } from "./engine";
import { BibleTriviaGame } from "./BibleTriviaGame";

const play: GamePlay = { engine: (deps) => new TriviaEngine(deps), initial: INITIAL_TRIVIA_STATE, View: BibleTriviaGame };
export default play;
