import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { createIpcRenderer } from "../../bridge";
import { FakeHost, flush } from "../../bridge/fakeHost";
import {
  BibleCloudStore,
  bulkButtonState,
  filterEntries,
  normalizeCatalogEntry,
  rowAction,
  sizeLabel,
  type BibleStoreState,
  type InstalledChangedDetail,
} from "./bibleCloudStore";
import { BibleStoreView } from "./BibleStoreView";
import { listenForNewBibles, newBiblesNoticeTitle } from "./newBiblesNotice";
import { createConsoleCommands } from "../../core/consoleCommands";

const CATALOG = [
  { id: "KJV", name: "King James Version", size: 4644704, is_installed: true, is_default: true },
  { id: "NKJV", name: "New King James Version", size: 5000000, isInstalled: true, isDefault: true },
  { id: "PCM", name: "Nigerian Pidgin", size: 3000000, is_installed: false },
  { id: "ASV", name: "American Standard Version", size: 4000000, is_installed: null, isInstalled: true },
];

function setup(reply?: (cmd: string, args: unknown) => unknown) {
  const host = new FakeHost();
  const installed = new Set(["KJV", "NKJV", "ASV"]);
  host.reply =
    reply ??
    ((cmd, args) => {
      const id = (args as { id?: string })?.id;
      if (cmd === "bible_get_cloud_catalog") return CATALOG.map((c) => ({ ...c, is_installed: installed.has(c.id) }));
      if (cmd === "bible_download_version") installed.add(id!);
      if (cmd === "bible_uninstall_version") installed.delete(id!);
      return null;
    });
  const bridge = createIpcRenderer(host);
  // What the store tells the Bible service of each change, in the shape of a window event's detail.
  const events: { detail: InstalledChangedDetail }[] = [];
  const service = {
    clearVersionsCache: vi.fn(),
    getVersions: vi.fn(async () => [...installed].map((id) => ({ id }))),
    installedChanged: (detail: InstalledChangedDetail) => events.push({ detail }),
  };
  const errors: string[] = [];
  const store = new BibleCloudStore({
    bridge: () => bridge as never,
    bibleService: service as never,
    notifyError: (t, m) => errors.push(`${t}: ${m}`),
  });
  return { host, store, service, events, errors, installed };
}

function state(patch: Partial<BibleStoreState>): BibleStoreState {
  return {
    catalogEntries: CATALOG.map(normalizeCatalogEntry),
    catalogLoading: false,
    searchText: "",
    downloadingId: null,
    uninstallingId: null,
    downloadingAll: false,
    bulkProgress: { current: 0, total: 0 },
    lastError: null,
    ...patch,
  };
}

describe("catalogue entries", () => {
  it("normalises the installed and core flags from either spelling", () => {
    const e = CATALOG.map(normalizeCatalogEntry);
    expect(e.map((x) => [x.id, x.is_installed, x.is_core])).toEqual([
      ["KJV", true, true],
      ["NKJV", true, true],
      ["PCM", false, false],
      ["ASV", true, false],
    ]);
    expect(e[0].size).toBe(4644704);
  });

  it.each([
    [4644704, "4.4 MB"],
    [0, "0.0 MB"],
    [1024 * 1024 * 12.25, "12.3 MB"],
  ])("size %d reads %s", (size, label) => expect(sizeLabel(size)).toBe(label));

  it.each([
    ["pcm", ["PCM"]],
    ["pidgin", ["PCM"]],
    ["king", ["KJV", "NKJV"]],
    ["nkjv", ["NKJV"]],
    ["", ["KJV", "NKJV", "PCM", "ASV"]],
  ])("filter %s", (q, ids) => expect(filterEntries(state({}).catalogEntries, q).map((e) => e.id)).toEqual(ids));
});

describe("button states", () => {
  it("bulk button reads the catalogue and the bulk progress", () => {
    expect(bulkButtonState(state({}))).toEqual({ label: "Download All", disabled: false });
    expect(bulkButtonState(state({ catalogEntries: [] }))).toEqual({ label: "Download All", disabled: false });
    const all = state({}).catalogEntries.map((e) => ({ ...e, is_installed: true }));
    expect(bulkButtonState(state({ catalogEntries: all }))).toEqual({ label: "All Bibles Installed", disabled: true });
    expect(bulkButtonState(state({ downloadingAll: true }))).toEqual({ label: "Downloading All (0/...)", disabled: true });
    expect(bulkButtonState(state({ downloadingAll: true, bulkProgress: { current: 1, total: 3 } })).label).toBe(
      "Downloading All (1/3)",
    );
    expect(bulkButtonState(state({ catalogLoading: true })).disabled).toBe(true);
  });

  it("row actions follow the marks", () => {
    const [kjv, , pcm, asv] = state({}).catalogEntries;
    expect(rowAction(kjv, state({}))).toMatchObject({ kind: "installed", canUninstall: false });
    expect(rowAction(asv, state({}))).toEqual({
      kind: "installed",
      canUninstall: true,
      uninstallDisabled: false,
      uninstallTitle: "Uninstall ASV",
    });
    expect(rowAction(asv, state({ uninstallingId: "ASV" }))).toEqual({ kind: "deleting" });
    expect(rowAction(asv, state({ uninstallingId: "XYZ" }))).toMatchObject({ uninstallDisabled: true });
    expect(rowAction(pcm, state({}))).toEqual({ kind: "download", label: "Download", disabled: false });
    expect(rowAction(pcm, state({ downloadingId: "PCM" }))).toEqual({ kind: "download", label: "Downloading...", disabled: true });
    expect(rowAction(pcm, state({ downloadingAll: true }))).toEqual({ kind: "download", label: "Downloading...", disabled: true });
    expect(rowAction(pcm, state({ uninstallingId: "ASV" }))).toEqual({ kind: "download", label: "Download", disabled: true });
  });
});

describe("BibleCloudStore", () => {
  it("keeps the old catalogue when the reply is not a list or the call fails", async () => {
    let mode = "ok";
    const { store } = setup((cmd) => {
      if (mode === "ok") return CATALOG;
      if (mode === "object") return { error: "boom" };
      throw new Error("offline");
    });
    await store.loadCatalog();
    expect(store.getState().catalogEntries).toHaveLength(4);
    mode = "object";
    await store.loadCatalog();
    mode = "throw";
    vi.spyOn(console, "error").mockImplementation(() => {});
    await store.loadCatalog();
    expect(store.getState().catalogEntries).toHaveLength(4);
    expect(store.getState().catalogLoading).toBe(false);
  });

  it("download and uninstall call the commands, reload and announce the fresh versions", async () => {
    const { store, host, service, events } = setup();
    await store.download("PCM");
    await store.uninstall("ASV");
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["bible_download_version", { id: "PCM" }],
      ["bible_get_cloud_catalog", {}],
      ["bible_uninstall_version", { id: "ASV" }],
      ["bible_get_cloud_catalog", {}],
    ]);
    expect(service.clearVersionsCache).toHaveBeenCalledTimes(2);
    expect(events.map((e) => e.detail)).toEqual([
      { id: "PCM", action: "installed", versions: [{ id: "KJV" }, { id: "NKJV" }, { id: "ASV" }, { id: "PCM" }] },
      { id: "ASV", action: "uninstalled", versions: [{ id: "KJV" }, { id: "NKJV" }, { id: "PCM" }] },
    ]);
    const s = store.getState();
    expect(s.downloadingId).toBeNull();
    expect(s.uninstallingId).toBeNull();
    expect(s.catalogEntries.find((e) => e.id === "PCM")?.is_installed).toBe(true);
  });

  it("a failed command shows its error text, clears its mark, and reloads nothing", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { store, host, events, errors } = setup((cmd) => {
      if (cmd === "bible_uninstall_version") throw new Error("KJV is a core version and cannot be removed");
      if (cmd === "bible_download_version") throw "network unreachable";
      return CATALOG;
    });
    await store.uninstall("KJV");
    expect(store.getState().lastError).toBe("Could not uninstall KJV: KJV is a core version and cannot be removed");
    await store.download("PCM");
    expect(errors).toEqual([
      "Could not uninstall KJV: KJV is a core version and cannot be removed",
      "Could not download PCM: network unreachable",
    ]);
    expect(host.calls.map((c) => c.cmd)).toEqual(["bible_uninstall_version", "bible_download_version"]);
    expect(events).toHaveLength(0);
    expect(store.getState()).toMatchObject({ uninstallingId: null, downloadingId: null });
  });

  it("only the last started download keeps the mark", async () => {
    const gates: Record<string, () => void> = {};
    const { store } = setup((cmd, args) => {
      const id = (args as { id?: string }).id!;
      if (cmd === "bible_download_version") return new Promise<null>((r) => (gates[id] = () => r(null)));
      return [];
    });
    const a = store.download("PCM");
    const b = store.download("ASV");
    expect(store.getState().downloadingId).toBe("ASV");
    gates.PCM();
    await a;
    expect(store.getState().downloadingId).toBe("ASV");
    gates.ASV();
    await b;
    expect(store.getState().downloadingId).toBeNull();
  });

  it("bulk download counts progress events while attached and resets at the end", async () => {
    let finish!: () => void;
    const { store, host, events } = setup((cmd) =>
      cmd === "bible_download_all" ? new Promise<null>((r) => (finish = () => r(null))) : CATALOG,
    );
    const detach = store.attach();
    await flush();
    const run = store.downloadAll();
    expect(bulkButtonState(store.getState()).label).toBe("Downloading All (0/...)");
    host.deliver("bible_download_all_progress", { current: 1, total: 3, name: "PCM" });
    expect(bulkButtonState(store.getState()).label).toBe("Downloading All (1/3)");
    host.deliver("bible_download_all_progress", { current: 2, total: 3 });
    host.deliver("bible_download_all_progress", { total: 9 });
    expect(store.getState().bulkProgress).toEqual({ current: 2, total: 3 });
    finish();
    await run;
    expect(store.getState()).toMatchObject({ downloadingAll: false, bulkProgress: { current: 0, total: 0 } });
    expect(events[0].detail.action).toBe("installed-all");
    expect("id" in events[0].detail).toBe(false);
    detach();
    expect(host.listenerCount()).toBe(0);
  });

  it("reloads the catalogue on bible_cloud_update only while attached", async () => {
    const { store, host } = setup();
    const d1 = store.attach();
    const d2 = store.attach();
    await flush();
    host.deliver("bible_cloud_update", null);
    await flush();
    expect(host.calls.filter((c) => c.cmd === "bible_get_cloud_catalog")).toHaveLength(1);
    d1();
    expect(host.listenerCount("bible_cloud_update")).toBe(1);
    d2();
    host.deliver("bible_cloud_update", null);
    await flush();
    expect(host.calls.filter((c) => c.cmd === "bible_get_cloud_catalog")).toHaveLength(1);
  });
});

describe("BibleStoreView", () => {
  it("shows the catalogue and drives the store from its buttons", async () => {
    const { store, host } = setup();
    render(<BibleStoreView store={store} />);
    await act(flush);
    expect(screen.getByText("3 of 4 Installed")).toBeTruthy();
    expect(screen.getByText("4.4 MB")).toBeTruthy();
    expect(screen.queryByTitle("Uninstall KJV")).toBeNull();
    expect(screen.getAllByText("Core")).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    await act(flush);
    expect(host.calls.some((c) => c.cmd === "bible_download_version")).toBe(true);
    expect(screen.getByText("All Bibles Installed").closest("button")!.disabled).toBe(true);
    const search = screen.getByPlaceholderText("Search 35+ Bible translations...");
    fireEvent.change(search, { target: { value: "pidgin" } });
    expect(screen.queryByText("KJV")).toBeNull();
    fireEvent.keyDown(search, { key: "Escape" });
    expect(screen.getByText("KJV")).toBeTruthy();
  });
});

describe("new Bibles notice", () => {
  it.each([
    [1, "1 new Bible translation is available!"],
    [2, "2 new Bible translations are available!"],
  ])("count %d", (n, title) => expect(newBiblesNoticeTitle(n)).toBe(title));

  it("shows nothing for zero and opens the downloads from its action", async () => {
    const host = new FakeHost();
    const commands = createConsoleCommands();
    const opened = vi.fn();
    commands.subscribe(opened);
    const shown: { title: string; onAction(): void }[] = [];
    listenForNewBibles(createIpcRenderer(host) as never, (n) => shown.push(n), commands);
    await flush();
    host.deliver("kivo_new_bibles_available", { count: 0, total: 40 });
    host.deliver("kivo_new_bibles_available", { count: 2, total: 40 });
    expect(shown.map((s) => s.title)).toEqual(["2 new Bible translations are available!"]);
    shown[0].onAction();
    expect(opened.mock.calls).toEqual([[{ kind: "open-bible-downloads" }]]);
  });
});
