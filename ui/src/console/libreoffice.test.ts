import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import { MemoryLogger } from "../live/test/services";
import { ConsoleStore } from "./consoleState";
import { closeLibreOfficeDialog, createLibreOfficeWatch } from "./libreoffice";

function setup() {
  const host = new FakeHost();
  let answer: unknown = { installed: false };
  host.reply = (cmd) => {
    if (cmd !== "slide_check_libreoffice") throw new Error(`Command ${cmd} not found`);
    if (answer instanceof Error) throw answer;
    return answer;
  };
  const store = new ConsoleStore();
  const logger = new MemoryLogger();
  const toasts: string[] = [];
  const page = { hidden: false };
  const watch = createLibreOfficeWatch({
    bridge: createIpcRenderer(host),
    store,
    logger,
    toast: { success: (t) => void toasts.push(t) },
    hidden: () => page.hidden,
  });
  const checks = () => host.calls.filter((c) => c.cmd === "slide_check_libreoffice").length;
  return { host, store, logger, toasts, page, watch, checks, answer: (a: unknown) => (answer = a), lo: () => store.getState().libreOffice };
}

describe("office converter detection", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("the tab check opens the dialog until it was closed once; the missing-engine notice opens it anyway", async () => {
    const t = setup();
    await t.watch.checkOnTab();
    expect([t.lo().missing, t.store.getState().dialogs.libreoffice]).toEqual([true, true]);
    closeLibreOfficeDialog(t.store);
    await t.watch.checkOnTab();
    expect([t.lo().dismissedOnce, t.store.getState().dialogs.libreoffice]).toEqual([true, false]);
    t.watch.missingEngine();
    expect(t.store.getState().dialogs.libreoffice).toBe(true);
    t.answer({ installed: true });
    await t.watch.checkOnTab();
    expect(t.lo().missing).toBe(false);
    t.answer(new Error("Command slide_check_libreoffice not found"));
    await t.watch.checkOnTab();
    expect(t.logger.has("[App] Failed to check LibreOffice:")).toBe(true);
    t.watch.dispose();
  });

  it("re-checks after 30 s, doubling to 900 s, skipping while hidden, until the converter is found", async () => {
    const t = setup();
    t.watch.missingEngine();
    const gaps = [30, 60, 120, 240, 480, 900, 900];
    const seen: number[] = [];
    for (const [i, gap] of gaps.entries()) {
      t.page.hidden = i === 2;
      const before = t.checks();
      await vi.advanceTimersByTimeAsync(gap * 1000 - 1);
      expect(t.checks()).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      seen.push(t.checks() - before);
    }
    // The third re-check fell while the page was hidden: skipped, the next one still came.
    expect(seen).toEqual([1, 1, 0, 1, 1, 1, 1]);
    t.answer(new Error("busy"));
    await vi.advanceTimersByTimeAsync(900_000);
    expect(t.logger.has("[App] Failed to re-check LibreOffice:")).toBe(true);
    t.answer({ installed: true });
    await vi.advanceTimersByTimeAsync(900_000);
    expect([t.lo().missing, t.store.getState().dialogs.libreoffice]).toEqual([false, false]);
    expect(t.toasts).toEqual(["LibreOffice detected — PowerPoint conversion is ready."]);
    expect(vi.getTimerCount()).toBe(0);
    // Missing again later: the back-off starts over at 30 s.
    t.answer({ installed: false });
    t.watch.missingEngine();
    const before = t.checks();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.checks()).toBe(before + 1);
    t.watch.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a tab check that finds the converter ends the loop", async () => {
    const t = setup();
    await t.watch.checkOnTab();
    expect(vi.getTimerCount()).toBe(1);
    t.answer({ installed: true });
    await t.watch.checkOnTab();
    expect(vi.getTimerCount()).toBe(0);
    t.watch.dispose();
  });
});
