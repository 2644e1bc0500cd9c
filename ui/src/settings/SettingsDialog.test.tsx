import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { resolveCategoryOrder, SETTINGS_CATEGORIES } from "./categories";
import { defaultAppSettings, defaultProjectorStyle } from "./defaults";
import { SettingsDialog, type SettingsDialogProps } from "./SettingsDialog";
import { fakeBridge } from "../bridge/fakeHost";

const ALL = SETTINGS_CATEGORIES.map((c) => c.id);

test.each([
  ["no saved order", null, ALL],
  ["not a list", { a: 1 }, ALL],
  ["a list lacking some", ["shortcuts", "display"], ["shortcuts", "display", ...ALL.filter((id) => id !== "shortcuts" && id !== "display")]],
  ["an id that no longer exists", ["gone", "ndi"], ["ndi", ...ALL.filter((id) => id !== "ndi")]],
])("category order: %s", (_n, saved, expected) => expect(resolveCategoryOrder(saved)).toEqual(expected));

// A bridge on the page whose NDI start can be made to fail, and whose monitor query answers
// `monitors` (an Error rejects, as a core without the command does).
function installBridge(ndiError?: string, monitors: unknown = []) {
  const { host, bridge } = fakeBridge((cmd: string) => {
    if (cmd === "ndi_start_all" && ndiError) throw ndiError;
    if (cmd === "display_get_all") {
      if (monitors instanceof Error) throw monitors.message;
      return monitors;
    }
    return null;
  });
  (window as any).ipcRenderer = bridge;
  return {
    some: (f: (c: [string, unknown]) => boolean) => host.calls.some((c) => f([c.cmd, c.args])),
    find: (f: (c: [string, unknown]) => boolean) => host.calls.map((c): [string, unknown] => [c.cmd, c.args]).find(f),
  };
}

function props(over: Partial<SettingsDialogProps> = {}): SettingsDialogProps {
  return {
    open: true,
    onClose: vi.fn(),
    appSettings: { ...defaultAppSettings(), defaultBgImage: "img.png" },
    onUpdateSettings: vi.fn(),
    activeThemeId: "github-dark",
    onThemeChange: vi.fn(),
    styleSettings: { ...defaultProjectorStyle(), fontSize: 99 },
    onUpdateStyleSettings: vi.fn(),
    onBackgroundImageChange: vi.fn(),
    onBackgroundVideoChange: vi.fn(),
    ...over,
  };
}

async function save() {
  vi.useFakeTimers();
  fireEvent.click(screen.getByText("Save Changes"));
  expect(screen.getByText("Saving Changes...")).toBeTruthy();
  await act(async () => {
    await vi.advanceTimersByTimeAsync(450);
  });
  vi.useRealTimers();
}

describe("SettingsDialog", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => {
    cleanup();
    delete (window as any).ipcRenderer;
  });

  test("Save reports the style with the dialog's lower third, the settings and the theme, and no unchanged background", async () => {
    const calls = installBridge();
    const p = props();
    render(<SettingsDialog {...p} />);
    fireEvent.click(screen.getByRole("button", { name: /Kivo Amber/ }));
    expect(document.documentElement.getAttribute("data-theme")).toBe("kivo-amber");
    expect(p.onThemeChange).not.toHaveBeenCalled();
    await save();
    const style = (p.onUpdateStyleSettings as any).mock.calls[0][0];
    expect(style.fontSize).toBe(99);
    expect(style.lowerThird.modes.lyric.fontSize).toBe(42);
    expect((p.onUpdateSettings as any).mock.calls[0][0].theme).toBe("kivo-amber");
    expect(p.onThemeChange).toHaveBeenCalledWith("kivo-amber");
    expect(p.onBackgroundImageChange).not.toHaveBeenCalled();
    expect(p.onBackgroundVideoChange).not.toHaveBeenCalled();
    expect(calls.some(([c]) => c === "ndi_stop_all")).toBe(true);
    expect(p.onClose).toHaveBeenCalled();
  });

  test("a failing NDI start keeps the dialog open on Broadcast after reporting the settings", async () => {
    const calls = installBridge("no NDI runtime");
    const p = props({ appSettings: { ...defaultAppSettings() } });
    render(<SettingsDialog {...p} />);
    fireEvent.click(screen.getByRole("button", { name: /Broadcast \(NDI\)/ }));
    fireEvent.click(screen.getByText("Activate NDI® Out Engine"));
    await save();
    expect(calls.find(([c]) => c === "ndi_start_all")![1]).toEqual({ outputs: defaultAppSettings().ndiOutputs, streamName: "Kivo Output" });
    expect(p.onUpdateSettings).toHaveBeenCalledTimes(1);
    expect(p.onThemeChange).not.toHaveBeenCalled();
    expect(p.onClose).not.toHaveBeenCalled();
    expect(document.querySelector("[data-category-panel]")!.getAttribute("data-category-panel")).toBe("ndi");
  });

  test("Flush clears the image and Save reports it; Cancel after a preview restores the opening theme", async () => {
    installBridge();
    const p = props();
    render(<SettingsDialog {...p} />);
    fireEvent.click(screen.getByRole("button", { name: /General/ }));
    fireEvent.click(screen.getAllByText("Flush")[0]);
    await save();
    expect(p.onBackgroundImageChange).toHaveBeenCalledWith("");
    cleanup();

    const q = props();
    render(<SettingsDialog {...q} />);
    fireEvent.change(screen.getByLabelText("Application Color Theme"), { target: { value: "monokai" } });
    expect(document.documentElement.getAttribute("data-theme")).toBe("monokai");
    fireEvent.click(screen.getByText("Cancel"));
    expect(document.documentElement.getAttribute("data-theme")).toBe("github-dark");
    expect(q.onThemeChange).toHaveBeenCalledWith("github-dark");
    expect(q.onUpdateSettings).not.toHaveBeenCalled();
    expect(q.onClose).toHaveBeenCalled();
  });

  test.each([
    ["a core that cannot list monitors", new Error("Command display_get_all not found"), "Monitor list not available yet", []],
    ["an empty list", [], "No monitors reported", []],
    ["one monitor", [{ id: "monitor-1", label: "Built-in", isPrimary: true }], null, ["Built-in (Primary)"]],
  ])("Display shows only real monitors: %s", async (_n, monitors, notice, options) => {
    installBridge(undefined, monitors);
    localStorage.setItem("kivo_settings_category_order", JSON.stringify(["display"]));
    render(<SettingsDialog {...props({ appSettings: { ...defaultAppSettings(), selectedMonitor: "monitor-1" } })} />);
    fireEvent.click(screen.getByText("Display"));
    await act(async () => {});
    const panel = document.querySelector("[data-category-panel='display']")!;
    const select = screen.getByLabelText("Output Stage Display") as HTMLSelectElement;
    const shown = [...select.options].map((o) => o.textContent);
    if (notice) {
      expect(select.disabled).toBe(true);
      expect(shown).toEqual([notice]);
      expect(panel.querySelectorAll("[data-display]")).toHaveLength(0);
    } else {
      expect(shown).toEqual(options);
      expect([...panel.querySelectorAll("[data-display]")].map((d) => [d.textContent, d.getAttribute("data-lit")])).toEqual([["Display 1", "true"]]);
    }
    expect(panel.textContent).not.toMatch(/Monitor 2|Extended|Display 2/);
  });
});
