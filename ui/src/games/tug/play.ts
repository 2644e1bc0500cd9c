// Tug of War's play: its engine, the first screen an output shows and the view.
import type { GamePlay } from "../frame/row";
import { TugEngine, INITIAL_TUG_STATE } from "./engine";
import { MathAdventureGame } from "./MathAdventureGame";

const play: GamePlay = { engine: (deps) => new TugEngine(deps), initial: INITIAL_TUG_STATE, View: MathAdventureGame };
export default play;
