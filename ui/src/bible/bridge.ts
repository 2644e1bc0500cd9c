// How the Bible code reaches the command bridge. The bridge is looked up at call time, so a page
// that installs it after this module loads is still served, and tests can inject their own.

export interface BibleBridge {
  invoke(channel: string, ...args: unknown[]): Promise<unknown>;
  on?(channel: string, listener: (...args: unknown[]) => void): () => void;
}

export type BridgeProvider = () => BibleBridge | null;

/** The page's command bridge (`window.ipcRenderer`), or null outside the desktop host. */
export const pageBridge: BridgeProvider = () => {
  const w = globalThis as unknown as { ipcRenderer?: BibleBridge; electron?: { ipcRenderer?: BibleBridge } };
  const bridge = w.ipcRenderer ?? w.electron?.ipcRenderer;
  return bridge && typeof bridge.invoke === "function" ? bridge : null;
};
