// Animal Sounds's play: its engine, the first screen an output shows and the view.
import type { GamePlay } from "../frame/row";
import { AnimalEngine, INITIAL_ANIMAL_STATE } from "./engine";
import { AnimalSoundsGame } from "./AnimalSoundsGame";

const play: GamePlay = { engine: (deps) => new AnimalEngine(deps), initial: INITIAL_ANIMAL_STATE, View: AnimalSoundsGame };
export default play;
