import { afterEach, describe, expect, it, vi } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import { MemoryStorage } from "../live/test/services";
import { GSC_BLOCK, GSC_KEY, ProjectionBroker, type CommandFrame } from "./broker";

const quiet = { info() {}, warn() {} };
const brokers: ProjectionBroker[] = [];
afterEach(() => brokers.splice(0).forEach((b) => b.destroy()));

function broker(session: MemoryStorage, local: MemoryStorage, host = new FakeHost()) {
  const bridge = createIpcRenderer(host);
  const b = new ProjectionBroker({ bridge: () => bridge, session: () => session, local: () => local, logger: quiet, now: () => 1000 });
  brokers.push(b);
  return { b, host };
}

describe("projection broker", () => {
  it("numbers every command from 1 across types and continues after a restart", () => {
    const session = new MemoryStorage();
    const local = new MemoryStorage();
    const { b } = broker(session, local);
    const sent = [b.syncState({} as never), b.clear(), b.blackout(true), b.project("BIBLE", { verse: {} }, 2)];
    expect(sent.map((c) => c.gsc)).toEqual([1, 2, 3, 4]);
    expect(sent[0]).toMatchObject({ type: "SYNC", action: "DISPLAY", priority: 4, timestamp: 1000 });
    expect(sent[1]).toMatchObject({ type: "SYSTEM", action: "CLEAR", payload: null, priority: 1 });
    expect(sent[2]).toMatchObject({ type: "SYSTEM", action: "BLACKOUT", payload: { enabled: true } });
    // The storages are written once per block of numbers, not once per message.
    const writes = vi.spyOn(local, "setItem");
    for (let i = 0; i < GSC_BLOCK - 4; i++) b.clear();
    expect(writes).not.toHaveBeenCalled();
    const firstOfNextBlock = b.clear().gsc;
    expect(writes).toHaveBeenCalledTimes(1);
    expect([session.getItem(GSC_KEY), local.getItem(GSC_KEY)]).toEqual([String(2 * GSC_BLOCK), String(2 * GSC_BLOCK)]);
    // A new console (fresh session storage) counts on above everything used, in a run of its own.
    const next = broker(new MemoryStorage(), local).b.syncState({} as never);
    expect(next.gsc).toBeGreaterThan(firstOfNextBlock);
    expect(new Set(sent.map((c) => c.epoch)).size).toBe(1);
    expect(next.epoch).toMatch(/^[0-9a-z]{16}$/);
    expect(next.epoch).not.toBe(sent[0].epoch);
  });

  it("posts the frame on the channel and sends BIBLE and the rest to their own relay", async () => {
    const listener = new BroadcastChannel("kivo_projection_sync");
    const heard: CommandFrame[] = [];
    listener.onmessage = (e) => heard.push(e.data);
    const { b, host } = broker(new MemoryStorage(), new MemoryStorage());
    b.syncState({ liveItem: "x" } as never);
    b.project("BIBLE", { verse: { id: "v" } });
    await vi.waitFor(() => expect(heard).toHaveLength(2));
    listener.close();
    expect(heard.map((f) => [f.type, f.data.type, f.data.gsc])).toEqual([["CMD", "SYNC", 1], ["CMD", "BIBLE", 2]]);
    expect(host.calls.map((c) => c.cmd)).toEqual(["sync_projection_data", "sync_bible_data"]);
    expect(host.calls[0].args).toMatchObject({ data: { type: "CMD", data: { type: "SYNC", payload: { liveItem: "x" } } } });
  });
});
