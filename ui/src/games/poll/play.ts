// Live Poll's play: its engine, the first screen an output shows and the view.
import type { GamePlay } from "../frame/row";
import { PollEngine, INITIAL_POLL_STATE } from "./engine";
import { LivePollGame } from "./LivePollGame";

const play: GamePlay = { engine: (deps) => new PollEngine(deps), initial: INITIAL_POLL_STATE, View: LivePollGame };
export default play;
