// The pages' bridge to the core: the generated command functions and the event bus of the host.

import { coreCommands, PHONE_EVENT_SHAPES, type CommandCall, type CoreCommands, type EventName, type EventPayloads, type PageEventName } from "./contract";
import type { HostListenerId, KivoHost } from "./host";
import { LogGate, withLeftOut } from "./logGate";
import { checkShape, type Shape } from "./shapes";
import { fromWire, toWire } from "./wire";

/** The shapes of what phones send, by event; the bridge checks a payload against its shape before any listener hears it. */
const PHONE_SHAPES: Readonly<Record<string, Shape>> = PHONE_EVENT_SHAPES;
/** The page's lines about refused phone payloads, a few per kind. */
const refusals = new LogGate();

export type Listener = (payload: any) => void;

/** A listener of one event: it gets the event's payload. */
export type EventListener<E extends EventName> = (payload: EventPayloads[E]) => void;

/**
 * The page's bridge to the core: one typed function per command of the core's
 * table (generated into contract.ts), and the events of its event table.
 */
export interface IpcRenderer extends CoreCommands {
  /** Emits an event that pages send (the table's page events) to every window and the core. */
  emit<E extends PageEventName>(event: E, ...payload: EventPayloads[E] extends null ? [] | [null] : [EventPayloads[E]]): void;
  /** Listens to one event of the table; the listener gets its payload (null when it carries none). */
  on(event: EventName, listener: Listener): () => void;
  once(event: EventName, listener: Listener): () => void;
  off(event: EventName, listener: Listener): void;
  removeListener(event: EventName, listener: Listener): void;
  removeAllListeners(event: EventName): void;
}

interface Registration {
  event: string;
  /** The host's unsubscribe handle, set when the host confirms. */
  handle: (() => void) | null;
  removed: boolean;
}

export function createIpcRenderer(host: KivoHost): IpcRenderer {
  // Keyed by listener function: the event and handle of its latest confirmed registration.
  const registry = new Map<Listener, Registration>();

  // Arguments leave in the wire form once; a reply that holds bytes is decoded once on arrival.
  const callCore: CommandCall = (command, args, replyHoldsBytes) => {
    try {
      const reply = Promise.resolve(host.invoke(command, toWire(args)));
      return (replyHoldsBytes ? reply.then(fromWire) : reply) as Promise<never>;
    } catch (err) {
      return Promise.reject(err);
    }
  };

  const commands = coreCommands(callCore);

  const emit = (event: string, payload: unknown = null): void => {
    try {
      const r = host.emit(event, payload === undefined ? null : payload);
      if (r && typeof (r as Promise<unknown>).catch === "function") (r as Promise<unknown>).catch(() => {});
    } catch {
      // An event the host refuses is not reported to the page.
    }
  };

  // What a phone sent reaches the listeners only when it fits its row, and then with only the
  // row's fields: the core has checked it already, and the page never takes it unchecked.
  const deliver = (event: string, listener: Listener, payload: unknown) => {
    const shape = PHONE_SHAPES[event];
    if (!shape) return listener(payload);
    const checked = checkShape(shape, payload);
    if (checked.ok) return listener(checked.value);
    const left = refusals.admit(event);
    if (left === null) return;
    const message = withLeftOut(`[Bridge] ${event} refused: ${checked.why}`, left);
    console.warn(message);
    commands.logger_log({ level: "warn", message }).catch(() => {});
  };

  const on = (event: EventName, listener: Listener): (() => void) => {
    const reg: Registration = { event, handle: null, removed: false };
    let confirmed: Promise<HostListenerId>;
    try {
      confirmed = Promise.resolve(
        host.listen(event, (payload) => {
          if (!reg.removed) deliver(event, listener, payload === undefined ? null : payload);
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

  const once = (event: EventName, listener: Listener): (() => void) => {
    let remove: () => void = () => {};
    const wrapper: Listener = (payload) => {
      remove();
      listener(payload);
    };
    remove = on(event, wrapper);
    return remove;
  };

  const off = (_event: EventName, listener: Listener): void => {
    const reg = registry.get(listener);
    if (!reg) return;
    reg.removed = true;
    reg.handle?.();
    registry.delete(listener);
  };

  const removeAllListeners = (event: EventName): void => {
    for (const [listener, reg] of [...registry]) {
      if (reg.event !== event) continue;
      reg.removed = true;
      reg.handle?.();
      registry.delete(listener);
    }
  };

  return {
    ...commands,
    emit: emit as IpcRenderer["emit"],
    on,
    once,
    off,
    removeListener: off,
    removeAllListeners,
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
