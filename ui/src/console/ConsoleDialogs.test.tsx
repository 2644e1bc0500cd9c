import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmProvider } from "../core/ConfirmProvider";
import { createLiveModel } from "../live/model";
import { createMemoryServices, MemoryLogger, type MemoryPublisher } from "../live/test/services";
import { defaultAppSettings, defaultProjectorStyle } from "../settings/defaults";
import { THEMES } from "../settings/themes";
import { ConsoleDialogs, dialogActions } from "./ConsoleDialogs";
import { ConsoleStore } from "./consoleState";
import { checkForUpdates, installUpdate, updateEventHandlers } from "./updates";
import { createIpcRenderer } from "../bridge";
import { FakeHost, fakeBridge } from "../bridge/fakeHost";

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete (window as { simulateUpdate?: unknown }).simulateUpdate;
});

function setup(onInstallUpdate?: () => void) {
  const services = createMemoryServices();
  const model = createLiveModel(services);
  model.setSettings({ appSettings: { ...defaultAppSettings(), ipAddress: "192.168.1.20", port: "8765" }, projectorStyle: defaultProjectorStyle() });
  const store = new ConsoleStore();
  const publisher = services.publisher as MemoryPublisher;
  render(
    <ConfirmProvider>
      <ConsoleDialogs model={model} store={store} onTourCompleted={() => {}} onInstallUpdate={onInstallUpdate} />
    </ConfirmProvider>,
  );
  const open = (patch: Partial<ReturnType<ConsoleStore["getState"]>["dialogs"]>) =>
    act(() => store.set((s) => ({ dialogs: { ...s.dialogs, ...patch } })));
  return { model, store, publisher, open };
}

describe("settings dialog wiring", () => {
  it("a theme saved in the settings dialog becomes the theme id and the app settings' theme, and is published", async () => {
    const { model, store, publisher, open } = setup();
    open({ settings: true });
    const theme = THEMES.find((t) => t.id !== "default-dark")!.id;
    fireEvent.change(screen.getByLabelText("Application Color Theme"), { target: { value: theme } });
    fireEvent.click(screen.getByText("Save Changes"));
    await waitFor(() => expect(store.getState().dialogs.settings).toBe(false), { timeout: 5000 });
    expect(model.getSnapshot().themeId).toBe(theme);
    expect(model.getSnapshot().appSettings.theme).toBe(theme);
    expect(publisher.last?.theme).toBe(theme);
    // The style went through as well and was published with it.
    expect(publisher.last?.styleSettings).toEqual(expect.objectContaining({ fontSize: defaultProjectorStyle().fontSize }));
  });

  it("its actions open the neighbouring dialogs; projector settings replace it, a game goes live and closes it", async () => {
    const { model, store, open } = setup();
    open({ settings: true });
    fireEvent.click(screen.getByText("Display"));
    fireEvent.click(screen.getByText("Output Settings"));
    expect(store.getState().dialogs.output).toBe(true);
    act(() => store.setDialog("output", false));
    fireEvent.click(screen.getByText("Style Settings"));
    expect(store.getState().dialogs.style).toEqual({ open: true, section: null, subTab: "settings" });
    act(() => store.closeStyle());
    fireEvent.click(screen.getByText("Projector Settings"));
    expect(store.getState().dialogs.projector).toBe(true);
    expect(store.getState().dialogs.settings).toBe(false);

    act(() => store.setDialog("projector", false));
    open({ settings: true });
    fireEvent.click(screen.getByText("General"));
    fireEvent.click(document.querySelector("[data-game='game:bible-trivia']")!);
    await act(() => model.idle());
    expect(model.getSnapshot()).toEqual(expect.objectContaining({ liveTab: "games", liveItem: "game:bible-trivia", activeTab: "games" }));
    expect(store.getState().dialogs.settings).toBe(false);
  });

  it("a picked default image empties the default video and the other way round", () => {
    const { model, store } = setup();
    const a = dialogActions(model, store);
    act(() => a.defaultVideo("loop.mp4"));
    act(() => a.defaultImage("still.png"));
    expect(model.getSnapshot().appSettings).toEqual(expect.objectContaining({ defaultBgImage: "still.png", defaultBgVideo: "" }));
    act(() => a.defaultVideo("loop.mp4"));
    expect(model.getSnapshot().appSettings).toEqual(expect.objectContaining({ defaultBgImage: "", defaultBgVideo: "loop.mp4" }));
  });

  it("the shortcuts category shows the shortcut reference", () => {
    const { open } = setup();
    open({ settings: true });
    fireEvent.click(screen.getByText("Shortcuts"));
    const panel = document.querySelector("[data-category-panel='shortcuts']")!;
    expect(panel.querySelectorAll("[data-shortcut-scope]")).toHaveLength(8);
    expect(panel.textContent).toContain('a player guessing "B" must not black out the room');
    expect(panel.textContent).toContain("Ctrl / ⌘ + Shift + D");
  });
});

describe("other dialogs", () => {
  it("the theme dialog's choice is published; the style settings close back to their defaults", () => {
    const { model, store, publisher, open } = setup();
    open({ theme: true });
    const theme = THEMES[THEMES.length - 1].id;
    fireEvent.click(document.querySelector(`[data-theme-id='${theme}']`)!);
    expect(model.getSnapshot().appSettings.theme).toBe(theme);
    expect(publisher.last?.theme).toBe(theme);
    expect(store.getState().dialogs.theme).toBe(false);

    act(() => store.openBibleDownloads());
    expect(store.getState().dialogs.style).toEqual({ open: true, section: "bible", subTab: "download" });
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(store.getState().dialogs.style).toEqual({ open: false, section: null, subTab: "settings" });
  });

  it("the phone dialog shows only what the phone server told; its actions start voice mode or the Bible downloads", () => {
    const { store, open } = setup();
    const text = (c: string) => document.querySelector(`.kivo-startup-${c}`)?.textContent;
    // The stored settings hold an address, but nothing answered yet this run: no QR, no PIN.
    open({ remote: true });
    expect([text("ip"), text("port"), text("pin"), text("status")]).toEqual(["not available", "not available", "••••", "DISCONNECTED"]);
    expect(document.querySelector(".kivo-startup-qr")?.getAttribute("data-ready")).toBe("false");
    act(() => store.setPhoneServer({ ip: "10.1.2.3" }));
    expect([text("ip"), text("port")]).toEqual(["10.1.2.3", "not available"]);
    act(() => {
      store.setPhoneServer({ port: "8765" });
      store.set({ connection: "connected" });
    });
    expect([text("ip"), text("port"), text("status")]).toEqual(["10.1.2.3", "8765", "CONNECTED"]);
    fireEvent.click(screen.getByText("Try Voice control"));
    expect(store.getState().dialogs.remote).toBe(false);
    expect(store.getState().voice).toEqual(expect.objectContaining({ on: true, hubFront: true }));

    // Voice already on in the background: the action still brings the hub to the front.
    act(() => store.setVoice({ hubFront: false }));
    open({ remote: true });
    fireEvent.click(screen.getByText("Try Voice control"));
    expect(store.getState().voice.hubFront).toBe(true);

    open({ remote: true });
    fireEvent.click(screen.getByText("Download Bibles (35+ Available)"));
    expect(store.getState().dialogs.remote).toBe(false);
    expect(store.getState().dialogs.style).toEqual({ open: true, section: "bible", subTab: "download" });
  });

  it("projector settings: saving sets the style and publishes it; its open action opens the audience output", async () => {
    const { model, store, publisher, open } = setup();
    const services = model.services as ReturnType<typeof createMemoryServices>;
    open({ projector: true });
    fireEvent.change(screen.getByLabelText("Font Size"), { target: { value: "120" } });
    fireEvent.click(screen.getByText("Open Projection"));
    await act(() => model.idle());
    expect((services.outputs as unknown as { calls: string[] }).calls).toContain("open main monitor-2");
    fireEvent.click(screen.getByText("Save"));
    expect(store.getState().dialogs.projector).toBe(false);
    expect(model.getSnapshot().projectorStyle.fontSize).toBe(120);
    expect(publisher.last?.styleSettings).toEqual(expect.objectContaining({ fontSize: 120 }));
  });

  it("output settings: a role belongs to one monitor; saving puts the roles and the audience monitor in the app settings", async () => {
    (window as { ipcRenderer?: unknown }).ipcRenderer = fakeBridge((cmd: string) =>
      cmd === "display_get_all"
        ? [{ id: "monitor-1", label: "Built-in", isPrimary: true }, { id: "monitor-2", label: "HDMI", isPrimary: false }]
        : null,
    ).bridge;
    try {
      const { model, store, open } = setup();
      open({ output: true });
      const builtIn = await screen.findByLabelText("Output on Built-in (Primary)");
      expect((screen.getByLabelText("Output on HDMI") as HTMLSelectElement).value).toBe("main");
      fireEvent.change(builtIn, { target: { value: "main" } });
      expect((screen.getByLabelText("Output on HDMI") as HTMLSelectElement).value).toBe("");
      fireEvent.change(screen.getByLabelText("Output on HDMI"), { target: { value: "stage" } });
      fireEvent.click(screen.getByText("Save"));
      expect(store.getState().dialogs.output).toBe(false);
      expect(model.getSnapshot().appSettings).toEqual(
        expect.objectContaining({ monitorRoles: { "monitor-1": "main", "monitor-2": "stage" }, selectedMonitor: "monitor-1" }),
      );
    } finally {
      delete (window as { ipcRenderer?: unknown }).ipcRenderer;
    }
  });

  it("closing the LibreOffice dialog records that it was closed once", () => {
    const { store, open } = setup();
    act(() => store.set({ libreOffice: { missing: true, dismissedOnce: false } }));
    open({ libreoffice: true });
    fireEvent.click(screen.getByText("Maybe Later"));
    expect(store.getState().libreOffice).toEqual({ missing: true, dismissedOnce: true });
    expect(store.getState().dialogs.libreoffice).toBe(false);
  });

  it("the about dialog's Simulate Modal plays the update flow through the window hook, and is harmless without one", () => {
    const { store, open } = setup();
    open({ about: true });
    fireEvent.click(screen.getByText("Simulate Modal"));
    expect(store.getState().dialogs.about).toBe(false);
    const hook = vi.fn();
    (window as { simulateUpdate?: unknown }).simulateUpdate = hook;
    open({ about: true });
    fireEvent.click(screen.getByText("Simulate Modal"));
    expect(hook).toHaveBeenCalledWith("flow");
  });
});

describe("update dialog", () => {
  it("a simulation shows as one and never installs; closing the dialog ends it", () => {
    const install = vi.fn();
    const { store, open } = setup(install);
    act(() => store.setUpdates({ status: "idle" }));
    act(() => store.set({ updateSimulation: { run: 1, status: "downloaded", info: { version: "1.2.2" }, progress: { percent: 100 }, error: null } }));
    open({ update: true });
    const dialog = () => document.querySelector(".kivo-update-modal");
    expect(dialog()?.getAttribute("data-simulated")).toBe("true");
    expect(dialog()?.textContent).toContain("Simulation: nothing is downloaded or installed.");
    expect(dialog()?.querySelector(".kivo-update-target")?.textContent).toBe("v1.2.2");
    expect((screen.getByText("UPGRADE NOW") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText("UPGRADE ON EXIT"));
    expect(install).not.toHaveBeenCalled();
    expect(store.getState().updateSimulation).toBeNull();
    open({ update: true });
    expect(dialog()?.getAttribute("data-status")).toBe("idle");
    expect(dialog()?.hasAttribute("data-simulated")).toBe(false);
  });

  it("shows the store's update state, the current version and the install button once downloaded", () => {
    const install = vi.fn();
    const { store, open } = setup(install);
    act(() => store.setUpdates({ status: "downloading", info: { version: "1.3.0" }, progress: { percent: 30 } }));
    open({ update: true });
    const dialog = () => document.querySelector(".kivo-update-modal")!;
    expect(dialog().getAttribute("data-status")).toBe("downloading");
    expect(dialog().querySelector("[role='progressbar']")?.getAttribute("aria-valuenow")).toBe("30");
    expect(dialog().querySelector(".kivo-update-installed")?.textContent).toBe("v1.2.2");
    expect(screen.queryByText("UPGRADE NOW")).toBeNull();
    expect(screen.getByText("OK")).toBeTruthy();
    // Announced but not yet staged: install is shown but cannot be started.
    act(() => store.setUpdates({ status: "available" }));
    expect((screen.getByText("UPGRADE NOW") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText("UPGRADE NOW"));
    expect(install).not.toHaveBeenCalled();
    act(() => store.set({ version: "1.2.3" }));
    act(() => store.setUpdates({ status: "downloaded", progress: { percent: 100 } }));
    expect(dialog().querySelector(".kivo-update-installed")?.textContent).toBe("v1.2.3");
    fireEvent.click(screen.getByText("UPGRADE NOW"));
    expect(install).toHaveBeenCalledTimes(1);
  });

  it("drives the dialog from the core's events: a check during the download, then a failed UPGRADE NOW keeps the staged state", async () => {
    const host = new FakeHost();
    host.reply = (cmd) => {
      if (cmd === "kivo_download_update") return new Promise(() => {});
      if (cmd === "kivo_install_update") throw new Error("The installation folder is not writable");
      return null;
    };
    const bridge = createIpcRenderer(host);
    const services = createMemoryServices();
    const model = createLiveModel(services);
    const store = new ConsoleStore();
    const logger = new MemoryLogger();
    const toasts: string[] = [];
    const rec = (title: string) => void toasts.push(title);
    const ctx = { bridge, store, logger, toast: { success: rec, error: rec, info: rec } };
    const h = updateEventHandlers(ctx);
    render(
      <ConfirmProvider>
        <ConsoleDialogs model={model} store={store} onTourCompleted={() => {}} bridge={bridge} onInstallUpdate={() => void installUpdate(ctx)} />
      </ConfirmProvider>,
    );
    const dialog = () => document.querySelector(".kivo-update-modal");
    const status = () => dialog()?.querySelector(".kivo-update-line")?.textContent;
    act(() => h.kivo_update_available("1.3.0"));
    act(() => h.kivo_update_progress({ downloaded: 3, total: 10, percent: 30 }));
    expect([status(), dialog()?.querySelector(".kivo-update-percent")?.textContent]).toEqual(["DOWNLOADING UPDATE...", "30%"]);
    await act(() => checkForUpdates(ctx));
    expect([status(), dialog()?.querySelector(".kivo-update-target")?.textContent]).toEqual(["CHECKING FOR UPDATES...", "Checking…"]);
    act(() => h.kivo_update_available("1.3.0"));
    act(() => h.kivo_update_progress({ downloaded: 6, total: 10, percent: 60 }));
    expect([status(), dialog()?.querySelector(".kivo-update-percent")?.textContent]).toEqual(["DOWNLOADING UPDATE...", "60%"]);
    act(() => h.kivo_update_downloaded());
    expect(host.calls.filter((c) => c.cmd === "kivo_download_update")).toHaveLength(1);
    expect(status()).toBe("UPDATE READY TO INSTALL");
    await act(async () => {
      fireEvent.click(screen.getByText("UPGRADE NOW"));
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(host.calls.filter((c) => c.cmd === "kivo_install_update")).toHaveLength(1);
    expect(dialog()).toBeNull();
    expect(toasts).toContain("Could not apply update");
    act(() => store.setDialog("update", true));
    expect(status()).toBe("UPDATE READY TO INSTALL");
    expect((screen.getByText("UPGRADE NOW") as HTMLButtonElement).disabled).toBe(false);
  });
});
