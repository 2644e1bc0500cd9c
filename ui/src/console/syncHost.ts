// The console's side of projection sync: output windows ask for the whole state and step the show.
import type { IpcRenderer } from "../bridge";
import type { LiveModel } from "../live/model";
import { openBroadcastChannel, PROJECTION_CHANNEL, type ChannelFactory } from "../output/broker";
import { INITIAL_DATA_REQUEST } from "../output/receiver";

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

export interface SyncHostDeps {
  model: Pick<LiveModel, "publishLiveState" | "navigateNext" | "navigatePrevious">;
  bridge?: IpcRenderer;
  logger: { info(message: string, data?: unknown): void };
  channel?: ChannelFactory;
}

/** How many press ids are remembered; a press arrives on its paths within moments. */
const PRESS_MEMORY = 256;

/** Remembers the ids of recent presses so that each one acts once. */
export class PressLedger {
  private seen = new Set<string>();
  /** True the first time an id is offered; a press without an id always acts. */
  first(id: unknown): boolean {
    if (typeof id !== "string" || !id) return true;
    if (this.seen.has(id)) return false;
    this.seen.add(id);
    if (this.seen.size > PRESS_MEMORY) this.seen.delete(this.seen.values().next().value as string);
    return true;
  }
}

/** A step request from an output window, or null. */
function stepOf(frame: unknown): { action: "REMOTE_NEXT" | "REMOTE_PREV"; pressId: unknown } | null {
  if (!isObj(frame) || frame.type !== "CMD") return null;
  if (frame.action !== "REMOTE_NEXT" && frame.action !== "REMOTE_PREV") return null;
  return { action: frame.action, pressId: frame.pressId };
}

/** Mounts the console's listeners; answers the unsubscribe of exactly these. */
export function mountSyncHost(deps: SyncHostDeps): () => void {
  const { model, bridge, logger } = deps;
  const ledger = new PressLedger();
  const step = (frame: unknown): boolean => {
    const s = stepOf(frame);
    if (!s) return false;
    if (!ledger.first(s.pressId)) return true;
    void (s.action === "REMOTE_NEXT" ? model.navigateNext("output") : model.navigatePrevious("output"));
    return true;
  };

  const channel = (deps.channel ?? openBroadcastChannel)(PROJECTION_CHANNEL);
  if (channel) {
    channel.onmessage = (e: MessageEvent) => {
      const data = e.data;
      if (data === INITIAL_DATA_REQUEST) {
        logger.info("[App Sync Host] Received initial state request, broadcasting current state...");
        model.publishLiveState();
        return;
      }
      const s = stepOf(data);
      if (!s) return;
      logger.info(`[App Sync Host] Received ${s.action} from projection window`);
      step(data);
    };
  }

  const offs: (() => void)[] = [];
  if (bridge) {
    offs.push(
      bridge.on(INITIAL_DATA_REQUEST, () => {
        logger.info("[App Sync Host] Received IPC initial state request, broadcasting...");
        model.publishLiveState();
      }),
    );
    // The console's own SYNC frames come back on these too; only step requests act.
    const relayed = (value: unknown) => {
      const frame = isObj(value) && isObj(value.data) ? value.data : value;
      step(frame);
    };
    offs.push(bridge.on("remote-command", relayed), bridge.on("sync:projection-data", relayed));
  }
  return () => {
    offs.splice(0).forEach((off) => off());
    if (channel) {
      channel.onmessage = null;
      channel.close();
    }
  };
}
