import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../bridge";
import { FakeHost, flush } from "../bridge/fakeHost";
import { DisplayDensityProvider, useDisplayDensity } from "./DisplayDensityProvider";
import { DEFAULT_DENSITY, computeDensity, detectOs, type DisplayDensity } from "./density";

afterEach(cleanup);

describe("density thresholds", () => {
  // window W × H at zoom 1 → zoom, effective size and classes
  it.each([
    [1360, 800, 1, 1360, 800, "comfortable", "twelve", "medium"],
    [1024, 768, 0.75, 1365, 1024, "compact", "ten", "medium"],
    [600, 400, 0.5, 1200, 800, "tiny", "ten", "tiny"],
    [1920, 1080, 1, 1920, 1080, "comfortable", "large", "tall"],
    [899, 900, 0.66, 1362, 1364, "tiny", "thirteen", "tall"],
    [900, 900, 0.66, 1364, 1364, "compact", "thirteen", "tall"],
    [1179, 799, 0.87, 1355, 918, "compact", "ten", "medium"],
    [1180, 800, 0.87, 1356, 920, "comfortable", "twelve", "medium"],
    [1299, 799, 0.96, 1353, 832, "comfortable", "ten", "medium"],
    [1300, 799, 0.96, 1354, 832, "comfortable", "twelve", "medium"],
    [1379, 859, 1, 1379, 859, "comfortable", "twelve", "tall"],
    [1380, 859, 1, 1380, 859, "comfortable", "thirteen", "tall"],
    [1379, 860, 1, 1379, 860, "comfortable", "thirteen", "tall"],
    [1489, 900, 1, 1489, 900, "comfortable", "thirteen", "tall"],
    [1490, 900, 1, 1490, 900, "comfortable", "large", "tall"],
    [1600, 519, 0.65, 2462, 798, "comfortable", "large", "tiny"],
    [1600, 520, 0.65, 2462, 800, "comfortable", "large", "short"],
    [1600, 619, 0.77, 2078, 804, "comfortable", "large", "short"],
    [1600, 620, 0.78, 2051, 795, "comfortable", "large", "medium"],
    [1600, 849, 1, 1600, 849, "comfortable", "large", "medium"],
    [1600, 850, 1, 1600, 850, "comfortable", "large", "tall"],
    [300, 200, 0.5, 600, 400, "tiny", "ten", "tiny"],
  ])("%i × %i → zoom %f, %i × %i, %s, %s, %s", (w, h, zoom, ew, eh, density, screen, height) => {
    const d = computeDensity("linux", w, h, 1);
    expect(d).toEqual({
      os: "linux",
      zoom,
      density,
      effectiveWidth: ew,
      effectiveHeight: eh,
      windowWidth: w,
      windowHeight: h,
      screenSize: screen,
      heightTier: height,
      isShort: height === "short" || height === "tiny",
    });
  });

  it("measures the window at zoom 1 through the zoom already applied", () => {
    // A 1024 × 768 window seen at zoom 0.75 reports 1365 × 1024 CSS px.
    expect(computeDensity("linux", 1365.33, 1024, 0.75)).toEqual(computeDensity("linux", 1024, 768, 1));
  });

  it("fits of 0.751 and 0.754 give the same zoom", () => {
    const a = computeDensity("linux", Math.round(1360 * 0.751), 800, 1);
    const b = computeDensity("linux", Math.round(1360 * 0.754), 800, 1);
    expect(a.zoom).toBe(0.75);
    expect(b.zoom).toBe(0.75);
  });

  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Win32", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "MacIntel", "macos"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Linux x86_64", "linux"],
  ])("os of %s", (ua, platform, os) => {
    expect(detectOs(ua, platform)).toBe(os);
  });
});

describe("DisplayDensityProvider", () => {
  let host: FakeHost;
  let seen: DisplayDensity[];
  const Probe = () => {
    seen.push(useDisplayDensity());
    return null;
  };
  const size = (w: number, h: number) => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: w });
    Object.defineProperty(window, "innerHeight", { configurable: true, value: h });
  };

  beforeEach(() => {
    seen = [];
    host = new FakeHost();
    vi.spyOn(console, "log").mockImplementation(() => {});
    for (const k of ["electron", "ipcRenderer", "__KIVO_PRELOAD_EXPOSED"] as const) delete window[k];
    installBridge(window, host);
    window.location.hash = "";
    for (const a of ["data-os", "data-density", "data-screen", "data-height", "style"])
      document.documentElement.removeAttribute(a);
  });
  afterEach(() => vi.restoreAllMocks());

  it("reads the defaults outside a provider", () => {
    render(<Probe />);
    expect(seen.at(-1)).toEqual(DEFAULT_DENSITY);
  });

  it("zooms a small window out, marks the root and follows resizes once per frame", async () => {
    size(1024, 768);
    const view = render(
      <DisplayDensityProvider>
        <Probe />
      </DisplayDensityProvider>,
    );
    await act(flush);
    const root = document.documentElement;
    expect(seen.at(-1)).toMatchObject({ zoom: 0.75, density: "compact", screenSize: "ten", effectiveWidth: 1365 });
    expect(root.dataset).toMatchObject({ density: "compact", screen: "ten", height: "medium" });
    expect(root.style.getPropertyValue("--ui-zoom")).toBe("0.75");
    expect(root.style.getPropertyValue("--window-width")).toBe("1024px");
    expect(root.style.getPropertyValue("--effective-height")).toBe("1024px");
    expect(host.calls).toEqual([{ cmd: "window_set_zoom", args: { zoomFactor: 0.75 } }]);

    // The web view now reports CSS px under zoom 0.75; a storm of resizes settles to one recompute.
    size(1365, 1024);
    const renders = seen.length;
    await act(async () => {
      for (let i = 0; i < 5; i++) window.dispatchEvent(new Event("resize"));
      await new Promise((r) => setTimeout(r, 50));
    });
    expect(seen.length).toBe(renders); // nothing changed: no new record
    expect(host.calls).toHaveLength(1);

    // The window grows to 1360 × 800 at zoom 1.
    size(1813, 1067);
    await act(async () => {
      window.dispatchEvent(new Event("resize"));
      await new Promise((r) => setTimeout(r, 50));
    });
    expect(seen.at(-1)).toMatchObject({ zoom: 1, windowWidth: 1360, windowHeight: 800, screenSize: "twelve" });
    expect(host.calls.at(-1)).toEqual({ cmd: "window_set_zoom", args: { zoomFactor: 1 } });

    // A display change from the core recomputes too.
    size(600, 400);
    await act(async () => host.deliver("window_display_changed", { id: 2 }));
    expect(seen.at(-1)).toMatchObject({ zoom: 0.5, density: "tiny", isShort: true });

    view.unmount();
    expect(host.listenerCount("window_display_changed")).toBe(0);
  });

  it("recomputes when the device pixel ratio really changes, re-arming its query", async () => {
    const queries: { media: string; listeners: Set<() => void> }[] = [];
    const matchMedia = vi.fn((media: string) => {
      const q = { media, listeners: new Set<() => void>() };
      queries.push(q);
      return {
        media,
        matches: true,
        addEventListener: (_: string, fn: () => void) => q.listeners.add(fn),
        removeEventListener: (_: string, fn: () => void) => q.listeners.delete(fn),
      };
    });
    vi.stubGlobal("matchMedia", matchMedia);
    vi.stubGlobal("devicePixelRatio", 1);
    size(1360, 800);
    render(
      <DisplayDensityProvider>
        <Probe />
      </DisplayDensityProvider>,
    );
    await act(flush);
    expect(queries.map((q) => q.media)).toEqual(["(resolution: 1dppx)"]);

    // A change event without a new ratio re-arms but leaves the record alone.
    size(1024, 768);
    await act(async () => queries[0].listeners.forEach((f) => f()));
    expect(seen.at(-1)?.windowWidth).toBe(1360);

    vi.stubGlobal("devicePixelRatio", 2);
    await act(async () => queries[1].listeners.forEach((f) => f()));
    expect(seen.at(-1)).toMatchObject({ windowWidth: 1024, zoom: 0.75 });
    expect(queries.map((q) => q.media)).toEqual(["(resolution: 1dppx)", "(resolution: 1dppx)", "(resolution: 2dppx)"]);
    expect(queries.filter((q) => q.listeners.size > 0)).toHaveLength(1);
    vi.unstubAllGlobals();
  });

  it("only publishes the initial record on output pages", async () => {
    window.location.hash = "#projection?type=main";
    size(1024, 768);
    render(
      <DisplayDensityProvider>
        <Probe />
      </DisplayDensityProvider>,
    );
    await act(flush);
    expect(seen.at(-1)).toMatchObject({ zoom: 1, windowWidth: 1024, effectiveWidth: 1024, density: "compact" });
    expect(host.calls).toEqual([]);
    expect(document.documentElement.hasAttribute("data-density")).toBe(false);
  });

  it("a failed zoom command is ignored", async () => {
    host.reply = () => {
      throw "no window";
    };
    size(600, 400);
    render(
      <DisplayDensityProvider>
        <Probe />
      </DisplayDensityProvider>,
    );
    await act(flush);
    expect(seen.at(-1)?.zoom).toBe(0.5);
  });
});
