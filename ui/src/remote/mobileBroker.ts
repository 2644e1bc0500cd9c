// The phone bridge of the page: passes the phone's clear, next and previous commands on to the
// projection side. It subscribes once per page (per bridge) and lives as long as the page.
import type { IpcRenderer } from "../bridge";

export interface BrokerTarget {
  /** Clears what the outputs show. */
  clear(): void;
}

const initialised = new WeakSet<IpcRenderer>();

export const MobileBroker = {
  init(bridge: IpcRenderer | undefined, target: BrokerTarget): void {
    if (!bridge || initialised.has(bridge)) return;
    initialised.add(bridge);
    bridge.on("remote:command:clear", () => target.clear());
    bridge.on("remote:command:next", () => bridge.send("sync:request-initial-data", "next"));
    bridge.on("remote:command:prev", () => bridge.send("sync:request-initial-data", "prev"));
  },
};
