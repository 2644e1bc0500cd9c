import { act, cleanup, render, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Generous waits: the suite runs beside the whole build's tests.
const slow = { timeout: 10000 };
import { defaultAppSettings } from "../settings/defaults";
import { createLiveModel } from "../live/model";
import { createMemoryServices } from "../live/test/services";
import { makeServices } from "../live/test/fixture";
import { WORKSPACE_KEY } from "../live/persistence";
import { ConsoleRoot, type ConsoleSettings } from "./ConsoleRoot";
import { isDevToolsKey } from "./ConsoleRoot";
import { panelLimits, resolveTabOrder } from "./tabs";
import { quietBridge } from "./test/quietBridge";

/** Records what the page asks of the core, in order; answers from a table. */
function recordingBridge(answers: Record<string, unknown> = {}) {
  const calls: string[] = [];
  const bridge = quietBridge(
    async <R,>(command: string, args: Record<string, unknown>) => {
      calls.push(`invoke ${command}${Object.keys(args).length ? " " + JSON.stringify(args) : ""}`);
      const a = answers[command];
      if (a instanceof Error) throw a;
      return (a ?? null) as R;
    },
    (event: string) => void calls.push(`send ${event}`),
  );
  return { bridge, calls };
}

function memorySettings(app: object | null, opts: { failFirst?: boolean } = {}) {
  const saved: string[] = [];
  let reads = 0;
  const s: ConsoleSettings = {
    getAppSettings: async () => {
      reads++;
      if (opts.failFirst && reads === 1) throw new Error("database locked");
      return app ? ({ ...defaultAppSettings(), ...app } as never) : null;
    },
    getProjectorSettings: async () => null,
    getActiveBackground: async () => null,
    saveAppSettings: async () => void saved.push("app"),
    saveProjectorSettings: async () => void saved.push("style"),
    saveActiveBackground: async () => void saved.push("background"),
    isTourCompleted: async () => true,
    setTourCompleted: async () => {},
  };
  return { s, saved };
}

let logs: string[];
beforeEach(() => {
  logs = [];
  window.localStorage.clear();
  for (const level of ["log", "warn", "error", "info"] as const) {
    vi.spyOn(console, level).mockImplementation((...a: unknown[]) => void logs.push(a.map(String).join(" ")));
  }
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const readies = (calls: string[]) => calls.filter((c) => c === "send ready").length;

describe("console root", () => {
  it("emits one ready after the settings load and the port sync, then reaches the shell", async () => {
    const { bridge, calls } = recordingBridge({ "remote_get_info": { port: 5005 } });
    const { s, saved } = memorySettings({ port: "3000" });
    const view = render(
      <StrictMode>
        <ConsoleRoot deps={{ bridge, settings: s, splashMs: 0, holdMs: 0 }} />
      </StrictMode>,
    );
    await waitFor(() => expect(readies(calls)).toBe(1), slow);
    const sync = calls.indexOf('invoke settings_set {"key":"port","value":"5005"}');
    expect(sync).toBeGreaterThanOrEqual(0);
    expect(sync).toBeLessThan(calls.indexOf("send ready"));
    expect(logs.some((l) => l.includes("[App] Startup port sync: saved 3000 → adopting live server port 5005 (no restart)."))).toBe(true);
    await waitFor(() => expect(view.container.querySelector("#kivo-bottom-status-bar")).not.toBeNull(), slow);
    expect(view.container.querySelector(".kivo-appbar")?.textContent).toContain("AUDIENCE");
    expect(readies(calls)).toBe(1);
    // Only the loaded values are in the state: nothing was written back.
    expect(saved).toEqual([]);
  });

  it("a failing first read logs one warning and still emits ready; nothing is saved", async () => {
    const { bridge, calls } = recordingBridge();
    const { s, saved } = memorySettings({}, { failFirst: true });
    render(<ConsoleRoot deps={{ bridge, settings: s, splashMs: 10_000 }} />);
    await waitFor(() => expect(readies(calls)).toBe(1), slow);
    expect(logs.filter((l) => l.includes("[App] Load settings failed - continuing with defaults"))).toHaveLength(1);
    await act(async () => { await new Promise((r) => setTimeout(r, 50)); });
    expect(saved).toEqual([]);
  });

  it("a phone server that does not answer skips the port sync alone: the settings stay loaded", async () => {
    const { bridge, calls } = recordingBridge({ "remote_get_info": new Error("Command remote_get_info not found") });
    const { s } = memorySettings({ port: "3000", selectedBibleVersion: "WEB" });
    const model = createLiveModel(createMemoryServices());
    render(<ConsoleRoot deps={{ bridge, settings: s, model, splashMs: 10_000 }} />);
    await waitFor(() => expect(readies(calls)).toBe(1), slow);
    expect(logs.filter((l) => l.includes("Load settings failed"))).toEqual([]);
    expect(logs.filter((l) => l.includes("[App] Startup port sync skipped: the phone server did not answer:"))).toHaveLength(1);
    expect(logs.some((l) => l.includes("[App] Core settings initialized successfully"))).toBe(true);
    expect(model.getSnapshot().appSettings.selectedBibleVersion).toBe("WEB");
    expect(calls.some((c) => c.startsWith("invoke settings_set"))).toBe(false);
  });

  it("an output page loads its settings but never emits ready, starts no NDI and leaves the port alone", async () => {
    const { bridge, calls } = recordingBridge({ "remote_get_info": { port: 5005 } });
    const { s } = memorySettings({ ndiEnabled: true });
    const view = render(<ConsoleRoot deps={{ bridge, settings: s, hash: "#projection?type=stage" }} />);
    await waitFor(() => expect(view.container.querySelector('.kivo-output-page[data-settings="loaded"]')).not.toBeNull(), slow);
    await act(async () => { await new Promise((r) => setTimeout(r, 50)); });
    expect(readies(calls)).toBe(0);
    expect(calls.some((c) => c.startsWith("invoke ndi_start_all"))).toBe(false);
    expect(calls.some((c) => c.startsWith("invoke remote_get_info") || c.startsWith("invoke settings_set"))).toBe(false);
    expect(view.container.querySelector(".kivo-output-page")?.getAttribute("data-output-type")).toBe("stage");
  });
});

describe("the preview after a restart", () => {
  // The workspace of the last session names a verse on the Bible tab; the console loads its
  // settings its own way, and the preview shows that verse, also after the operator picks it
  // again and sends it live.
  it("shows the restored item, not a lasting \"Loading preview...\"", async () => {
    const services = makeServices();
    const ws = { activeTab: "bible", selectedContextId: "Genesis|1", currentSlide: 1, currentItem: "KJV:Genesis:1:1", bibleViewMode: "verse", timestamp: Date.now() };
    services.storage.setItem(WORKSPACE_KEY, JSON.stringify(ws));
    const model = createLiveModel(services);
    const { bridge } = recordingBridge();
    const { s } = memorySettings({});
    const view = render(<ConsoleRoot deps={{ bridge, settings: s, model, splashMs: 0, holdMs: 0 }} />);
    const panel = () => view.container.querySelector(".kivo-preview-panel");
    await waitFor(() => expect(panel()?.getAttribute("data-case")).toBe("bible"), slow);
    expect(panel()?.textContent).toContain("In the beginning God created");
    await act(async () => {
      model.selectTab("bible");
      await model.selectPreviewItem("KJV:Genesis:1:1", 1);
      await model.goLive();
      await model.idle();
    });
    expect(model.getSnapshot().resolvedContent).toMatchObject({ type: "bible", verse: { id: "KJV:Genesis:1:1" } });
    expect(panel()?.getAttribute("data-case")).toBe("bible");
  });
});

describe("console rules", () => {
  it.each([
    [["songs", "nope", "songs", "bible"], null, ["songs", "bible", "bookmarks", "notes", "media", "media_player", "powerpoint", "games", "overlays", "browser"]],
    [[], '["browser"]', ["browser", "bookmarks", "bible", "notes", "media", "media_player", "powerpoint", "songs", "games", "overlays"]],
    [[], "not json", ["bookmarks", "bible", "notes", "media", "media_player", "powerpoint", "songs", "games", "overlays", "browser"]],
  ])("tab order %j / %s", (fromSettings, stored, expected) => {
    const storage = { getItem: () => stored };
    expect(resolveTabOrder(fromSettings, storage, "k")).toEqual(expected);
  });

  it("limits panels at a 1000 px width", () => {
    expect(panelLimits(1000)).toEqual({ left: { min: 180, max: 240 }, sub: { min: 140, max: 200 }, right: { min: 160, max: 200 } });
  });

  it.each([
    [{ key: "F12" }, true],
    [{ key: "i", ctrlKey: true, shiftKey: true }, true],
    [{ key: "J", metaKey: true, altKey: true }, true],
    [{ key: "i", ctrlKey: true }, false],
    [{ key: "c", ctrlKey: true }, false],
  ])("developer key %j → %s", (e, expected) => {
    expect(isDevToolsKey({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...e })).toBe(expected);
  });
});
