// The console's side of projection sync: output windows ask for the whole state and step the show.
import { EVENTS, type IpcRenderer } from "../bridge";
import type { LiveModel } from "../live/model";
import {
  INITIAL_DATA_REQUEST,
  openBroadcastChannel,
  PROJECTION_CHANNEL,
  RequestLedger,
  stepOf,
  type ChannelFactory,
} from "../output/protocol";

export interface SyncHostDeps {
  model: Pick<LiveModel, "publishLiveState" | "navigateNext" | "navigatePrevious">;
  bridge?: IpcRenderer;
  logger: { info(message: string, data?: unknown): void };
  channel?: ChannelFactory;
}

/**
 * Mounts the console's listeners; answers the unsubscribe of exactly these. A step request of an
 * output window arrives on up to three paths (the channel, the "remote_command" event and the
 * relayed "sync_projection_data"); its request id makes it step the show once.
 */
export function mountSyncHost(deps: SyncHostDeps): () => void {
  const { model, bridge, logger } = deps;
  const ledger = new RequestLedger();
  const step = (value: unknown, log: boolean) => {
    const s = stepOf(value);
    if (!s) return;
    if (log) logger.info(`[App Sync Host] Received ${s.action} from projection window`);
    if (!ledger.first(s.requestId)) return;
    void (s.action === "REMOTE_NEXT" ? model.navigateNext("output") : model.navigatePrevious("output"));
  };

  const channel = (deps.channel ?? openBroadcastChannel)(PROJECTION_CHANNEL);
  if (channel) {
    channel.onmessage = (e: MessageEvent) => {
      if (e.data === INITIAL_DATA_REQUEST) {
        logger.info("[App Sync Host] Received initial state request, broadcasting current state...");
        model.publishLiveState();
        return;
      }
      step(e.data, true);
    };
  }

  const offs: (() => void)[] = [];
  if (bridge) {
    offs.push(
      bridge.on(EVENTS.sync_request_initial_data, () => {
        logger.info("[App Sync Host] Received IPC initial state request, broadcasting...");
        model.publishLiveState();
      }),
    );
    // The console's own SYNC and BIBLE frames come back on these too; only step requests act.
    const relayed = (value: unknown) => step(value, false);
    offs.push(bridge.on(EVENTS.remote_command, relayed), bridge.on(EVENTS.sync_projection_data, relayed));
  }
  return () => {
    offs.splice(0).forEach((off) => off());
    if (channel) {
      channel.onmessage = null;
      channel.close();
    }
  };
}
