import { describe, expect, it } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost, flush } from "../bridge/fakeHost";
import { createLiveModel } from "../live/model";
import { makeServices } from "../live/test/fixture";
import { consoleHandlers, subscribeConsoleEvents, type ConsoleEventContext } from "./events";
import { ConsoleStore } from "./consoleState";

function context() {
  const services = makeServices();
  const model = createLiveModel(services);
  const toasts: string[] = [];
  const dialogs: string[] = [];
  const state = { voice: false, connection: "waiting" };
  const rec = (kind: string) => (title: string) => void toasts.push(`${kind} ${title}`);
  const ctx: ConsoleEventContext = {
    model,
    store: new ConsoleStore(),
    logger: services.logger,
    toast: { success: rec("success"), error: rec("error"), info: rec("info"), message: rec("message") },
    setVoiceMode: (on) => void (state.voice = on ?? !state.voice),
    setConnection: (c) => void (state.connection = c),
    openDialog: (d) => void dialogs.push(d),
  };
  return { ctx, model, services, toasts, dialogs, state };
}

describe("console event handlers", () => {
  it("menu and phone events act on the state at the moment they arrive", async () => {
    const { ctx, model, services, toasts, dialogs, state } = context();
    const h = consoleHandlers(ctx);
    model.publishLiveState({ selectedContextId: "John|3" } as never);
    h["menu:open-tab"]("songs");
    expect([model.getSnapshot().activeTab, model.getSnapshot().selectedContextId]).toEqual(["songs", ""]);
    h["remote:command:toggle-blackout"]();
    h["remote:command:toggle-blackout"]({});
    h["remote:command:toggle-blackout"]({ enabled: true });
    expect(model.getSnapshot().isBlackout).toBe(true);
    h["remote:command:toggle-voice-mode"]({ enabled: true });
    h["menu:toggle-voice-mode"]();
    expect(state.voice).toBe(false);
    h["menu:open-about"]();
    h["menu:view-active-terminals"]();
    expect(dialogs).toEqual(["about", "remote"]);
    h["remote:status-changed"]({ connected: true });
    expect(state.connection).toBe("connected");
    h["remote:status-changed"]({ connected: false });
    expect(state.connection).toBe("disconnected");
    h["remote:port-changed"](5010);
    expect(model.getSnapshot().appSettings.port).toBe("5010");
    expect(services.logger.has("[App] remote:port-changed → reflecting backend port 5010 into UI (no restart).")).toBe(true);
    h["window:status-update"]({ main: true, stage: false });
    expect(model.getSnapshot().outputs).toEqual({ main: true, stage: false, lowerthird: false });
    h["kivo:new-bibles-available"]({ count: 0, total: 3 });
    h["kivo:new-bibles-available"]({ count: 1, total: 3 });
    h["kivo:new-bibles-available"]({ count: 2, total: 3 });
    expect(toasts).toEqual(["info 1 new Bible translation is available!", "info 2 new Bible translations are available!"]);
    await model.idle();
  });

  it("unsubscribing removes exactly the console's listeners", async () => {
    const host = new FakeHost();
    const bridge = createIpcRenderer(host);
    const { ctx, model } = context();
    let other = 0;
    bridge.on("menu:open-tab", () => other++);
    const off = subscribeConsoleEvents(bridge, ctx);
    await flush();
    host.deliver("menu_open_tab", "bible");
    await flush();
    expect(model.getSnapshot().activeTab).toBe("bible");
    off();
    await flush();
    host.deliver("menu_open_tab", "songs");
    await flush();
    expect(model.getSnapshot().activeTab).toBe("bible");
    expect(other).toBe(2);
  });
});
