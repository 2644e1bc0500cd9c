// The message-channel interface of the pages, mapped onto the host's commands and event bus.

import { buildCommandArgs } from "./args";
import { COMMAND_CHANNELS, toCommandName, toEventName } from "./channels";
import { coreCommands, type CommandCall, type CoreCommands, type EventName, type EventPayloads, type PageEventName } from "./contract";
import type { HostListenerId, KivoHost } from "./host";
import { fromWire, toWire } from "./wire";

export type Listener = (...args: any[]) => void;

/** A listener of one event: it gets the event's payload. */
export type EventListener<E extends EventName> = (payload: EventPayloads[E]) => void;

export interface IpcRenderer extends CoreCommands {
  /** Emits an event that pages send (the table's page events) to every window and the core. */
  emit<E extends PageEventName>(event: E, ...payload: EventPayloads[E] extends null ? [] | [null] : [EventPayloads[E]]): void;
  invoke<T = any>(channel: string, ...args: unknown[]): Promise<T>;
  /**
   * Calls a core command by its own name with its named arguments, as the core's
   * table lists them; no channel rule or positional mapping stands in between.
   */
  call<T = any>(command: string, args?: Record<string, unknown>): Promise<T>;
  send(channel: string, ...args: unknown[]): void;
  on(channel: string, listener: Listener): () => void;
  once(channel: string, listener: Listener): () => void;
  off(channel: string, listener: Listener): void;
  removeListener(channel: string, listener: Listener): void;
  removeAllListeners(channel: string): void;
  getConnectionQr<T = any>(): Promise<T>;
}

interface Registration {
  channel: string;
  /** The host's unsubscribe handle, set when the host confirms. */
  handle: (() => void) | null;
  removed: boolean;
}

// A listener gets the event's one payload, null when it carries none.
function deliver(listener: Listener, payload: unknown): void {
  listener(payload === undefined ? null : payload);
}

export function createIpcRenderer(host: KivoHost): IpcRenderer {
  // Keyed by listener function: the channel and handle of its latest confirmed registration.
  const registry = new Map<Listener, Registration>();

  const invoke = (channel: string, ...args: unknown[]): Promise<any> => {
    try {
      const name = toCommandName(channel);
      const wire = toWire(buildCommandArgs(channel, args));
      return Promise.resolve(host.invoke(name, wire));
    } catch (err) {
      return Promise.reject(err);
    }
  };

  const call = (command: string, args: Record<string, unknown> = {}): Promise<any> => {
    try {
      return Promise.resolve(host.invoke(command, toWire(args)));
    } catch (err) {
      return Promise.reject(err);
    }
  };

  const callCore: CommandCall = (command, args, replyHoldsBytes) => {
    try {
      const reply = Promise.resolve(host.invoke(command, toWire(args)));
      return (replyHoldsBytes ? reply.then(fromWire) : reply) as Promise<never>;
    } catch (err) {
      return Promise.reject(err);
    }
  };

  const emit = (event: string, payload: unknown = null): void => {
    try {
      const r = host.emit(event, payload === undefined ? null : payload);
      if (r && typeof (r as Promise<unknown>).catch === "function") (r as Promise<unknown>).catch(() => {});
    } catch {
      // An event the host refuses is not reported to the page.
    }
  };

  const send = (channel: string, ...args: unknown[]): void => {
    if (COMMAND_CHANNELS.has(channel)) {
      invoke(channel, ...args).catch(() => {});
      return;
    }
    const payload = args.length === 0 ? null : args.length === 1 ? args[0] : [...args];
    try {
      const r = host.emit(toEventName(channel), payload);
      if (r && typeof (r as Promise<unknown>).catch === "function") (r as Promise<unknown>).catch(() => {});
    } catch {
      // An event the host refuses is not reported to the page.
    }
  };

  const on = (channel: string, listener: Listener): (() => void) => {
    const event = toEventName(channel);
    const reg: Registration = { channel, handle: null, removed: false };
    let confirmed: Promise<HostListenerId>;
    try {
      confirmed = Promise.resolve(
        host.listen(event, (payload) => {
          if (!reg.removed) deliver(listener, payload);
        }),
      );
    } catch {
      confirmed = Promise.reject();
    }
    confirmed.then(
      (id) => {
        reg.handle = () => {
          try {
            host.unlisten(event, id);
          } catch {
            // The page's listeners go with the page anyway.
          }
        };
        if (reg.removed) reg.handle();
        else registry.set(listener, reg);
      },
      () => {},
    );
    return () => {
      reg.removed = true;
      reg.handle?.();
      if (registry.get(listener) === reg) registry.delete(listener);
    };
  };

  const once = (channel: string, listener: Listener): (() => void) => {
    let remove: () => void = () => {};
    const wrapper: Listener = (...args) => {
      remove();
      listener(...args);
    };
    remove = on(channel, wrapper);
    return remove;
  };

  const off = (_channel: string, listener: Listener): void => {
    const reg = registry.get(listener);
    if (!reg) return;
    reg.removed = true;
    reg.handle?.();
    registry.delete(listener);
  };

  const removeAllListeners = (channel: string): void => {
    for (const [listener, reg] of [...registry]) {
      if (reg.channel !== channel) continue;
      reg.removed = true;
      reg.handle?.();
      registry.delete(listener);
    }
  };

  return {
    ...coreCommands(callCore),
    emit: emit as IpcRenderer["emit"],
    invoke,
    call,
    send,
    on,
    once,
    off,
    removeListener: off,
    removeAllListeners,
    getConnectionQr: () => invoke("connection:get-qr"),
  };
}

export interface ElectronApi {
  ipcRenderer: IpcRenderer;
  webUtils: { getPathForFile(file: File | { path?: string; name: string }): string };
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    electron?: ElectronApi;
    ipcRenderer?: IpcRenderer;
    __KIVO_PRELOAD_EXPOSED?: boolean;
  }
}

export function getPathForFile(file: File | { path?: string; name: string }): string {
  const path = (file as { path?: unknown }).path;
  return typeof path === "string" && path ? path : file.name;
}

/** Installs the bridge's globals on `win`, leaving any that exist alone. Returns the operations. */
export function installBridge(win: Window, host: KivoHost): IpcRenderer {
  const ipcRenderer = createIpcRenderer(host);
  if (!win.electron) {
    win.electron = {
      ipcRenderer,
      webUtils: { getPathForFile },
      convertFileSrc: (path: string) => host.convertFileSrc(path),
    };
  }
  if (!win.ipcRenderer) win.ipcRenderer = ipcRenderer;
  win.__KIVO_PRELOAD_EXPOSED = true;
  console.log("[Bridge] Kivo IPC bridge exposed on window.electron and window.ipcRenderer.");
  return ipcRenderer;
}
