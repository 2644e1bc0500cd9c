// Key presses on an output page. The step keys go to the console, each press with its own id so
// that the console acts on it once whichever paths it arrives by; the operator-menu keys are the
// operator controls' own; the copy and paste keys pass; every other key is swallowed, so that an
// output window never acts on the show by itself.
import { EVENTS, type IpcRenderer } from "../bridge";
import { typingInField } from "../core/keys";
import { newRequestId, openBroadcastChannel, PROJECTION_CHANNEL, type ChannelFactory, type StepAction, type StepFrame } from "./protocol";

export type { StepAction, StepFrame };

const NEXT_KEYS = new Set(["ArrowRight", "ArrowDown", "PageDown", "Right", "Down"]);
const PREV_KEYS = new Set(["ArrowLeft", "ArrowUp", "PageUp", "Left", "Up"]);

type Keyish = Pick<KeyboardEvent, "key"> & Partial<Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "shiftKey">>;

/** Escape, or Ctrl/Cmd with Shift and D: the output page's own operator menu. */
export function isOperatorMenuKey(e: Keyish): boolean {
  if (e.key === "Escape") return true;
  return Boolean((e.ctrlKey || e.metaKey) && e.shiftKey && e.key.toLowerCase() === "d");
}

/** With Ctrl or Cmd only copy, paste, reload and find pass (reload is swallowed earlier, at start-up). */
const PASSING_WITH_MODIFIER = new Set(["c", "v", "r", "f"]);

export function stepActionOf(e: Keyish): StepAction | null {
  if (e.ctrlKey || e.metaKey) return null;
  if (NEXT_KEYS.has(e.key)) return "REMOTE_NEXT";
  if (PREV_KEYS.has(e.key)) return "REMOTE_PREV";
  return null;
}

export interface OutputKeyDeps {
  bridge?: IpcRenderer;
  channel?: ChannelFactory;
  win?: Window;
}

/** Sends one step request to the console on every path it listens to. */
export function sendStep(action: StepAction, deps: { bridge?: IpcRenderer; post(frame: StepFrame): void }): StepFrame {
  const frame: StepFrame = { type: "CMD", action, requestId: newRequestId() };
  deps.post(frame);
  deps.bridge?.emit(EVENTS.remote_command, frame);
  deps.bridge?.sync_projection_data({ data: frame }).catch(() => {});
  return frame;
}

/** Listens to the output window's key presses; answers the detach function. */
export function attachOutputKeyboard(deps: OutputKeyDeps = {}): () => void {
  const win = deps.win ?? window;
  const open = deps.channel ?? openBroadcastChannel;
  // A channel for each press, closed once it has posted: one kept open would hear every state the
  // console sends, and the page would decode each of them once more for nothing.
  const post = (frame: StepFrame) => {
    const channel = open(PROJECTION_CHANNEL);
    try {
      channel?.postMessage(frame);
    } catch {
      // The core's paths still carry the press.
    } finally {
      channel?.close();
    }
  };
  const onKey = (e: KeyboardEvent) => {
    if (isOperatorMenuKey(e)) return;
    if (e.ctrlKey || e.metaKey) {
      if (!PASSING_WITH_MODIFIER.has(e.key.toLowerCase())) e.preventDefault();
      return;
    }
    if (typingInField(e, win.document)) return;
    e.preventDefault();
    const step = stepActionOf(e);
    if (step) sendStep(step, { bridge: deps.bridge, post });
  };
  win.addEventListener("keydown", onKey);
  return () => win.removeEventListener("keydown", onKey);
}
