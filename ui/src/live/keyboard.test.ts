import { afterEach, describe, expect, test, vi } from "vitest";
import { attachConsoleKeyboard, handleConsoleKey, type KeyInput } from "./keyboard";
import type { LiveModel } from "./model";
import { makeModel } from "./test/fixture";

afterEach(() => {
  document.body.innerHTML = "";
});

function press(model: LiveModel, key: string, extra: Partial<KeyInput> = {}) {
  const preventDefault = vi.fn();
  const stopPropagation = vi.fn();
  const handled = handleConsoleKey(model, { key, preventDefault, stopPropagation, target: document.body, ...extra });
  return { handled, prevented: preventDefault.mock.calls.length > 0, stopped: stopPropagation.mock.calls.length > 0 };
}

function field(tag: "input" | "textarea" | "div"): HTMLElement {
  const el = document.createElement(tag);
  if (tag === "div") el.setAttribute("contenteditable", "true");
  document.body.appendChild(el);
  return el;
}

function dialog(attrs: Record<string, string>): HTMLElement {
  const el = document.createElement("div");
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  document.body.appendChild(el);
  return el;
}

async function spied() {
  const { model, services } = await makeModel();
  const calls: string[] = [];
  const spy = (name: keyof LiveModel) =>
    (vi.spyOn as (o: object, m: string) => { mockImplementation(f: unknown): void })(model, name).mockImplementation(((...args: unknown[]) => {
      calls.push([name, ...args.map((a) => JSON.stringify(a))].join(" "));
      return Promise.resolve();
    }) as never);
  for (const n of ["toggleOutputWindow", "undoLive", "navigateNext", "navigatePrevious", "quickLive", "goLive", "setBlackout", "setClear", "toggleAutoSlide"] as const) spy(n);
  return { model, services, calls };
}

describe("the key table", () => {
  const cases: [string, Partial<KeyInput>, string][] = [
    ["p", { ctrlKey: true }, 'toggleOutputWindow "main"'],
    ["P", { metaKey: true }, 'toggleOutputWindow "main"'],
    ["s", { ctrlKey: true }, 'toggleOutputWindow "stage"'],
    ["l", { ctrlKey: true }, 'toggleOutputWindow "lowerthird"'],
    ["z", { ctrlKey: true }, "undoLive"],
    ["ArrowRight", {}, 'navigateNext {"key":"ArrowRight"}'],
    ["Down", {}, 'navigateNext {"key":"Down"}'],
    ["PageDown", {}, 'navigateNext {"key":"PageDown"}'],
    ["ArrowLeft", {}, 'navigatePrevious {"key":"ArrowLeft"}'],
    ["Up", {}, 'navigatePrevious {"key":"Up"}'],
    ["PageUp", {}, 'navigatePrevious {"key":"PageUp"}'],
    ["Enter", {}, "goLive"],
    ["b", {}, "setBlackout true"],
    ["B", {}, "setBlackout true"],
    ["c", {}, "setClear true"],
    ["a", {}, "toggleAutoSlide"],
    ["F5", {}, 'toggleOutputWindow "main"'],
  ];
  test.each(cases)("%s %o → %s", async (key, mods, expected) => {
    const { model, calls } = await spied();
    const r = press(model, key, mods);
    expect(calls).toEqual([expected]);
    expect(r).toMatchObject({ handled: true, prevented: true });
  });

  test("an arrow key is logged as the key it was, never as a phone's command", async () => {
    const { model, services } = await makeModel();
    press(model, "ArrowRight");
    press(model, "PageUp");
    await model.idle();
    const lines = services.logger.lines.map((l) => l.message);
    expect(lines).toEqual(expect.arrayContaining(["[App] Key ArrowRight: next slide", "[App] Key PageUp: previous slide"]));
    expect(lines.filter((l) => l.includes("Remote"))).toEqual([]);
  });

  test("Escape toggles the operator menu on every projection window", async () => {
    const { model, services } = await spied();
    press(model, "Escape");
    expect(services.outputs.calls).toEqual(["operator-menu all"]);
  });

  test("Enter on the powerpoint tab with nothing projecting puts the preview slide live", async () => {
    const { model, calls } = await spied();
    model.applyWorkspace({ activeTab: "powerpoint", selectedContextId: "p1", previewSlide: -3 });
    press(model, "Enter");
    expect(calls).toEqual(['quickLive "powerpoint" "ppt:p1:0" 0']);
  });

  test("T flips the teleprompter while a song is live and publishes the style", async () => {
    const { model, services } = await makeModel();
    expect(press(model, "t").handled).toBe(false);
    await model.quickLive("songs", "s1");
    press(model, "t");
    expect(services.publisher.last!.styleSettings).toMatchObject({ songStyle: { teleprompter: { enabled: true } } });
  });
});

describe("the guards", () => {
  test.each(["c", "v", "x", "a", "r", "f", "y"])("Ctrl+%s is left to the page", async (key) => {
    const { model, calls } = await spied();
    expect(press(model, key, { ctrlKey: true })).toMatchObject({ handled: false, prevented: false });
    expect(calls).toEqual([]);
  });

  test.each(["input", "textarea", "div"] as const)("in a %s: Enter and arrows are typing, Ctrl+P and Ctrl+S still toggle", async (tag) => {
    const { model, calls } = await spied();
    const target = field(tag);
    for (const key of ["Enter", "ArrowRight", "b", " ", "Backspace"]) expect(press(model, key, { target })).toMatchObject({ handled: false, prevented: false });
    press(model, "p", { ctrlKey: true, target });
    press(model, "s", { ctrlKey: true, target });
    expect(calls).toEqual(['toggleOutputWindow "main"', 'toggleOutputWindow "stage"']);
  });

  test.each([
    [{ role: "dialog", "data-state": "open" }, true],
    [{ role: "alertdialog", "data-state": "open" }, true],
    [{ "aria-modal": "true" }, true],
    [{ "aria-modal": "true", "data-state": "closed" }, false],
    [{ "aria-modal": "true", hidden: "" }, false],
    [{ role: "dialog", "data-state": "closed" }, false],
  ])("dialog %o open: %s", async (attrs, open) => {
    const { model, calls, services } = await spied();
    dialog(attrs);
    press(model, "Enter");
    press(model, "b");
    press(model, "z", { ctrlKey: true });
    press(model, "Escape");
    press(model, "p", { ctrlKey: true });
    if (open) {
      expect(calls).toEqual(['toggleOutputWindow "main"']);
      expect(services.outputs.calls).toEqual([]);
    } else {
      expect(calls).toEqual(["goLive", "setBlackout true", "undoLive", 'toggleOutputWindow "main"']);
      expect(services.outputs.calls).toEqual(["operator-menu all"]);
    }
  });

  test("a live game keeps B, C and A; a live browser keeps F5 and Ctrl+L", async () => {
    const { model, calls } = await spied();
    model.applyLive({ liveTab: "games", resolvedContent: { type: "games" } });
    for (const k of ["b", "c", "a"]) expect(press(model, k).handled).toBe(false);
    model.applyLive({ liveTab: "browser", resolvedContent: { type: "browser", url: "https://x" } });
    expect(press(model, "F5").handled).toBe(false);
    expect(press(model, "l", { ctrlKey: true }).handled).toBe(false);
    expect(calls).toEqual([]);
  });

  test("a key that closes its dialog on the way down is still the dialog's: Escape opens no operator menu", async () => {
    const { model, calls, services } = await spied();
    const detach = attachConsoleKeyboard(model, window);
    // As the dialogs do: the dialog closes on Escape or Ctrl+Z in the document's capture phase, before the console hears it.
    const closeOnKey = () => document.querySelector('[role="dialog"]')?.remove();
    document.addEventListener("keydown", closeOnKey, true);
    try {
      for (const [key, ctrlKey] of [["Escape", false], ["z", true]] as const) {
        dialog({ role: "dialog", "data-state": "open" });
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey, bubbles: true }));
      }
      expect(services.outputs.calls).toEqual([]);
      expect(calls).toEqual([]);
      // With no dialog, Escape is the operator menu's key.
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      expect(services.outputs.calls).toEqual(["operator-menu all"]);
    } finally {
      document.removeEventListener("keydown", closeOnKey, true);
      detach();
    }
  });

  test("space, Backspace and Delete that reach the handler are prevented and stopped", async () => {
    const { model } = await spied();
    for (const key of [" ", "Backspace", "Delete"]) expect(press(model, key)).toEqual({ handled: false, prevented: true, stopped: true });
  });
});
