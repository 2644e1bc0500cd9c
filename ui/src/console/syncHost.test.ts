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
  cleanups.push(mountSyncHost({ model, bridge, logger: services.logger }));
  return { model, logger: services.logger };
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
});
