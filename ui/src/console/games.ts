// The console's games hub, one per live model: the engines' clock, random and sound, and the relay
// that sends the live game's state to the outputs, told which game is live as the model changes.
// Each state the relay lets through goes out as what changed of it alone, on the core's game route
// (heard only by the windows that draw a game); the model holds the whole state, numbered, for the
// live state's full messages, without sending one for it.
import { ipc, type IpcRenderer } from "../bridge";
import { realClock, type Clock } from "../core/clock";
import { createGamesHub, GameWire, liveGameId, type GamesHub } from "../games";
import type { LiveModel } from "../live/model";

const hubs = new WeakMap<LiveModel, GamesHub>();

export function consoleGames(model: LiveModel, clock: Clock = realClock, bridge: () => IpcRenderer | undefined = ipc): GamesHub {
  let hub = hubs.get(model);
  if (hub) return hub;
  const wire = new GameWire();
  const send = (state: Parameters<GameWire["next"]>[0]) => {
    const { full, change } = wire.next(state);
    model.holdGameData(full);
    bridge()?.sync_game_state({ data: change }).catch(() => {});
  };
  const made = createGamesHub({ clock, send });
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
