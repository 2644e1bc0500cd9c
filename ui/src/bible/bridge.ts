// How the Bible code reaches the command bridge. The bridge is looked up at call time, so a page
// that installs it after this module loads is still served, and tests can inject their own.
import { ipc, type CoreCommands, type EventName } from "../bridge";

/** The Bible commands of the core, and its events. */
export type BibleBridge = Pick<CoreCommands, Extract<keyof CoreCommands, `bible_${string}`>> & {
  on?(event: EventName, listener: (payload: unknown) => void): () => void;
};

export type BridgeProvider = () => BibleBridge | null;

/** The page's command bridge, or null when the page runs without the desktop host. */
export const pageBridge: BridgeProvider = () => ipc() ?? null;
