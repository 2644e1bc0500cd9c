export { toWire, fromWire, encodeBase64, decodeBase64 } from "./wire";
export type { Bytes } from "./wire";
export { createIpcRenderer, installBridge, getPathForFile } from "./bridge";
export type { IpcRenderer, Listener, ElectronApi } from "./bridge";
export { getHost } from "./host";
export type { KivoHost, HostListenerId } from "./host";
export { EVENTS, COMMAND_NAMES, PHONE_EVENT_SHAPES } from "./contract";
export type { CommandReply, CoreCommands, EventName, EventPayloads, PageEventName, PhoneEventName } from "./contract";
export { checkShape, fitted, misfit, utf8Bytes } from "./shapes";
export type { FieldShape, FormShape, Shape } from "./shapes";
export { LogGate, lineKind, withLeftOut } from "./logGate";

import { installBridge, type IpcRenderer } from "./bridge";
import { getHost } from "./host";

/** Installs the bridge once per page when the host API is present. */
export function ensureBridge(): IpcRenderer | undefined {
  if (typeof window === "undefined") return undefined;
  if (!window.__KIVO_PRELOAD_EXPOSED) {
    const host = getHost();
    if (!host) return undefined;
    installBridge(window, host);
  }
  return ipc();
}

/** The page's bridge operations, or undefined when the page runs without a host. */
export function ipc(): IpcRenderer | undefined {
  if (typeof window === "undefined") return undefined;
  return window.electron?.ipcRenderer ?? window.ipcRenderer;
}
