import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { coreCommands } from "../../bridge/contract";
import { BrowserController, type BrowserBridge } from "./controller";
import { addressFor, boundsFor, HOME_URL, restoreState, STORAGE_KEY, uiZoom } from "./tabs";

describe("typed text to an address", () => {
  it.each([
    ["https://example.org/x", "https://example.org/x"],
    ["  example.org  ", "https://example.org"],
    ["docs.example.co.uk/path/to", "https://docs.example.co.uk/path/to"],
    ["localhost:3000/app", "http://localhost:3000/app"],
    ["127.0.0.1:8080", "http://127.0.0.1:8080"],
    ["10.0.0.5/admin", "https://10.0.0.5/admin"],
    ["Example.org", `${HOME_URL}?q=Example.org`],
    ["amazing grace", `${HOME_URL}?q=amazing%20grace`],
    ["HTTPS://example.org", `${HOME_URL}?q=HTTPS%3A%2F%2Fexample.org`],
    ["   ", `${HOME_URL}?q=`],
  ])("%j → %s", (typed, url) => expect(addressFor(typed)).toBe(url));
});

describe("restoring the saved tabs", () => {
  const saved = (tabs: unknown, activeTabId?: string) => JSON.stringify({ tabs, activeTabId });
  it.each([
    ["nothing saved", null, ["initial"], "initial"],
    ["not json", "{oops", ["initial"], "initial"],
    ["wrong shape", '{"tabs": 3}', ["initial"], "initial"],
    ["other schemes dropped", saved([{ id: "a", url: "file:///x" }, { id: "b", url: " HTTPS://b.example/" }, { id: "c", url: "about:blank" }], "b"), ["b"], "b"],
    ["a broken url dropped", saved([{ id: "a", url: "https://[object Object]" }, { id: "b", url: "http://b.example/" }]), ["b"], "b"],
    ["none kept: default", saved([{ id: "a", url: "javascript:1" }]), ["initial"], "initial"],
    ["unknown active id: first tab", saved([{ id: "a", url: "http://a/" }, { id: "b", url: "http://b/" }], "zz"), ["a", "b"], "a"],
  ])("%s", (_name, text, ids, active) => {
    const log = vi.fn();
    const s = restoreState(text as string | null, HOME_URL, log);
    expect(s.tabs.map((t) => t.id)).toEqual(ids);
    expect(s.activeTabId).toBe(active);
    expect(s.tabs.every((t) => !t.isLoading && !t.canGoBack && !t.canGoForward)).toBe(true);
    if (text === "{oops") expect(log).toHaveBeenCalledWith("[useBrowserTabs] Failed to load persisted state:", expect.anything());
  });
  it("a missing title reads New Tab", () => {
    expect(restoreState(saved([{ id: "a", url: "http://a/", title: "" }]), HOME_URL).tabs[0].title).toBe("New Tab");
  });
});

describe("bounds", () => {
  it.each([
    [{ x: 100.4, y: 50, width: 800, height: 600 }, 900, 1.25, { x: 126, y: 63, width: 1000, height: 750, viewportHeight: 1125 }],
    [{ x: 10.5, y: 0.5, width: 1.4, height: 1 }, 1, 1, { x: 11, y: 1, width: 1, height: 1, viewportHeight: 1 }],
    [{ x: 0, y: 0, width: 800, height: 0 }, 900, 1, null],
    [{ x: 0, y: 0, width: 0.5, height: 20 }, 900, 1, null],
  ])("%j × %d", (rect, inner, zoom, out) => expect(boundsFor(rect, inner, zoom)).toEqual(out));

  it.each([["1.25", 1.25], ["", 1], ["abc", 1], ["0", 1], ["-2", 1]])("--ui-zoom %j reads %d", (v, z) => {
    const el = document.createElement("div");
    el.style.setProperty("--ui-zoom", v);
    expect(uiZoom(el)).toBe(z);
  });
});

/** Records the commands; browser_create stays pending until the test settles it. */
function bridge() {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const pending = new Map<string, { resolve: () => void; reject: (e: Error) => void }>();
  const listeners = new Map<string, (p: unknown) => void>();
  const b: BrowserBridge = {
    ...coreCommands(<R,>(command: string, args: Record<string, unknown>) => {
      calls.push([command, args]);
      if (command !== "browser_create") return Promise.resolve(null as R);
      return new Promise<R>((resolve, reject) => pending.set(String(args?.id), { resolve: () => resolve(null as R), reject }));
    }),
    on(channel, l) {
      listeners.set(channel, l as (p: unknown) => void);
      return () => listeners.delete(channel);
    },
  };
  return { b, calls, pending, emit: (ch: string, p: unknown) => listeners.get(ch)?.(p), named: (n: string) => calls.filter((c) => c[0] === n) };
}

function memoryStorage(init: Record<string, string> = {}) {
  const data = new Map(Object.entries(init));
  const writes: string[] = [];
  return { writes, getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => (writes.push(v), data.set(k, v)) };
}


describe("the controller", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] }));
  afterEach(() => vi.useRealTimers());
  const bounds = { x: 1, y: 2, width: 300, height: 200, viewportHeight: 800 };

  it("asks for each tab's window once, and again after a failure", async () => {
    const r = bridge();
    const c = new BrowserController({ bridge: r.b, now: () => 42 });
    c.mount();
    c.newTab();
    c.select("42");
    c.select("42");
    expect(r.named("browser_create").map((x) => x[1]?.id)).toEqual(["initial", "42"]);
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    r.pending.get("42")!.reject(new Error("no owner"));
    await vi.advanceTimersByTimeAsync(0);
    expect(err).toHaveBeenCalledWith("[useBrowserTabs] browser:create failed:", expect.any(Error));
    c.select("initial");
    c.select("42");
    expect(r.named("browser_create").map((x) => x[1]?.id)).toEqual(["initial", "42", "42"]);
    err.mockRestore();
  });

  it("shows when the window is ready, or after the fallback wait and again when ready", async () => {
    const r = bridge();
    const c = new BrowserController({ bridge: r.b });
    c.measure = () => bounds;
    c.mount();
    await vi.advanceTimersByTimeAsync(1999);
    expect(r.named("browser_show")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.named("browser_show")).toHaveLength(1);
    r.pending.get("initial")!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.named("browser_show")).toEqual([["browser_show", { id: "initial", ...bounds }], ["browser_show", { id: "initial", ...bounds }]]);
    // Unchanged bounds send nothing; a change is a resize; hidden page hides and then shows anew.
    c.follow();
    expect(r.calls.filter((x) => x[0] !== "browser_create")).toHaveLength(2);
    c.measure = () => ({ ...bounds, width: 301 });
    c.follow();
    expect(r.named("browser_resize")).toEqual([["browser_resize", { id: "initial", ...bounds, width: 301 }]]);
    c.hide();
    c.follow();
    expect(r.calls.slice(-2).map((x) => x[0])).toEqual(["browser_hide", "browser_show"]);
    c.measure = () => null;
    c.follow();
    expect(r.calls.at(-1)![0]).toBe("browser_show");
  });

  it("saves once per burst of changes, 400 ms after the last", async () => {
    const store = memoryStorage();
    let t = 1;
    const c = new BrowserController({ bridge: bridge().b, storage: store, now: () => t++ });
    c.newTab();
    await vi.advanceTimersByTimeAsync(300);
    c.newTab();
    await vi.advanceTimersByTimeAsync(300);
    c.select("initial");
    await vi.advanceTimersByTimeAsync(399);
    expect(store.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.writes).toHaveLength(1);
    expect(JSON.parse(store.writes[0])).toEqual({
      tabs: [{ id: "initial", url: HOME_URL, title: "DuckDuckGo" }, { id: "1", url: HOME_URL, title: "New Tab" }, { id: "2", url: HOME_URL, title: "New Tab" }],
      activeTabId: "initial",
    });
  });

  it("closing tabs, typing and the tab events", () => {
    const r = bridge();
    const urls: string[] = [];
    const saved = JSON.stringify({ tabs: ["a", "b", "c"].map((id) => ({ id, url: `https://${id}.example/`, title: id })), activeTabId: "b" });
    const c = new BrowserController({ bridge: r.b, storage: memoryStorage({ [STORAGE_KEY]: saved }), onUrlChange: (u) => urls.push(u) });
    c.mount();
    c.close("b");
    expect(c.state.activeTabId).toBe("a");
    expect(r.named("browser_destroy")).toEqual([["browser_destroy", { id: "b" }]]);
    c.select("c");
    c.close("a");
    c.close("c");
    expect(c.state.tabs.map((t) => t.id)).toEqual(["c"]);
    expect(r.named("browser_load_url").at(-1)).toEqual(["browser_load_url", { id: "c", url: HOME_URL }]);

    c.setAddress("  news.example.org ");
    c.submit();
    expect(r.named("browser_load_url").at(-1)![1]).toEqual({ id: "c", url: "https://news.example.org" });
    expect(c.active()!.url).toBe("https://c.example/");
    r.emit("browser_navigated", { id: "c", url: "https://news.example.org/", canGoBack: true, canGoForward: false });
    r.emit("browser_title", { id: "c", title: "  " });
    r.emit("browser_loading", { id: "c", isLoading: true });
    r.emit("browser_navigated", { id: "zz", url: "https://x/", canGoBack: true, canGoForward: true });
    expect(c.active()).toMatchObject({ url: "https://news.example.org/", title: "New Tab", isLoading: true, canGoBack: true });
    expect(c.address).toBe("https://news.example.org/");
    expect(urls.at(-1)).toBe("https://news.example.org/");
    // A reload reports the same address: typed text gives way to it, and the URL is not reported again.
    c.setAddress("half typed");
    r.emit("browser_navigated", { id: "c", url: "https://news.example.org/", canGoBack: true, canGoForward: false });
    expect([c.address, urls.filter((u) => u === "https://news.example.org/").length]).toEqual(["https://news.example.org/", 1]);
  });
});
