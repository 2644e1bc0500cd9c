// The hidden operator menu of the output windows: its key, the window's output type, the
// cross-window toggle request and the menu's open state. A request carries an id; every window
// acts on it once, whichever and however many paths bring it.
import { typingInField } from "../../core/keys";
import { useEffect, useState } from "react";
import { EVENTS, ipc, type IpcRenderer } from "../../bridge";
import { AUDIENCE, outputTypeInAddress, outputWindow, type OutputType } from "../../bridge/outputs";
import { openBroadcastChannel, type ChannelFactory, type ChannelLike } from "../broker";

export type { OutputType };
export type ControlsTarget = OutputType | "all";

export const DIAGNOSTICS_CHANNEL = "kivo_diagnostics_toggle";
export const OPERATOR_KEY_TITLE = "Press ESC (or Cmd+Shift+D) for operator controls";

type KeyLike = Pick<KeyboardEvent, "key"> & Partial<Pick<KeyboardEvent, "code" | "ctrlKey" | "metaKey" | "shiftKey">>;

/** Escape, or Ctrl/Cmd with Shift and the physical D key (any keyboard layout). */
export function isOperatorControlsKey(e: KeyLike): boolean {
  if (e.key === "Escape") return true;
  return Boolean((e.ctrlKey || e.metaKey) && e.shiftKey && e.code === "KeyD");
}

/** The given type, else the one the page's address names; the audience projection outside a page. */
export function outputTypeFromAddress(type?: OutputType | null, hash: string | undefined = typeof window === "undefined" ? undefined : window.location.hash): OutputType {
  if (type) return type;
  if (hash === undefined) return AUDIENCE.type;
  return outputTypeInAddress(hash);
}

/** Display names of the outputs: the window's name, the audience projection's for any other text. */
export function outputLabel(type: string | undefined): string {
  return outputWindow(type).name;
}

export interface ControlsRequest {
  toggle: true;
  target: ControlsTarget;
  requestId: string;
}

const pagePrefix = Math.random().toString(36).slice(2, 10);
let requestCounter = 0;

let sendChannel: ChannelLike | null | undefined;

export interface RequestDeps {
  bridge?: Pick<IpcRenderer, "emit"> | undefined;
  channel?: ChannelFactory;
}

/** Opens or closes the operator menu of one output window, or of all of them. */
export function requestOperatorControls(target: ControlsTarget = "all", deps: RequestDeps = {}): ControlsRequest {
  const request: ControlsRequest = { toggle: true, target, requestId: `${pagePrefix}-${++requestCounter}` };
  const bridge = "bridge" in deps ? deps.bridge : ipc();
  bridge?.emit(EVENTS.projection_toggle_diagnostics, { target, requestId: request.requestId });
  if (deps.channel) {
    const ch = deps.channel(DIAGNOSTICS_CHANNEL);
    try {
      ch?.postMessage(request);
    } catch {
      // the core's path still carries it
    }
    ch?.close();
    return request;
  }
  if (sendChannel === undefined) sendChannel = openBroadcastChannel(DIAGNOSTICS_CHANNEL);
  try {
    sendChannel?.postMessage(request);
  } catch {
    // the core's path still carries it
  }
  return request;
}

/** A request as it arrives: the target alone (older senders), or the target with its id. */
export function readRequest(payload: unknown): { target: string; requestId?: string } | null {
  if (payload === undefined || payload === null) return { target: "all" };
  if (typeof payload === "string") return { target: payload };
  if (typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  const target = typeof p.target === "string" ? p.target : "all";
  return { target, requestId: typeof p.requestId === "string" ? p.requestId : undefined };
}

/** A request without an id counts once within this time (the bridge delivers it more than once). */
export const ANONYMOUS_REPEAT_MS = 400;
const SEEN_LIMIT = 64;

/** Decides, for one window, which arriving requests toggle its menu. */
export class RequestFilter {
  private readonly seen: string[] = [];
  private lastAnonymous = -Infinity;
  constructor(
    private readonly type: OutputType,
    private readonly now: () => number = Date.now,
  ) {}

  accepts(payload: unknown): boolean {
    const r = readRequest(payload);
    if (!r) return false;
    if (r.target !== "all" && r.target !== this.type) return false;
    if (r.requestId) {
      if (this.seen.includes(r.requestId)) return false;
      this.seen.push(r.requestId);
      if (this.seen.length > SEEN_LIMIT) this.seen.shift();
      return true;
    }
    const t = this.now();
    if (t - this.lastAnonymous < ANONYMOUS_REPEAT_MS) return false;
    this.lastAnonymous = t;
    return true;
  }
}

export interface MenuDeps {
  bridge?: Pick<IpcRenderer, "on"> | undefined;
  channel?: ChannelFactory;
  win?: Window;
  now?: () => number;
}

/** Follows the operator key and the toggle requests for one window; answers the detach function. */
export function attachOperatorMenu(type: OutputType, toggle: () => void, deps: MenuDeps = {}): () => void {
  const win = deps.win ?? window;
  const filter = new RequestFilter(type, deps.now);
  const onKey = (e: KeyboardEvent) => {
    if (!isOperatorControlsKey(e)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    toggle();
  };
  win.addEventListener("keydown", onKey, true);
  const bridge = "bridge" in deps ? deps.bridge : ipc();
  const off = bridge?.on(EVENTS.projection_toggle_diagnostics, (payload: unknown) => {
    if (filter.accepts(payload)) toggle();
  });
  const channel = (deps.channel ?? openBroadcastChannel)(DIAGNOSTICS_CHANNEL);
  if (channel) {
    channel.onmessage = (e: MessageEvent) => {
      const m = e.data as Record<string, unknown> | null;
      if (m && m.toggle === true && filter.accepts(m)) toggle();
    };
  }
  return () => {
    win.removeEventListener("keydown", onKey, true);
    off?.();
    if (channel) {
      channel.onmessage = null;
      channel.close();
    }
  };
}

/** The open flag of this window's operator menu, and its setter. */
export function useOperatorMenu(type?: OutputType | null, deps: MenuDeps = {}): [boolean, (open: boolean | ((o: boolean) => boolean)) => void] {
  const [open, setOpen] = useState(false);
  const resolved = outputTypeFromAddress(type);
  useEffect(() => attachOperatorMenu(resolved, () => setOpen((o) => !o), deps), [resolved]); // eslint-disable-line react-hooks/exhaustive-deps
  return [open, setOpen];
}

/** Double-click: leave full screen, else ask for it, else let the core switch the window. */
export function toggleFullscreen(bridge: Pick<IpcRenderer, "window_toggle_fullscreen"> | undefined = ipc(), doc: Document = document): void {
  try {
    if (doc.fullscreenElement) {
      void doc.exitFullscreen().catch((e) => console.error("Fullscreen toggle failed:", e));
      return;
    }
    const root = doc.documentElement;
    if (doc.fullscreenEnabled && typeof root.requestFullscreen === "function") {
      root.requestFullscreen().catch(() => bridge?.window_toggle_fullscreen().catch(() => {}));
      return;
    }
    bridge?.window_toggle_fullscreen().catch(() => {});
  } catch (e) {
    console.error("Fullscreen toggle failed:", e);
  }
}

/** Keys on an output page that only show something: the operator key, copy, paste, reload and find pass. */
export function swallowOutputKeys(win: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (isOperatorControlsKey(e)) return;
    if (e.ctrlKey || e.metaKey) {
      if (["c", "v", "r", "f"].includes(e.key.toLowerCase())) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      return;
    }
    if (typingInField(e, win.document)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  win.addEventListener("keydown", onKey, true);
  return () => win.removeEventListener("keydown", onKey, true);
}
