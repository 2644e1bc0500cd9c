import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { defaultAppSettings, defaultProjectorStyle } from "./defaults";
import { ndiStatusLine, newNdiOutput, sourceAddress } from "./NdiCategory";
import { SettingsDialog, type SettingsDialogProps } from "./SettingsDialog";
import { fakeBridge } from "../bridge/fakeHost";
import type { AppSettings } from "./types";

// A page bridge that records calls, answers `ndi_available` and `ndi_get_sources`,
// fails `ndi_start_all` with `startError`, and lets the test fire events.
function installBridge(opts: { available?: boolean | Error; startError?: string; sources?: unknown[]; holdSources?: boolean } = {}) {
  const { host, bridge } = fakeBridge((cmd: string) => {
    if (cmd === "ndi_available") {
      if (opts.available instanceof Error) throw opts.available;
      return opts.available ?? true;
    }
    if (cmd === "ndi_get_sources") return opts.holdSources ? new Promise(() => {}) : (opts.sources ?? []);
    if (cmd === "ndi_start_all" && opts.startError) throw opts.startError;
    if (cmd === "display_get_all") return [];
    return null;
  });
  (window as any).ipcRenderer = bridge;
  const calls = {
    get list(): [string, unknown][] {
      return host.calls.map((c) => [c.cmd, c.args]);
    },
  };
  const fire = (event: string, payload: unknown) => act(() => host.deliver(event, payload));
  const listening = (event: string) => host.listenerCount(event);
  return { calls, fire, listening };
}

function props(app: Partial<AppSettings> = {}, over: Partial<SettingsDialogProps> = {}): SettingsDialogProps {
  return {
    open: true,
    onClose: vi.fn(),
    appSettings: { ...defaultAppSettings(), ...app },
    onUpdateSettings: vi.fn(),
    activeThemeId: "github-dark",
    onThemeChange: vi.fn(),
    styleSettings: defaultProjectorStyle(),
    onUpdateStyleSettings: vi.fn(),
    ...over,
  };
}

async function openNdi(p: SettingsDialogProps) {
  const view = render(<SettingsDialog {...p} />);
  fireEvent.click(screen.getByRole("button", { name: /Broadcast \(NDI\)/ }));
  await act(async () => {});
  return view;
}

async function save() {
  vi.useFakeTimers();
  fireEvent.click(screen.getByText("Save Changes"));
  await act(async () => {
    await vi.advanceTimersByTimeAsync(450);
  });
  vi.useRealTimers();
}

const named = (calls: { list: [string, unknown][] }, c: string) => calls.list.filter(([n]) => n === c);

test.each([
  [{ address: "10.0.0.5", host: "h.local", port: 5961 }, "10.0.0.5:5961"],
  [{ address: "10.0.0.5", host: "h.local", port: 0 }, "10.0.0.5"],
  [{ address: null, host: "h.local", port: 7 }, "h.local:7"],
  [{ address: null, host: "", port: 7 }, "Address unavailable"],
])("source address %o", (s, want) => expect(sourceAddress(s)).toBe(want));

test("status line texts", () => {
  const outs = defaultAppSettings().ndiOutputs;
  const on = (n: number) => outs.map((o, i) => ({ ...o, enabled: i < n }));
  expect(ndiStatusLine("missing", on(2))).toEqual(["NDI runtime not installed — install the free NDI Tools/Runtime to broadcast", true]);
  expect(ndiStatusLine("available", on(0))).toEqual(["No output enabled — switch one on to broadcast", true]);
  expect(ndiStatusLine("available", on(1))).toEqual(["1 ACTIVE VIDEO CHANNEL • RUNTIME DETECTED", false]);
  expect(ndiStatusLine("unknown", on(3))).toEqual(["3 ACTIVE VIDEO CHANNELS • RUNTIME DETECTED", false]);
  expect(newNdiOutput(outs, 42)).toEqual({ id: "ndi-42", name: "Output 4", enabled: true, type: "main", resolution: "1920x1080" });
});

describe("Broadcast (NDI) category", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => {
    cleanup();
    delete (window as any).ipcRenderer;
  });

  test("discovery runs while the dialog is open; events replace the list; Connect picks a source", async () => {
    const b = installBridge();
    const view = await openNdi(props());
    expect(named(b.calls, "ndi_discovery_start")).toHaveLength(1);
    // The list found so far is asked for, so the card does not wait on an announcement it missed.
    expect(named(b.calls, "ndi_get_sources")).toHaveLength(1);
    expect(screen.getByText("No active network sources discovered yet.")).toBeTruthy();
    b.fire("ndi_sources_updated", [{ name: "CAM (One)", host: "cam.local", port: 5961, address: null, type: "unknown", provider: "generic" }]);
    expect(screen.getByText("cam.local:5961")).toBeTruthy();
    fireEvent.click(screen.getByText("Connect"));
    expect(screen.getByText("Connected")).toBeTruthy();
    expect(screen.getByText("Reset Connection")).toBeTruthy();
    b.fire("ndi_sources_updated", []);
    expect(screen.getByText("No active network sources discovered yet.")).toBeTruthy();
    view.rerender(<SettingsDialog {...props({}, { open: false })} />);
    expect(named(b.calls, "ndi_discovery_stop")).toHaveLength(1);
    expect(b.listening("ndi_sources_updated")).toBe(0);
    view.rerender(<SettingsDialog {...props()} />);
    expect(named(b.calls, "ndi_discovery_start")).toHaveLength(2);
  });

  test.each([
    ["the runtime is missing, NDI off", false, false],
    ["the call fails, NDI on", new Error("no command"), true],
  ])("a runtime the core lacks says so, whatever the switch: %s", async (_what, available, enabled) => {
    installBridge({ available: available as boolean | Error });
    await openNdi(props({ ndiEnabled: enabled }));
    const notice = document.querySelector('[data-ndi-runtime="missing"]');
    expect(notice?.textContent).toMatch(/^NDI runtime not installed/);
    expect(screen.queryByText("Scanning the local subnet for NDI® sources…")).toBeNull();
  });

  // [runtime, NDI on, the controls that stand disabled]
  test.each([
    ["present", false, []],
    ["present", true, []],
    ["missing", false, ["Scan Network", "ON", "OFF", "Activate NDI® Out Engine"]],
    ["missing", true, ["Scan Network", "ON"]],
  ] as const)("runtime %s, NDI on %s: disabled %j, each with the reason", async (runtime, enabled, disabled) => {
    installBridge({ available: runtime === "present" });
    await openNdi(props({ ndiEnabled: enabled }));
    const card = document.querySelector('[data-ndi-card="outputs"]')!.parentElement!;
    const controls = ["Scan Network", "ON", "OFF", "Activate NDI® Out Engine"]
      .map((text) => [...card.querySelectorAll("button")].find((b) => b.textContent === text))
      .filter((b): b is HTMLButtonElement => !!b);
    expect(controls.filter((b) => b.disabled).map((b) => b.textContent)).toEqual(disabled);
    const reason = document.getElementById("kivo-ndi-runtime-missing")?.textContent;
    for (const b of controls.filter((x) => x.disabled)) {
      expect(b.title).toBe(reason);
      expect(b.getAttribute("aria-describedby")).toBe("kivo-ndi-runtime-missing");
    }
    if (runtime === "missing") expect(reason).toBe("NDI runtime not installed — install the free NDI Tools/Runtime to broadcast");
    // The one way left with NDI on is off.
    if (enabled && runtime === "missing") {
      fireEvent.click(controls.find((b) => b.textContent === "OFF")!);
      expect(screen.getByText("Broadcasting engine is currently offline.")).toBeTruthy();
    }
  });

  test("while the first list is still being asked for, the card says it is scanning", async () => {
    const b = installBridge({ holdSources: true });
    await openNdi(props());
    expect(screen.getByText("Scanning the local subnet for NDI® sources…")).toBeTruthy();
    b.fire("ndi_sources_updated", []);
    expect(screen.getByText("No active network sources discovered yet.")).toBeTruthy();
  });

  test("save with NDI on starts the outputs; a refused start keeps the dialog open with the error", async () => {
    const err = "No NDI output is enabled. Switch on at least one output before starting the broadcast.";
    const b = installBridge({ startError: err });
    const p = props();
    await openNdi(p);
    fireEvent.click(screen.getByText("Activate NDI® Out Engine"));
    await save();
    expect(named(b.calls, "ndi_start_all")[0][1]).toEqual({ outputs: defaultAppSettings().ndiOutputs, streamName: "Kivo Output" });
    expect(screen.getByText("NDI did not start")).toBeTruthy();
    expect(screen.getByText(err)).toBeTruthy();
    expect(p.onUpdateSettings).toHaveBeenCalledTimes(1);
    expect(p.onClose).not.toHaveBeenCalled();
  });

  test("added channel, edits and a save that leaves NDI untouched", async () => {
    const b = installBridge();
    const p = props({ ndiEnabled: true });
    await openNdi(p);
    // Nothing of NDI changed: a save does not restart the streams, and sends no stop.
    await save();
    expect(named(b.calls, "ndi_start_all")).toHaveLength(0);
    expect(named(b.calls, "ndi_stop_all")).toHaveLength(0);
    expect(p.onClose).toHaveBeenCalled();
    cleanup();

    const q = props({ ndiEnabled: true });
    await openNdi(q);
    fireEvent.click(screen.getByText("Add Output Channel"));
    expect(screen.getByText("CH 4")).toBeTruthy();
    expect((screen.getByLabelText("Name of channel 4") as HTMLInputElement).value).toBe("Output 4");
    expect(screen.getByText("1 ACTIVE VIDEO CHANNEL • RUNTIME DETECTED")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("KIVO-CORE..."), { target: { value: "" } });
    await save();
    const { outputs: outs, streamName: name } = named(b.calls, "ndi_start_all")[0][1] as { outputs: any[]; streamName: string };
    expect(outs.map((o) => o.name)).toEqual(["Kivo Main", "Kivo Lower Third", "Kivo Stage", "Output 4"]);
    expect(name).toBe("");
  });

  test("save with NDI off stops the outputs", async () => {
    const b = installBridge();
    await openNdi(props());
    await save();
    expect(named(b.calls, "ndi_stop_all")).toHaveLength(1);
  });
});
