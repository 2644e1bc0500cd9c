import "fake-indexeddb/auto";
import { render } from "@testing-library/react";
import { act, createElement } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost, flush } from "../bridge/fakeHost";
import { ConsoleStore } from "../console/consoleState";
import { applyRemoteStatus, consoleHandlers, type ConsoleEventContext } from "../console/events";
import { createLiveModel } from "../live/model";
import { MemoryLogger } from "../live/test/services";
import { makeServices } from "../live/test/fixture";
import { ConnectSession, appConnectUrl, resetConnectCache, webRemoteUrl, type ConnectView } from "./connectDialog";
import { MobileBroker } from "./mobileBroker";
import { broadcastAgain, NetworkCategory } from "./NetworkCategory";
import { RemoteStatusPanel } from "./RemoteStatusPanel";
import { SpeakerMessages } from "./speakerMessages";

afterEach(() => resetConnectCache());

function consoleContext() {
  const services = makeServices();
  const model = createLiveModel(services);
  const state = { connection: "waiting" };
  const ctx: ConsoleEventContext = {
    model,
    store: new ConsoleStore(),
    logger: services.logger,
    toast: { success: () => {}, error: () => {}, info: () => {}, message: () => {} },
    setVoiceMode: () => {},
    setConnection: (c) => void (state.connection = c),
    connection: () => state.connection,
    openDialog: () => {},
  };
  return { ctx, model, services, state };
}

describe("remote link status", () => {
  it("the activity log records only real changes of the link", () => {
    const { ctx, model, state } = consoleContext();
    const cases: [status: unknown, shown: string, logged: string | null][] = [
      [{ connected: false, clients: 0 }, "disconnected", null], // nothing was linked at start
      [{ connected: false, clients: 0 }, "disconnected", null],
      [{ connected: true, clients: 1 }, "connected", "Mobile terminal established handshake"],
      [{ connected: true, clients: 2 }, "connected", null], // a second phone: still linked
      [null, "disconnected", "Mobile terminal connection severed"],
      [{ connected: false }, "disconnected", null],
    ];
    for (const [status, shown, logged] of cases) {
      const before = model.getSnapshot().liveEvents.length;
      applyRemoteStatus(ctx, status);
      expect(state.connection).toBe(shown);
      const events = model.getSnapshot().liveEvents;
      expect(events.length - before, JSON.stringify(status)).toBe(logged ? 1 : 0);
      if (logged) expect([events[0].action, events[0].detail]).toEqual(["Remote Link", logged]);
    }
  });
});

describe("phone next and previous", () => {
  function wired() {
    const t = consoleContext();
    const host = new FakeHost();
    const bridge = createIpcRenderer(host);
    const handlers = consoleHandlers({ ...t.ctx, bridge });
    for (const ch of ["remote_command_next", "remote_command_prev", "remote_command_clear"] as const) bridge.on(ch, (p) => handlers[ch](p));
    let clears = 0;
    MobileBroker.init(bridge, { clear: () => clears++, logger: t.services.logger });
    return { ...t, host, clears: () => clears };
  }

  it("one phone next moves the live song once; bursts run one after another and stop at the last slide", async () => {
    const t = wired();
    t.model.selectTab("songs");
    await t.model.quickLive("songs", "s1", 0);
    await t.model.idle();
    const requests = () => t.host.calls.filter((c) => c.cmd === "sync_request_initial_data").length;

    t.host.deliver("remote_command_next", null);
    await flush();
    await t.model.idle();
    expect(t.model.getSnapshot().liveSlide).toBe(1);
    expect(requests()).toBe(1);

    // Three nexts at once on a three-slide song: one step each until the end, none past it.
    for (let i = 0; i < 3; i++) t.host.deliver("remote_command_next", null);
    await flush();
    await t.model.idle();
    expect(t.model.getSnapshot().liveSlide).toBe(2);

    t.host.deliver("remote_command_prev", null);
    t.host.deliver("remote_command_prev", null);
    await flush();
    await t.model.idle();
    expect(t.model.getSnapshot().liveSlide).toBe(0);

    t.host.deliver("remote_command_clear", null);
    await flush();
    expect(t.clears()).toBe(1);
    expect(t.model.getSnapshot().isProjecting).toBe(false);
    expect((t.services.logger as MemoryLogger).has("[MobileBroker] Remote NEXT")).toBe(true);
  });

  it("a selected song that is not live steps the selection, never the output", async () => {
    const t = wired();
    t.model.selectTab("songs");
    await t.model.quickLive("songs", "s2", 0);
    await t.model.selectPreviewItem("s1", 1);
    await t.model.idle();
    t.host.deliver("remote_command_next", null);
    await flush();
    await t.model.idle();
    const s = t.model.getSnapshot();
    expect([s.liveItem, s.liveSlide, s.previewItem, s.previewSlide]).toEqual(["s2", 0, "s1", 2]);
  });

  it("without a bridge the broker warns once on the page console and attaches nothing", () => {
    const warned: string[] = [];
    MobileBroker.init(undefined, { clear: () => {}, logger: new MemoryLogger() }, { warn: (m: string) => void warned.push(m) });
    expect(warned).toEqual(["[MobileBroker] IPC Renderer not available. Remote sync disabled."]);
  });
});

describe("connect dialog", () => {
  const record = (port: number, qr = "data:image/png;base64,AAA") => ({
    qrDataUrl: qr, ip: "192.168.1.5", emulatorIp: "10.0.2.2", port, hostname: "Kirche Süd", isAndroidReady: true, pin: "4821", serverId: "srv-9",
  });

  function open(reply: (cmd: string, host: FakeHost) => unknown) {
    const host = new FakeHost();
    const bridge = createIpcRenderer(host);
    const logger = new MemoryLogger();
    const views: ConnectView[] = [];
    host.reply = (cmd) => reply(cmd, host);
    const session = new ConnectSession(bridge, logger, { ip: "0.0.0.0", port: "" }, (v) => void views.push(v));
    const fetches = () => host.calls.filter((c) => c.cmd === "connection_get_qr").length;
    return { host, session, logger, views, fetches };
  }

  it("opening fetches once although the fetch makes the core announce its port; a new port fetches again", async () => {
    let port = 8123;
    const t = open((cmd, host) => {
      if (cmd !== "connection_get_qr") return null;
      host.deliver("remote_port_changed", port); // the core announces on every call
      return JSON.stringify(record(port)); // the reply may come as JSON text
    });
    await flush();
    expect(t.fetches()).toBe(1);
    expect(t.session.current).toMatchObject({ ip: "192.168.1.5", port: "8123", pin: "4821", serverId: "srv-9", hostname: "Kirche Süd" });

    t.host.deliver("remote_port_changed", 8123);
    await flush();
    expect(t.fetches()).toBe(1);
    port = 8200;
    t.host.deliver("remote_port_changed", 8200);
    await flush();
    expect(t.fetches()).toBe(2);
    expect(t.session.current.port).toBe("8200");
    expect(t.logger.has("[StartupModal] Port changed, refreshing QR...")).toBe(true);

    t.session.close();
    t.host.deliver("remote_port_changed", 8300);
    await flush();
    expect(t.fetches()).toBe(2);
  });

  it("no QR until the server has bound: the bind's announcement brings the image", async () => {
    let bound = false;
    const t = open((cmd) => (cmd === "connection_get_qr" ? record(8123, bound ? "data:image/png;base64,QR" : "") : null));
    await flush();
    // Before the bind the record's port is only the one the server would try: none is shown.
    expect([t.session.current.qrDataUrl, t.session.current.port]).toEqual(["", ""]);
    bound = true;
    t.host.deliver("remote_port_changed", 8123);
    await flush();
    expect([t.fetches(), t.session.current.qrDataUrl, t.session.current.port]).toEqual([2, "data:image/png;base64,QR", "8123"]);
  });

  it("regeneration: a second press while one runs is ignored; a skipped restart still refetches; a failure keeps the values", async () => {
    let release: (v: unknown) => void = () => {};
    let restart: () => unknown = () => new Promise((r) => (release = r));
    let port = 8123;
    const t = open((cmd) => (cmd === "remote_restart" ? restart() : cmd === "connection_get_qr" ? record(port) : null));
    await flush();
    const first = t.session.regenerate();
    await t.session.regenerate();
    expect(t.logger.has("[StartupModal] Regenerate ignored — a regeneration is already in progress.")).toBe(true);
    expect(t.session.current.regenerating).toBe(true);
    port = 8444;
    release({ port: 8444, skipped: true });
    await first;
    expect(t.session.current).toMatchObject({ port: "8444", regenerating: false });
    expect(t.host.calls.filter((c) => c.cmd === "remote_restart").length).toBe(1);

    restart = () => Promise.reject(new Error("bind failed"));
    await t.session.regenerate();
    expect(t.logger.has("[StartupModal] Failed to regenerate port:")).toBe(true);
    expect(t.session.current).toMatchObject({ port: "8444", pin: "4821", regenerating: false });
  });

  it("the app and web addresses", () => {
    expect(appConnectUrl("10.0.0.2", "8123", "srv-9", "Kirche Süd")).toBe("kivo://connect?ip=10.0.0.2&port=8123&id=srv-9&name=Kirche%20S%C3%BCd&v=4.0.0");
    expect(webRemoteUrl("10.0.0.2", "8123", "4821")).toBe("http://10.0.0.2:8123/remote/?pin=4821");
  });
});

describe("speaker messages", () => {
  it("unread counts only while closed; blank messages and replies go nowhere; a reply reaches the phones as the operator's", () => {
    const store = new SpeakerMessages();
    const sent: [string, unknown][] = [];
    const detach = store.attach((channel, payload) => void sent.push([channel, payload]));
    expect(store.add({ text: "  Two minutes  ", id: "m1", timestamp: 5 })).toMatchObject({ id: "m1", text: "Two minutes", fromMe: false, timestamp: 5 });
    expect(store.add({ text: "   " })).toBeNull();
    expect(store.getView().unread).toBe(1);
    store.toggleOpen();
    expect(store.getView()).toMatchObject({ open: true, unread: 0 });
    store.add({ text: "Wrap up" });
    expect(store.getView().unread).toBe(0);

    expect(store.sendReply("  \n ")).toBeNull();
    const reply = store.sendReply(" On it ")!;
    expect(sent).toEqual([["remote_message_reply", { id: reply.id, text: "On it", sender: "operator", timestamp: reply.timestamp }]]);
    expect(store.getView().messages.map((m) => [m.text, m.fromMe])).toEqual([["Two minutes", false], ["Wrap up", false], ["On it", true]]);
    detach();
    store.sendReply("after");
    expect(sent).toHaveLength(1);
  });
});

describe("network settings", () => {
  it("Broadcast restarts the phone server and tells the outcome only by its toast", async () => {
    const host = new FakeHost();
    const bridge = createIpcRenderer(host);
    const told: string[] = [];
    const notify = { success: (m: string) => void told.push(`ok ${m}`), error: (m: string) => void told.push(`fail ${m}`) };
    host.reply = (cmd) => (cmd === "remote_restart" ? { port: 8123 } : null);
    expect(await broadcastAgain(bridge, notify)).toBe(true);
    host.reply = () => {
      throw new Error("bind failed");
    };
    expect(await broadcastAgain(bridge, notify)).toBe(false);
    expect(told).toEqual(["ok Broadcast beacon started on local subnet", "fail Failed to start broadcast beacon"]);
    expect(host.calls.map((c) => c.cmd)).toEqual(["remote_restart", "remote_restart"]);
  });
});

describe("Network category", () => {
  it.each([
    ["the server's address and bound port", { ip: "10.1.2.3", port: 8123, qrDataUrl: "data:image/png;base64,AA" }, "10.1.2.3:8123", "found"],
    ["an address before the server bound", { ip: "10.1.2.3", port: 8123, qrDataUrl: "" }, "10.1.2.3", "found"],
    ["no address known", { ip: "0.0.0.0", port: 0, qrDataUrl: "" }, "Not available", "none"],
    ["a failed call", new Error("no record"), "Not available", "none"],
  ])("shows %s as this computer, and the stored address only as the override", async (_what, reply, text, state) => {
    const host = new FakeHost();
    host.reply = (cmd) => {
      if (cmd !== "connection_get_qr") return null;
      if (reply instanceof Error) throw reply;
      return reply;
    };
    const view = render(createElement(NetworkCategory, {
      appSettings: { ipAddress: "", port: "8123" } as never, setAppSettings: () => {}, bridge: createIpcRenderer(host),
      notify: { success: () => {}, error: () => {} },
    }));
    await act(async () => flush());
    const shown = view.container.querySelector(".kivo-network-detected") as HTMLElement;
    expect([shown.textContent, shown.dataset.state]).toEqual([text, state]);
    const override = view.getByPlaceholderText("None — the address above is used") as HTMLInputElement;
    expect(override.value).toBe("");
    expect(view.container.textContent).not.toContain("192.168.0.102");
    view.unmount();
  });
});

describe("Info & Logs panel", () => {
  it("status words, unknown values, the idle picture, and the newest 50 entries with their type colours", () => {
    const { model } = consoleContext();
    const panel = (status: string, ip = "", port = "") =>
      render(createElement(RemoteStatusPanel, { connectionStatus: status, ipAddress: ip, port, liveEvents: model.getSnapshot().liveEvents }));
    for (const [status, word] of [["connected", "Connected"], ["waiting", "Waiting"], ["disconnected", "Disconnected"], ["broken", "Disconnected"]]) {
      const view = panel(status);
      expect(view.container.querySelector(".kivo-remote-status-text")?.textContent).toBe(word);
      view.unmount();
    }
    let view = panel("waiting");
    expect([view.container.querySelector(".kivo-remote-ip")?.textContent, view.getByText("System Idle") && view.getByText("Awaiting user interaction") ? "idle" : ""]).toEqual(["not available", "idle"]);
    view.unmount();

    const kinds = ["bible", "song", "media", "voice", "system", "other"];
    for (let i = 0; i < 51; i++) model.logLiveEvent(`Action ${i}`, `detail ${i}`, kinds[i % kinds.length]);
    view = panel("connected", "10.0.0.5", "8123");
    const rows = [...view.container.querySelectorAll(".kivo-live-events li")];
    expect(rows).toHaveLength(50);
    expect(rows[0].querySelector("strong")?.textContent).toBe("Action 50");
    expect(rows[49].querySelector("strong")?.textContent).toBe("Action 1");
    expect(view.container.querySelector(".kivo-activity-count")?.textContent).toBe("50");
    const bar = (type: string) => (view.container.querySelector(`li[data-type='${type}'] .kivo-activity-bar`) as HTMLElement).style.background;
    expect(new Set(kinds.map(bar)).size).toBe(kinds.length);
  });
});
