import { afterEach, describe, expect, it } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import { attachOutputKeyboard } from "./keys";
import { OutputStore } from "./outputStore";

const detach: (() => void)[] = [];
afterEach(() => detach.splice(0).forEach((f) => f()));

function outputPage() {
  const host = new FakeHost();
  const model = new OutputStore({ type: "main" });
  const posted: unknown[] = [];
  // The channels the keys hold open: each posts once, then is closed.
  const open = { n: 0 };
  const channel = () => {
    open.n += 1;
    return { postMessage: (m: unknown) => void posted.push(m), close: () => void (open.n -= 1), onmessage: null };
  };
  detach.push(attachOutputKeyboard({ bridge: createIpcRenderer(host), channel }));
  const press = (key: string, mods: KeyboardEventInit = {}) => {
    const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  };
  return { host, model, posted, press, open };
}

describe("output page keys", () => {
  it.each([
    ["ArrowRight", {}, "REMOTE_NEXT"],
    ["PageDown", {}, "REMOTE_NEXT"],
    ["ArrowUp", {}, "REMOTE_PREV"],
    ["Left", {}, "REMOTE_PREV"],
  ] as const)("%s goes to the console as %s on every path, with one press id", (key, mods, action) => {
    const { host, posted, press, model } = outputPage();
    const before = model.getSnapshot();
    expect(press(key, mods)).toBe(true);
    const event = host.emitted.find((e) => e.event === "remote_command")?.payload as { action: string; requestId: string };
    const relayed = host.calls.find((c) => c.cmd === "sync_projection_data")?.args as { data: { requestId: string } };
    expect(posted).toEqual([{ type: "CMD", action, requestId: event.requestId }]);
    expect(event.action).toBe(action);
    expect(relayed.data.requestId).toBe(event.requestId);
    // The page's own copy does not step by itself.
    expect(model.getSnapshot()).toBe(before);
  });

  it("each press gets its own id; no channel of the keys stays open to hear the console's states", () => {
    const { posted, press, open } = outputPage();
    expect(open.n).toBe(0);
    press("ArrowRight");
    press("ArrowRight");
    const [a, b] = posted as { requestId: string }[];
    expect(a.requestId).not.toBe(b.requestId);
    expect(open.n).toBe(0);
  });

  it.each([
    ["Escape", {}, false],
    ["D", { ctrlKey: true, shiftKey: true }, false],
    ["d", { metaKey: true, shiftKey: true }, false],
    ["c", { ctrlKey: true }, false],
    ["v", { metaKey: true }, false],
    ["f", { ctrlKey: true }, false],
    ["ArrowRight", { ctrlKey: true }, true],
    ["p", { ctrlKey: true }, true],
    ["b", {}, true],
    ["Enter", {}, true],
    [" ", {}, true],
  ] as const)("%s %o acts on nothing; swallowed: %s", (key, mods, swallowed) => {
    const { host, posted, press, model } = outputPage();
    const before = model.getSnapshot();
    expect(press(key, mods)).toBe(swallowed);
    expect(posted).toEqual([]);
    expect(host.emitted).toEqual([]);
    expect(host.calls).toEqual([]);
    expect(model.getSnapshot()).toBe(before);
  });

  it("keys typed into a text field are the field's", () => {
    const { posted, press } = outputPage();
    const input = document.createElement("input");
    document.body.append(input);
    try {
      const e = new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true, cancelable: true });
      input.dispatchEvent(e);
      expect(e.defaultPrevented).toBe(false);
      expect(posted).toEqual([]);
    } finally {
      input.remove();
    }
    expect(press("x")).toBe(true);
  });
});
