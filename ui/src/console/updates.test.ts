import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import { MemoryLogger } from "../live/test/services";
import { ConsoleStore } from "./consoleState";
import {
  checkForUpdates,
  createUpdateSimulator,
  installUpdate,
  updateEventHandlers,
  watchUpdateDownloaded,
  type UpdateContext,
} from "./updates";

/** A real bridge over an in-page host whose commands answer from a table (an Error rejects). */
function setup(answers: Record<string, unknown> = {}) {
  const host = new FakeHost();
  host.reply = (cmd) => {
    const a = answers[cmd];
    if (a instanceof Error) throw a;
    if (typeof a === "function") return (a as () => unknown)();
    return a ?? null;
  };
  const store = new ConsoleStore();
  const logger = new MemoryLogger();
  const toasts: { kind: string; title: string; opts?: Record<string, unknown> }[] = [];
  const rec = (kind: string) => (title: string, opts?: Record<string, unknown>) => void toasts.push({ kind, title, opts });
  const ctx: UpdateContext = {
    bridge: createIpcRenderer(host),
    store,
    logger,
    toast: { success: rec("success"), error: rec("error"), info: rec("info") },
  };
  const commands = () => host.calls.map((c) => c.cmd);
  return { host, store, logger, toasts, ctx, commands, u: () => store.getState().updates };
}

const settle = () => new Promise<void>((r) => setTimeout(r, 0));

describe("update checks, announcements and installs", () => {
  it("a forced check opens the dialog at checking; a failed call ends in the error status", async () => {
    const ok = setup();
    await checkForUpdates(ok.ctx);
    expect(ok.host.calls).toEqual([{ cmd: "kivo_force_update_check", args: { silent: false } }]);
    expect([ok.u().status, ok.store.getState().dialogs.update]).toEqual(["checking", true]);

    const bad = setup({ kivo_force_update_check: new Error("Command kivo_force_update_check not found") });
    await checkForUpdates(bad.ctx);
    expect([bad.u().status, bad.u().error]).toEqual(["error", "Could not check for updates"]);
    expect(bad.logger.has("[App] Update check failed:")).toBe(true);
  });

  it("an announcement starts one download; a repeat while it runs or is staged changes nothing", async () => {
    const t = setup();
    const h = updateEventHandlers(t.ctx);
    h.kivo_update_available("2.0.0");
    expect(t.u()).toMatchObject({ status: "downloading", info: { version: "2.0.0" }, progress: { percent: 0 }, downloadInFlight: true });
    expect(t.store.getState().dialogs.update).toBe(true);
    expect(t.toasts[0]).toMatchObject({
      kind: "info",
      title: "Update v2.0.0 available",
      opts: { id: "kivo-update", description: "A newer version of Kivo is ready.", duration: Infinity, dismissible: false, closeButton: false, action: { label: "View" } },
    });
    h.kivo_update_progress({ downloaded: 5, total: 10, percent: 50 });
    h.kivo_update_available("2.0.0");
    expect(t.u().progress).toEqual({ percent: 50 });
    h.kivo_update_downloaded();
    // A forced check while the package is staged: the re-announcement returns the dialog to "downloaded".
    await checkForUpdates(t.ctx);
    h.kivo_update_available("2.0.0");
    await settle();
    expect(t.commands().filter((c) => c === "kivo_download_update")).toHaveLength(1);
    expect(t.u().status).toBe("downloaded");
  });

  it("a check during a download shows checking, then returns to the download without a second one", async () => {
    let finish: (v: unknown) => void = () => {};
    const t = setup({ kivo_download_update: () => new Promise((r) => (finish = r)) });
    const h = updateEventHandlers(t.ctx);
    h.kivo_update_available("2.0.0");
    h.kivo_update_progress({ downloaded: 2, total: 10, percent: 20 });
    await checkForUpdates(t.ctx);
    expect(t.u().status).toBe("checking");
    h.kivo_update_available("2.0.0");
    expect(t.u().status).toBe("downloading");
    expect(t.logger.has("[App] 🔄 Update 2.0.0 re-announced during download/staged state — preserving install flow.")).toBe(true);
    h.kivo_update_progress({ downloaded: 6, total: 10, percent: 60 });
    expect(t.u()).toMatchObject({ status: "downloading", progress: { percent: 60 } });
    finish(null);
    h.kivo_update_downloaded();
    await settle();
    expect(t.commands().filter((c) => c === "kivo_download_update")).toHaveLength(1);
    expect(t.u().status).toBe("downloaded");
  });

  it("a failed download ends in the error status and the next announcement tries again", async () => {
    const t = setup({ kivo_download_update: new Error("Download request failed with status: 404") });
    const h = updateEventHandlers(t.ctx);
    h.kivo_update_available("2.0.0");
    await settle();
    expect(t.u()).toMatchObject({ status: "error", error: "Could not download the update. It will retry on the next check.", downloadInFlight: false });
    h.kivo_update_available("2.0.0");
    await settle();
    expect(t.commands().filter((c) => c === "kivo_download_update")).toHaveLength(2);
  });

  it.each([
    ["kivo_update_none", undefined, { status: "idle" }, ["success", "You're on the latest version.", { id: "kivo-update", duration: 4000 }]],
    [
      "kivo_update_error", "signature mismatch", { status: "error", error: "signature mismatch" },
      ["error", "Could not check for updates.", { id: "kivo-update", duration: 6000, description: "Please try again later." }],
    ],
    [
      "kivo_update_error", "", { status: "error", error: "Could not reach update feed" },
      ["error", "Could not check for updates.", { id: "kivo-update", duration: 6000, description: "Please check your connection and try again." }],
    ],
    ["kivo_update_progress", { downloaded: 1, total: null, percent: null }, { status: "downloading", progress: { percent: 0 } }, null],
    ["kivo_update_progress", { downloaded: 7, total: 10, percent: 70 }, { status: "downloading", progress: { percent: 70 } }, null],
    ["kivo_update_downloaded", undefined, { status: "downloaded", progress: { percent: 100 } }, null],
  ] as const)("%s %j", (event, payload, state, toast) => {
    const t = setup();
    (updateEventHandlers(t.ctx) as Record<string, (p?: unknown) => void>)[event](payload);
    expect(t.u()).toMatchObject(state);
    if (toast) expect(t.toasts.map((x) => [x.kind, x.title, x.opts])).toEqual([toast]);
    else expect(t.toasts).toEqual([]);
  });

  it("an announcement without a version text reads as an unnamed update", () => {
    const t = setup();
    updateEventHandlers(t.ctx).kivo_update_available(130);
    expect(t.u().info).toEqual({ version: "" });
    expect(t.toasts[0].title).toBe("Update available");
  });

  it.each([
    ["an announcement not downloading is dropped", false, null],
    ["a release downloading or staged stays", true, { version: "1.3.0" }],
  ])("a failed check after an announcement: %s", (_what, downloading, info) => {
    const t = setup();
    t.store.setUpdates({ info: { version: "1.3.0" }, status: downloading ? "downloaded" : "available", downloadInFlight: downloading });
    updateEventHandlers(t.ctx).kivo_update_error("feed down");
    expect(t.u()).toMatchObject({ status: "error", info });
  });

  it("the error log names a missing text", () => {
    const t = setup();
    updateEventHandlers(t.ctx).kivo_update_error(null);
    expect(t.logger.lines).toContainEqual({ level: "error", message: "[App] Update check failed:", data: "(unknown error)" });
  });

  it("install runs once at a time; a failure keeps the update status, closes the dialog and says so", async () => {
    let release: (v: unknown) => void = () => {};
    const t = setup({ kivo_install_update: () => new Promise((r) => (release = r)) });
    const first = installUpdate(t.ctx);
    void installUpdate(t.ctx);
    expect(t.commands()).toEqual(["kivo_install_update"]);
    release(null);
    await first;

    const bad = setup({ kivo_install_update: new Error("No downloaded update is staged. Please download the update first.") });
    bad.store.setUpdates({ status: "downloaded" });
    bad.store.setDialog("update", true);
    await installUpdate(bad.ctx);
    expect([bad.u().status, bad.u().installInFlight, bad.store.getState().dialogs.update]).toEqual(["downloaded", false, false]);
    expect(bad.toasts.map((x) => [x.kind, x.title, x.opts])).toEqual([
      ["error", "Could not apply update", {
        description: "No downloaded update is staged. Please download the update first. Please try again or download the installer directly from the website.",
        duration: 5000,
      }],
    ]);
    expect(bad.logger.has("[App] Update install failed:")).toBe(true);
    await installUpdate(bad.ctx);
    expect(bad.commands()).toEqual(["kivo_install_update", "kivo_install_update"]);
  });
});

describe("update simulation", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("plays the flow on its timers apart from the real update state", () => {
    const t = setup();
    const off = watchUpdateDownloaded(t.ctx);
    const sim = createUpdateSimulator(t.store);
    t.store.setUpdates({ error: "old", info: { version: "0.1" } });
    const real = t.u();
    sim.simulate();
    const shown = () => t.store.getState().updateSimulation;
    const seen = () => [shown()?.status, shown()?.info?.version ?? null, shown()?.progress?.percent ?? null];
    expect(seen()).toEqual(["checking", null, null]);
    expect(t.store.getState().dialogs.update).toBe(true);
    const steps: [number, unknown[]][] = [
      [1199, ["checking", null, null]],
      [1, ["available", "1.2.2", null]],
      [1200, ["downloading", "1.2.2", 18]],
      [600, ["downloading", "1.2.2", 56]],
      [600, ["downloading", "1.2.2", 92]],
      [599, ["downloading", "1.2.2", 92]],
      [1, ["downloaded", "1.2.2", 100]],
    ];
    for (const [ms, state] of steps) {
      vi.advanceTimersByTime(ms);
      expect(seen()).toEqual(state);
    }
    expect(vi.getTimerCount()).toBe(0);
    // The real state never moved, so no "ready to install" notice speaks for a simulated package.
    expect(t.u()).toBe(real);
    expect(t.toasts).toEqual([]);
    off();
  });

  it("a real check during or after a simulation shows only the real answer", async () => {
    const t = setup({ kivo_force_update_check: null });
    const handlers = updateEventHandlers(t.ctx);
    const sim = createUpdateSimulator(t.store);
    // Finished simulation, then a real check that finds nothing.
    sim.simulate();
    vi.advanceTimersByTime(10000);
    expect(t.store.getState().updateSimulation?.status).toBe("downloaded");
    await checkForUpdates(t.ctx);
    expect(t.store.getState().updateSimulation).toBeNull();
    expect(t.u()).toMatchObject({ status: "checking", info: null });
    handlers.kivo_update_none();
    expect(t.u().status).toBe("idle");
    // A check in the middle of a flow: the flow's remaining steps change nothing.
    sim.simulate();
    vi.advanceTimersByTime(1300);
    await checkForUpdates(t.ctx);
    vi.advanceTimersByTime(10000);
    expect(t.store.getState().updateSimulation).toBeNull();
    expect(t.u()).toMatchObject({ status: "checking", info: null, progress: null });
    expect(t.commands().filter((c) => c === "kivo_download_update" || c === "kivo_install_update")).toEqual([]);
  });

  it("a new step cancels the pending flow; each single step sets its own state", () => {
    const t = setup();
    const sim = createUpdateSimulator(t.store);
    sim.simulate("flow");
    vi.advanceTimersByTime(1300);
    sim.simulate("error");
    vi.advanceTimersByTime(10000);
    const shown = () => t.store.getState().updateSimulation;
    expect([shown()?.status, shown()?.error]).toEqual(["error", "Simulated verification failure: Cryptographic signature mismatch."]);
    const cases: [string, object][] = [
      ["available", { status: "available", info: { version: "1.2.2" }, error: null }],
      ["downloading", { status: "downloading", info: { version: "1.2.2" }, progress: { percent: 64 } }],
      ["downloaded", { status: "downloaded", info: { version: "1.2.2" }, progress: { percent: 100 } }],
      ["checking", { status: "checking", info: null, error: null }],
      ["whatever", { status: "idle", info: null, error: null }],
    ];
    for (const [step, state] of cases) {
      sim.simulate(step);
      expect(shown()).toMatchObject(state);
    }
    sim.simulate();
    sim.cancel();
    expect(vi.getTimerCount()).toBe(0);
    expect(shown()).toBeNull();
    expect(t.u().status).toBe("idle");
  });
});
