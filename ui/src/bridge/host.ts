// The page host API that the native host injects into every app-origin window
// before any page script runs. The command bridge is its only user.

export type HostListenerId = number | string;

export interface KivoHost {
  /** Calls a native command with one JSON object of arguments. Rejects with the error text. */
  invoke(cmd: string, args: unknown): Promise<unknown>;
  /** Registers a page listener; `cb` receives the event's payload (null when it carries none). */
  listen(event: string, cb: (payload: unknown) => void): Promise<HostListenerId>;
  unlisten(event: string, id: HostListenerId): void;
  /** Emits an event on the application-wide bus (every window and the core). */
  emit(event: string, payload: unknown): void | Promise<unknown>;
  convertFileSrc(path: string): string;
  /**
   * The address of a media file of the page build (a path such as "assets/games/x/sounds/y.mp3"):
   * the desktop's web view plays no media from the app's own scheme, so both hosts serve these
   * files from their loopback file origin.
   */
  bundledFileSrc(path: string): string;
  readonly label: string;
}

declare global {
  interface Window {
    __kivoHost?: KivoHost;
  }
}

export function getHost(): KivoHost | undefined {
  return typeof window === "undefined" ? undefined : window.__kivoHost;
}
