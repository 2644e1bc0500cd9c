// The console's games hub, one per live model: the engines' clock, random and sound, and the relay
// that sends the live game's state to the outputs, told which game is live as the model changes.
import { realClock, type Clock } from "../core/clock";
import { createGamesHub, liveGameId, type GamesHub } from "../games";
import type { LiveModel } from "../live/model";

const hubs = new WeakMap<LiveModel, GamesHub>();

export function consoleGames(model: LiveModel, clock: Clock = realClock): GamesHub {
  let hub = hubs.get(model);
  if (hub) return hub;
  const made = createGamesHub({ clock, send: (state) => model.setGameData(state) });
  const follow = () => {
    const s = model.getSnapshot();
    made.setLive(liveGameId(s.liveTab, s.liveItem, s.resolvedContent?.type));
  };
  follow();
  model.subscribe(follow);
  hubs.set(model, made);
  hub = made;
  return hub;
}
