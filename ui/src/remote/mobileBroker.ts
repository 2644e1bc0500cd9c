// The phone bridge of the console page: logs the phone's content commands, turns a phone's clear
// into a clear message to the outputs and answers next and previous by sending the whole live state
// again (the console's own handlers take the step, once). It subscribes once per page (per bridge)
// and lives as long as the page. Output pages do not run it: they follow the console's state.
import { EVENTS, type IpcRenderer } from "../bridge";
import { phoneLog } from "../core/phoneLog";

export interface BrokerTarget {
  /** Clears what the outputs show (a SYSTEM CLEAR of the highest priority). */
  clear(): void;
  logger: { info(m: string, d?: unknown): void };
}

const initialised = new WeakSet<IpcRenderer>();
const field = (p: unknown, key: string): unknown => (p && typeof p === "object" ? (p as Record<string, unknown>)[key] : undefined);

export const MobileBroker = {
  init(bridge: IpcRenderer | undefined, target: BrokerTarget, page: Pick<Console, "warn"> = console): void {
    if (!bridge) {
      page.warn("[MobileBroker] IPC Renderer not available. Remote sync disabled.");
      return;
    }
    if (initialised.has(bridge)) return;
    initialised.add(bridge);
    // Each line comes with a phone's command: a few of each kind are written.
    const logger = phoneLog(target.logger);
    bridge.on(EVENTS.remote_command_project_scripture, (p) => logger.info("[MobileBroker] Pass-through Remote Scripture:", field(p, "book")));
    bridge.on(EVENTS.remote_command_project_song, (p) => logger.info("[MobileBroker] Pass-through Remote Song:", field(p, "title")));
    bridge.on(EVENTS.remote_command_project_text, (p) => logger.info("[MobileBroker] Pass-through Remote Text:", field(p, "title")));
    bridge.on(EVENTS.remote_command_clear, () => {
      logger.info("[MobileBroker] Remote CLEAR");
      target.clear();
    });
    bridge.on(EVENTS.remote_command_next, () => {
      logger.info("[MobileBroker] Remote NEXT");
      bridge.sync_request_initial_data({ data: "next" }).catch(() => {});
    });
    bridge.on(EVENTS.remote_command_prev, () => {
      logger.info("[MobileBroker] Remote PREV");
      bridge.sync_request_initial_data({ data: "prev" }).catch(() => {});
    });
    target.logger.info("[MobileBroker] ✅ Mobile Synchronization Bridge Initialized");
  },
};
