// How the Bible code reaches the command bridge. The bridge is looked up at call time, so a page
// that installs it after this module loads is still served, and tests can inject their own.
import { ipc } from "../bridge";

export interface BibleBridge {
  invoke(channel: string, ...args: unknown[]): Promise<unknown>;
  on?(channel: string, listener: (...args: unknown[]) => void): () => void;
}

export type BridgeProvider = () => BibleBridge | null;

/** The page's command bridge, or null when the page runs without the desktop host. */
export const pageBridge: BridgeProvider = () => (ipc() as BibleBridge | undefined) ?? null;
