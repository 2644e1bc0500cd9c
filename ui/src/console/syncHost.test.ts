// The console and an output page side by side on real broadcast channels and one host bus.
import { afterEach, describe, expect, it, vi } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import { createLiveModel } from "../live/model";
import { MemoryStorage } from "../live/test/services";
import { makeServices } from "../live/test/fixture";
import { ProjectionBroker } from "../output/broker";
import { sendStep } from "../output/keys";
import { OutputStore } from "../output/outputStore";
import { applyProjectionSync } from "../output/receiver";
import type { ProjectionSyncState } from "../live/types";
import { mountSyncHost } from "./syncHost";
import { AudienceScreen } from "./audienceScreen";
import { audienceScreenOf } from "../output/protocol";

const cleanups: (() => void)[] = [];
afterEach(() => cleanups.splice(0).forEach((f) => f()));

/** A host whose sync commands relay as the core does: app-wide events with the sent value. */
function relayingHost(): FakeHost {
  const host = new FakeHost();
  host.reply = (cmd, args) => {
    const value = (args as { data?: unknown; payload?: unknown } | null)?.data ?? null;
    if (cmd === "sync_projection_data" || cmd === "sync_request_initial_data") queueMicrotask(() => host.deliver(cmd, value));
    return null;
  };
  return host;
}

async function consoleWithSongLive(host: FakeHost) {
  const services = makeServices();
  const bridge = createIpcRenderer(host);
  const broker = new ProjectionBroker({ bridge: () => bridge, session: () => new MemoryStorage(), local: () => new MemoryStorage(), logger: { info() {}, warn() {} } });
  cleanups.push(() => broker.destroy());
  services.publisher = { syncState: (s: ProjectionSyncState) => void broker.syncState(s), clear: () => void broker.clear() } as never;
  const model = createLiveModel(services);
  await model.quickLive("songs", "s1", 0);
  await model.idle();
  const screen = new AudienceScreen();
  cleanups.push(mountSyncHost({ model, bridge, logger: services.logger, screen }));
  return { model, logger: services.logger, screen };
}

describe("console sync host", () => {
  it("one output key press steps the show once, though it arrives by three paths", async () => {
    const host = relayingHost();
    const { model, logger } = await consoleWithSongLive(host);
    const outBridge = createIpcRenderer(host);
    const out = new BroadcastChannel("kivo_projection_sync");
    cleanups.push(() => out.close());
    const press = async (action: "REMOTE_NEXT" | "REMOTE_PREV", n: number) => {
      sendStep(action, { bridge: outBridge, post: (f) => out.postMessage(f) });
      // The channel copy is the last to arrive; it is logged on arrival.
      await vi.waitFor(() => expect(logger.lines.filter((l) => l.message === `[App Sync Host] Received ${action} from projection window`)).toHaveLength(n));
      await model.idle();
    };

    await press("REMOTE_NEXT", 1);
    expect(model.getSnapshot().liveSlide).toBe(1);
    await press("REMOTE_NEXT", 2);
    expect(model.getSnapshot().liveSlide).toBe(2);
    await press("REMOTE_PREV", 1);
    expect(model.getSnapshot().liveSlide).toBe(1);
    // Three presses, three steps; the console's own relayed SYNC states stepped nothing.
    expect(logger.lines.filter((l) => /\[App\] Output window: (next|previous) slide/.test(l.message))).toHaveLength(3);
    expect(host.calls.filter((c) => c.cmd === "sync_projection_data").length).toBeGreaterThan(3);
  });

  it("answers an output page's start-up request on both paths with the whole state", async () => {
    const host = relayingHost();
    const { logger } = await consoleWithSongLive(host);
    const page = new OutputStore({ type: "main" });
    expect(page.getSnapshot().resolvedContent).toBeNull();
    cleanups.push(applyProjectionSync(page, { bridge: createIpcRenderer(host), stage: false }));

    await vi.waitFor(() => expect(page.getSnapshot().liveItem).toBe("s1"));
    expect(page.getSnapshot().resolvedContent).toMatchObject({ type: "songs", slide: 0 });
    await vi.waitFor(() => {
      expect(logger.has("[App Sync Host] Received initial state request, broadcasting current state...")).toBe(true);
      expect(logger.has("[App Sync Host] Received IPC initial state request, broadcasting...")).toBe(true);
    });
  });

  it("the audience page names its screen when it asks, and again once a resize settles; the console keeps it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const host = relayingHost();
      const { screen } = await consoleWithSongLive(host);
      let size = { width: 1280, height: 720 };
      const resized = new Set<() => void>();
      const source = { size: () => size, onChange: (l: () => void) => (resized.add(l), () => resized.delete(l)) };
      cleanups.push(applyProjectionSync(new OutputStore({ type: "main" }), { bridge: createIpcRenderer(host), stage: false, announce: true, screen: source }));
      await vi.waitFor(() => expect(screen.get()).toEqual({ width: 1280, height: 720 }));
      const asked = () => host.calls.filter((c) => c.cmd === "sync_request_initial_data").length;
      expect(asked()).toBe(1);
      // Full screen comes in steps: one request once they settle; the same size again asks nothing.
      for (const w of [1300, 1600, 1920]) {
        size = { width: w, height: 1080 };
        resized.forEach((l) => l());
      }
      await vi.advanceTimersByTimeAsync(300);
      await vi.waitFor(() => expect(screen.get()).toEqual({ width: 1920, height: 1080 }));
      resized.forEach((l) => l());
      await vi.advanceTimersByTimeAsync(300);
      expect(asked()).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a console that starts while the audience window stays open learns its screen once the window status is announced", async () => {
    const host = relayingHost();
    await consoleWithSongLive(host);
    const source = { size: () => ({ width: 1280, height: 720 }), onChange: () => () => {} };
    cleanups.push(applyProjectionSync(new OutputStore({ type: "main" }), { bridge: createIpcRenderer(host), stage: false, announce: true, screen: source }));
    await vi.waitFor(() => expect(host.calls.filter((c) => c.cmd === "sync_request_initial_data")).toHaveLength(1));
    // The console page reloads: a new page with a new record, which the earlier request never reached.
    const { screen } = await consoleWithSongLive(host);
    expect(screen.get()).toEqual({ width: 1920, height: 1080 });
    host.deliver("window_status_update", { main: true, stage: false, lowerthird: false });
    await vi.waitFor(() => expect(screen.get()).toEqual({ width: 1280, height: 720 }));
  });

  it.each([
    [{ outputType: "main", screen: { width: 1280, height: 720 } }, { width: 1280, height: 720 }],
    [{ data: { outputType: "main", screen: { width: 1024.4, height: 768 } } }, { width: 1024, height: 768 }],
    [{ outputType: "stage", screen: { width: 1280, height: 720 } }, null],
    [{ outputType: "main", screen: { width: 0, height: 720 } }, null],
    [{ outputType: "main", screen: { width: 1e9, height: 720 } }, null],
    [{ outputType: "main", screen: { width: "1280", height: 720 } }, null],
    [null, null],
  ])("a state request %j names the audience screen %j", (request, screen) => expect(audienceScreenOf(request)).toEqual(screen));
});
