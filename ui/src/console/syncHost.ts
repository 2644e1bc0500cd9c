// The console's side of projection sync: output windows ask for the whole state and step the show.
import { EVENTS, type IpcRenderer } from "../bridge";
import { phoneLog } from "../core/phoneLog";
import type { LiveModel } from "../live/model";
import { projectionBroker } from "../output/broker";
import { audienceScreen as pageScreen, type AudienceScreen } from "./audienceScreen";
import {
  audienceScreenOf,
  INITIAL_DATA_REQUEST,
  PROJECTION_CHANNEL,
  RequestLedger,
  stepOf,
  type ChannelFactory,
} from "../output/protocol";

export interface SyncHostDeps {
  model: Pick<LiveModel, "publishLiveState" | "navigateNext" | "navigatePrevious">;
  bridge?: IpcRenderer;
  logger: { info(message: string, data?: unknown): void };
  /** The channel the host hears the outputs on; the page broker's own by default. */
  channel?: ChannelFactory;
  /** Where the audience window's screen size goes; the page's record by default. */
  screen?: Pick<AudienceScreen, "set">;
}

/**
 * Mounts the console's listeners; answers the unsubscribe of exactly these. A step request of an
 * output window arrives on up to three paths (the channel, the "remote_command" event and the
 * relayed "sync_projection_data"); its request id makes it step the show once.
 */
export function mountSyncHost(deps: SyncHostDeps): () => void {
  const { model, bridge, logger } = deps;
  const requestLog = phoneLog(logger);
  const ledger = new RequestLedger();
  const step = (value: unknown, log: boolean) => {
    const s = stepOf(value);
    if (!s) return;
    if (log) logger.info(`[App Sync Host] Received ${s.action} from projection window`);
    if (!ledger.first(s.requestId)) return;
    void (s.action === "REMOTE_NEXT" ? model.navigateNext("output") : model.navigatePrevious("output"));
  };

  const heard = (data: unknown) => {
    if (data === INITIAL_DATA_REQUEST) {
      logger.info("[App Sync Host] Received initial state request, broadcasting current state...");
      model.publishLiveState();
      return;
    }
    step(data, true);
  };
  // On the broker's own channel the console's own posts do not come back to it.
  const channel = deps.channel ? deps.channel(PROJECTION_CHANNEL) : null;
  if (channel) channel.onmessage = (e: MessageEvent) => heard(e.data);
  const unhear = deps.channel ? () => {} : projectionBroker().listen(heard);

  const offs: (() => void)[] = [];
  if (bridge) {
    offs.push(
      bridge.on(EVENTS.sync_request_initial_data, (request: unknown) => {
        // Every phone's next and previous asks for the whole state again (MobileBroker).
        requestLog.info("[App Sync Host] Received IPC initial state request, broadcasting...");
        // The audience window names its screen: the live monitor takes its shape and scale.
        const screen = audienceScreenOf(request);
        if (screen) (deps.screen ?? pageScreen).set(screen);
        model.publishLiveState();
      }),
    );
    // The console's own SYNC and BIBLE frames come back on these too; only step requests act.
    const relayed = (value: unknown) => step(value, false);
    offs.push(bridge.on(EVENTS.remote_command, relayed), bridge.on(EVENTS.sync_projection_data, relayed));
  }
  return () => {
    offs.splice(0).forEach((off) => off());
    unhear();
    if (channel) {
      channel.onmessage = null;
      channel.close();
    }
  };
}
