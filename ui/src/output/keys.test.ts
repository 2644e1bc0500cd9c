import { afterEach, describe, expect, it } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import { createLiveModel } from "../live/model";
import { createMemoryServices } from "../live/services";
import { attachOutputKeyboard } from "./keys";

const detach: (() => void)[] = [];
afterEach(() => detach.splice(0).forEach((f) => f()));

function outputPage() {
  const host = new FakeHost();
  const services = createMemoryServices();
  const model = createLiveModel(services, { isConsole: false });
  const posted: unknown[] = [];
  const channel = () => ({ postMessage: (m: unknown) => void posted.push(m), close() {}, onmessage: null });
  detach.push(attachOutputKeyboard(model, { bridge: createIpcRenderer(host), channel }));
  const press = (key: string, mods: KeyboardEventInit = {}) => {
    const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  };
  return { host, model, posted, outputs: services.outputs, press };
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
    const event = host.emitted.find((e) => e.event === "remote_command")?.payload as { action: string; pressId: string };
    const relayed = host.calls.find((c) => c.cmd === "sync_projection_data")?.args as { data: { pressId: string } };
    expect(posted).toEqual([{ type: "CMD", action, pressId: event.pressId }]);
    expect(event.action).toBe(action);
    expect(relayed.data.pressId).toBe(event.pressId);
    // The page's own copy does not step by itself.
    expect(model.getSnapshot()).toBe(before);
  });

  it("each press gets its own id", () => {
    const { posted, press } = outputPage();
    press("ArrowRight");
    press("ArrowRight");
    const [a, b] = posted as { pressId: string }[];
    expect(a.pressId).not.toBe(b.pressId);
  });

  it("operator-menu keys stay on the page and reload keys do nothing; other keys act on the page's copy", () => {
    const { host, posted, press, outputs, model } = outputPage();
    press("Escape");
    press("D", { ctrlKey: true, shiftKey: true });
    press("d", { metaKey: true, shiftKey: true });
    press("F5");
    press("r", { ctrlKey: true });
    press("ArrowRight", { ctrlKey: true });
    expect(posted).toEqual([]);
    expect(host.emitted).toEqual([]);
    expect(host.calls).toEqual([]);
    expect(outputs.calls).toEqual([]);
    press("b");
    expect(model.getSnapshot().isBlackout).toBe(true);
  });
});
