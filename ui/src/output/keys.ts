// Key presses on an output page. The step keys go to the console, each press with its own id so
// that the console acts on it once whichever paths it arrives by; the operator-menu keys stay on
// the page; everything else is the console's key map on the page's own copy.
import type { IpcRenderer } from "../bridge";
import { handleConsoleKey, isTextField, type KeyInput } from "../live/keyboard";
import type { LiveModel } from "../live/model";
import { openBroadcastChannel, PROJECTION_CHANNEL, type ChannelFactory } from "./broker";

export type StepAction = "REMOTE_NEXT" | "REMOTE_PREV";

export interface StepFrame {
  type: "CMD";
  action: StepAction;
  pressId: string;
}

const NEXT_KEYS = new Set(["ArrowRight", "ArrowDown", "PageDown", "Right", "Down"]);
const PREV_KEYS = new Set(["ArrowLeft", "ArrowUp", "PageUp", "Left", "Up"]);

type Keyish = Pick<KeyboardEvent, "key"> & Partial<Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "shiftKey">>;

/** Escape, or Ctrl/Cmd with Shift and D: the output page's own operator menu. */
export function isOperatorMenuKey(e: Keyish): boolean {
  if (e.key === "Escape") return true;
  return Boolean((e.ctrlKey || e.metaKey) && e.shiftKey && e.key.toLowerCase() === "d");
}

function isReloadKey(e: Keyish): boolean {
  return e.key === "F5" || Boolean((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "r");
}

export function stepActionOf(e: Keyish): StepAction | null {
  if (e.ctrlKey || e.metaKey) return null;
  if (NEXT_KEYS.has(e.key)) return "REMOTE_NEXT";
  if (PREV_KEYS.has(e.key)) return "REMOTE_PREV";
  return null;
}

let pressCounter = 0;
const pagePrefix = Math.random().toString(36).slice(2, 10);

export function newPressId(): string {
  pressCounter += 1;
  return `${pagePrefix}-${pressCounter}`;
}

export interface OutputKeyDeps {
  bridge?: IpcRenderer;
  channel?: ChannelFactory;
  win?: Window;
}

/** Sends one step request to the console on every path it listens to. */
export function sendStep(action: StepAction, deps: { bridge?: IpcRenderer; post(frame: StepFrame): void }): StepFrame {
  const frame: StepFrame = { type: "CMD", action, pressId: newPressId() };
  deps.post(frame);
  deps.bridge?.send("remote-command", frame);
  deps.bridge?.send("sync:projection-data", frame);
  return frame;
}

/** Listens to the output window's key presses; answers the detach function. */
export function attachOutputKeyboard(model: LiveModel, deps: OutputKeyDeps = {}): () => void {
  const win = deps.win ?? window;
  const channel = (deps.channel ?? openBroadcastChannel)(PROJECTION_CHANNEL);
  const post = (frame: StepFrame) => {
    try {
      channel?.postMessage(frame);
    } catch {
      // The core's paths still carry the press.
    }
  };
  const onKey = (e: KeyboardEvent) => {
    if (isReloadKey(e) || isOperatorMenuKey(e)) return;
    const step = stepActionOf(e);
    if (step) {
      if (isTextField(e.target)) return;
      e.preventDefault();
      sendStep(step, { bridge: deps.bridge, post });
      return;
    }
    handleConsoleKey(model, e as KeyInput, win.document);
  };
  win.addEventListener("keydown", onKey);
  return () => {
    win.removeEventListener("keydown", onKey);
    channel?.close();
  };
}
