import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost, flush } from "../bridge/fakeHost";
import { openKivoDB, type KivoDB } from "../content/db";
import { PRESENTATION_FILE_ACCEPT } from "../library/presentationService";
import { progressStore, type ProgressState } from "../core/progressStore";
import { BookmarkService, bookmarkWindowEvents } from "../library/bookmarks";
import { relayToWindow } from "../content/notices";
import { createLiveModel } from "../live/model";
import { MemoryBible, MemoryLogger } from "../live/test/services";
import { makeServices, VERSES } from "../live/test/fixture";
import { SpeakerMessages } from "../remote/speakerMessages";
import { AUDIENCE_MEDIA_TOAST_ID, consoleHandlers, nextSelectedMonitor, subscribeConsoleEvents, type ConsoleEventContext } from "./events";
import { ConsoleStore } from "./consoleState";
import type { FileDialogs } from "./session";
import { checkBookmarks } from "./startup";
import { Notices } from "../content/notices";
import { createConsoleCommands } from "../core/consoleCommands";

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
    h["menu_open_tab"]("songs");
    expect([model.getSnapshot().activeTab, model.getSnapshot().selectedContextId]).toEqual(["songs", ""]);
    h["remote_command_toggle_blackout"]();
    h["remote_command_toggle_blackout"]({});
    h["remote_command_toggle_blackout"]({ enabled: true });
    expect(model.getSnapshot().isBlackout).toBe(true);
    // One toggle request heard twice flips once.
    h["remote_command_toggle_clear"]({ requestId: "r1" });
    h["remote_command_toggle_clear"]({ requestId: "r1" });
    expect(model.getSnapshot().isClear).toBe(true);
    h["remote_command_toggle_clear"]({ requestId: "r2" });
    expect(model.getSnapshot().isClear).toBe(false);
    h["remote_command_toggle_voice_mode"]({ enabled: true });
    h["menu_toggle_voice_mode"]();
    expect(state.voice).toBe(false);
    h["menu_open_about"]();
    h["menu_view_active_terminals"]();
    expect(dialogs).toEqual(["about", "remote"]);
    h["remote_status_changed"]({ connected: true });
    expect(state.connection).toBe("connected");
    h["remote_status_changed"]({ connected: false });
    expect(state.connection).toBe("disconnected");
    h["remote_port_changed"](5010);
    expect(model.getSnapshot().appSettings.port).toBe("5010");
    expect(services.logger.has("[App] remote:port-changed → reflecting backend port 5010 into UI (no restart).")).toBe(true);
    h["window_status_update"]({ main: true, stage: false });
    expect(model.getSnapshot().outputs).toEqual({ main: true, stage: false, lowerthird: false });
    h["kivo_new_bibles_available"]({ count: 0, total: 3 });
    h["kivo_new_bibles_available"]({ count: 1, total: 3 });
    h["kivo_new_bibles_available"]({ count: 2, total: 3 });
    expect(toasts).toEqual(["info 1 new Bible translation is available!", "info 2 new Bible translations are available!"]);
    await model.idle();
  });

  it("unsubscribing removes exactly the console's listeners", async () => {
    const host = new FakeHost();
    const bridge = createIpcRenderer(host);
    const { ctx, model } = context();
    let other = 0;
    bridge.on("menu_open_tab", () => other++);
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

/** The Bible service's version calls over the fixture's verses. */
class TestBible extends MemoryBible {
  defaultId = "KJV";
  readonly installs = new Notices<void>("installs");
  subscribe(listener: () => void) {
    return this.installs.subscribe(listener);
  }
  readonly setDefaults: string[] = [];
  async getVersions() {
    return [{ id: "KJV", name: "King James", isDefault: this.defaultId === "KJV" }];
  }
  async getDefaultVersion() {
    return { id: this.defaultId };
  }
  /** Holds a write of this version back until released. */
  slow: { id: string; gate: Promise<void> } | null = null;
  async setDefaultVersion(id: string) {
    if (this.slow?.id === id) await this.slow.gate;
    this.setDefaults.push(id);
    this.defaultId = id;
  }
}

/** A full console context over a real bridge on an in-page host, a real bookmark store and message store. */
function fullContext(opts: { answers?: Record<string, unknown>; db?: () => Promise<KivoDB>; dialogs?: FileDialogs | null } = {}) {
  const host = new FakeHost();
  host.reply = (cmd, args) => {
    const a = opts.answers?.[cmd];
    if (a === undefined) throw new Error(`Command ${cmd} not found`);
    return typeof a === "function" ? (a as (x: unknown) => unknown)(args) : a;
  };
  const bridge = createIpcRenderer(host);
  const base = context();
  const bible = new TestBible(VERSES);
  let db: Promise<KivoDB> | null = null;
  const bookmarks = new BookmarkService(opts.db ?? (() => (db ??= openKivoDB(new IDBFactory()))), () => undefined, new MemoryLogger() as never);
  // The page's bookmark service relays its changes as the window event; so does this one.
  relayToWindow(bookmarks, bookmarkWindowEvents);
  const speaker = new SpeakerMessages();
  const reloads: number[] = [];
  const ctx: ConsoleEventContext = {
    ...base.ctx,
    bible,
    bookmarks,
    speaker,
    presentations: { onMissingEngine: null },
    session: null,
    reload: () => void reloads.push(Date.now()),
    commands: createConsoleCommands(),
    libraryNotices: { songs: new Notices<void>("songs"), notes: new Notices<void>("notes") },
  };
  const logger = base.services.logger;
  const library = ctx.libraryNotices as { songs: Notices<void>; notes: Notices<void> };
  return { ...base, ctx, host, bridge, bible, bookmarks, speaker, reloads, logger, library };
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("menu events", () => {
  it("a new service asks first and, on OK, clears the bookmarks and logs it", async () => {
    const t = fullContext();
    await t.bookmarks.addBookmark({ id: "b1", tab: "songs" });
    const answers = [false, Promise.resolve(true)];
    const asked: string[] = [];
    vi.spyOn(window, "confirm").mockImplementation((q) => (asked.push(String(q)), answers.shift() as boolean));
    const h = consoleHandlers(t.ctx);
    await h["menu_file_new"]();
    expect(await t.bookmarks.getAllBookmarks()).toHaveLength(1);
    await h["menu_file_new"]();
    expect(await t.bookmarks.getAllBookmarks()).toEqual([]);
    expect(asked).toEqual(Array(2).fill("Are you sure you want to start a new service? This will clear your current bookmarks."));
    expect(t.model.getSnapshot().liveEvents.map((e) => [e.action, e.detail, e.type])).toEqual([["Service", "Started new service sequence", "system"]]);
  });

  it("import PowerPoint switches to the Slides tab and opens the presentation file picker", () => {
    vi.useFakeTimers();
    const t = fullContext();
    document.body.innerHTML = `<input type="file" accept="image/*" id="img"><input type="file" accept="${PRESENTATION_FILE_ACCEPT}" id="ppt">`;
    const clicked: string[] = [];
    document.querySelectorAll("input").forEach((i) => i.addEventListener("click", () => clicked.push(i.id)));
    consoleHandlers(t.ctx)["menu_import_powerpoint"]();
    expect(t.model.getSnapshot().activeTab).toBe("powerpoint");
    vi.runAllTimers();
    expect(clicked).toEqual(["ppt"]);
    document.body.innerHTML = "";
  });

  it("check for updates opens the dialog and asks the core for a non-silent check", async () => {
    const t = fullContext({ answers: { kivo_force_update_check: null } });
    await consoleHandlers({ ...t.ctx, bridge: t.bridge })["menu_check_updates"]();
    expect(t.host.calls).toEqual([{ cmd: "kivo_force_update_check", args: { silent: false } }]);
    expect(t.ctx.store.getState().dialogs.update).toBe(true);
  });
});

describe("session files", () => {
  const overlay = () => {
    const seen: ProgressState[] = [];
    const off = progressStore.subscribe((s) => void seen.push({ ...s }));
    return { seen, off };
  };

  /** The core's session commands over an in-memory folder, as the console sees them through the bridge. */
  function sessionCore(extra: Record<string, unknown> = {}) {
    const files = new Map<string, string>();
    const packages = new Map<string, { indexeddb: unknown; localstorage: unknown; meta: unknown }>();
    let stage = 0;
    const answers: Record<string, unknown> = {
      session_stage_begin: () => `/tmp/kivo-session-${++stage}`,
      session_stage_write: (a: { payload: { stagingDir: string; relPath: string; text?: string; buffer?: { $bytes: string }; append?: boolean } }) => {
        const p = a.payload;
        const key = `${p.stagingDir}/${p.relPath}`;
        const text = p.text ?? atob(p.buffer?.$bytes ?? "");
        files.set(key, (p.append ? (files.get(key) ?? "") : "") + text);
        return key;
      },
      session_export: (a: { payload: { dest: string; stagingDir: string; meta: unknown } }) => {
        const dir = a.payload.stagingDir;
        packages.set(a.payload.dest, {
          indexeddb: JSON.parse(files.get(`${dir}/indexeddb.json`)!),
          localstorage: JSON.parse(files.get(`${dir}/localstorage.json`)!),
          meta: a.payload.meta,
        });
        for (const k of [...files.keys()]) if (k.startsWith(`${dir}/idb-blobs/`)) files.set(k.replace(dir, "/tmp/kivo-session-import-1"), files.get(k)!);
        return a.payload.dest;
      },
      session_cleanup: null,
      media_player_list_files: [],
      session_backup_path: "/home/op/Documents/Kivo/Library/Backups/session-20240101-090000.kivo",
      session_import: (a: { payload: { path: string } }) => {
        const pkg = packages.get(a.payload.path)!;
        // The core copies the page's meta members into the manifest.
        return { stagingDir: "/tmp/kivo-session-import-1", currentLibraryRoot: "/lib", ...pkg, manifest: { schema_version: 1, ...(pkg.meta as object) } };
      },
      session_read_blob: (a: { stagingDir: string; path: string }) => {
        const text = files.get(`${a.stagingDir}/${a.path}`)!;
        return { size: text.length, data: { $bytes: btoa(text) } };
      },
      ...extra,
    };
    return { answers, packages };
  }

  it("save asks once and then writes silently; export always asks; open backs up, restores and reloads", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const core = sessionCore();
    const asked: Record<string, unknown>[] = [];
    const dialogs: FileDialogs = {
      save: async (o) => (asked.push(o), asked.length === 1 ? "/home/op/Sunday.kivo" : "/home/op/Copy.kivo"),
      open: async () => "/home/op/Sunday.kivo",
    };
    const t = fullContext({ dialogs, answers: core.answers });
    const { createSessionFiles, CURRENT_SESSION_KEY } = await import("./session");
    const { getKivoDB } = await import("../content/db");
    const db = await getKivoDB();
    await db.put("bookmarks", { id: "b9", tab: "bible", title: "John 3:16" });
    await db.put("settings", { fontSize: 40 }, "projector_style");
    window.localStorage.setItem("kivo_saved_overlays", "[1]");
    const toasts: string[] = [];
    const ctx = {
      ...t.ctx,
      bridge: t.bridge,
      session: createSessionFiles(t.bridge, dialogs),
      toast: { ...t.ctx.toast, success: (m: string, o?: Record<string, unknown>) => void toasts.push(`${m} ${o?.id}`) },
    };
    const h = consoleHandlers(ctx);
    const o = overlay();
    await h["menu_file_save"]();
    await h["menu_file_save"]();
    await h["menu_file_export"]();
    expect(asked).toEqual([
      { title: "Save Kivo Session", defaultPath: expect.stringMatching(/^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.kivo$/), filters: [{ name: "Kivo Session", extensions: ["kivo"] }] },
      expect.objectContaining({ title: "Save Kivo Session" }),
    ]);
    expect(window.localStorage.getItem(CURRENT_SESSION_KEY)).toBe("/home/op/Sunday.kivo");
    expect([...core.packages.keys()]).toEqual(["/home/op/Sunday.kivo", "/home/op/Copy.kivo"]);
    expect(core.packages.get("/home/op/Sunday.kivo")!.meta).toMatchObject({ app: "KivoDesktop", asset_counts: { bookmarks: 1, settings: 1 } });
    expect(o.seen[0]).toMatchObject({ visible: true, label: "Saving…" });
    expect(toasts).toEqual(["Session saved kivo-session", "Session saved kivo-session", "Session exported kivo-session"]);
    expect(progressStore.get().visible).toBe(false);

    await db.delete("bookmarks", "b9");
    await db.delete("settings", "projector_style");
    window.localStorage.setItem("kivo_saved_overlays", "[2]");
    window.localStorage.setItem("kivo_live_bg_color", "red");
    await h["menu_file_open"]();
    const calls = t.host.calls.map((c) => c.cmd);
    const backup = calls.lastIndexOf("session_backup_path");
    expect(backup).toBeGreaterThan(-1);
    expect(calls.indexOf("session_import")).toBeGreaterThan(backup);
    expect(core.packages.get("/home/op/Documents/Kivo/Library/Backups/session-20240101-090000.kivo")!.meta).toMatchObject({ kind: "auto-backup" });
    expect(progressStore.get()).toMatchObject({ visible: true, label: "Opening…", percent: 100 });
    expect(toasts[3]).toBe("Session loaded — reloading… kivo-session");
    expect(await db.get("bookmarks", "b9")).toEqual({ id: "b9", tab: "bible", title: "John 3:16" });
    expect(await db.get("settings", "projector_style")).toEqual({ fontSize: 40 });
    expect(window.localStorage.getItem("kivo_saved_overlays")).toBe("[1]");
    expect(window.localStorage.getItem("kivo_live_bg_color")).toBe("red");
    vi.advanceTimersByTime(599);
    expect(t.reloads).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(t.reloads).toHaveLength(1);
    expect(t.host.calls.filter((c) => c.cmd === "session_cleanup").map((c) => c.args)).toEqual([{ stagingDir: "/tmp/kivo-session-import-1" }]);
    progressStore.hide();
    o.off();
    window.localStorage.clear();
  });

  it("open: the carried keys are replaced by the package's, a null dump empties the stores", async () => {
    const core = sessionCore({
      session_import: () => ({
        stagingDir: "/tmp/kivo-session-import-1",
        manifest: { schema_version: 1 },
        indexeddb: null,
        localstorage: { kivo_live_bg_image: 5, kivo_theme: "ocean", kivo_live_bg_video: "v" },
      }),
    });
    const t = fullContext({ answers: core.answers });
    const { createSessionFiles } = await import("./session");
    const { getKivoDB } = await import("../content/db");
    const db = await getKivoDB();
    await db.put("songs", { id: "s1" });
    window.localStorage.setItem("kivo_live_bg_audio", "a");
    const session = createSessionFiles(t.bridge, { save: async () => null, open: async () => ["/p.kivo"] });
    expect(await session.open(() => {}, () => {})).toBe("/p.kivo");
    expect(await db.getAll("songs")).toEqual([]);
    expect(window.localStorage.getItem("kivo_live_bg_image")).toBe("5");
    expect(window.localStorage.getItem("kivo_live_bg_video")).toBe("v");
    expect(window.localStorage.getItem("kivo_live_bg_audio")).toBeNull();
    expect(window.localStorage.getItem("kivo_theme")).toBeNull();
    expect(window.localStorage.getItem("kivo_current_session_path")).toBe("/p.kivo");
    window.localStorage.clear();
  });

  it("a failed automatic backup stops the open unless the operator goes on without one", async () => {
    const core = sessionCore({ session_backup_path: () => { throw new Error("No space left on device"); } });
    const t = fullContext({ answers: core.answers });
    const { createSessionFiles } = await import("./session");
    const warned: unknown[][] = [];
    const questions: string[] = [];
    let answer = false;
    const session = createSessionFiles(t.bridge, {
      dialogs: { save: async () => null, open: async () => "/p.kivo" },
      confirm: (q) => (questions.push(q), answer),
      console: { warn: (...a: unknown[]) => void warned.push(a) },
    });
    const toasts: string[] = [];
    const toast = { ...t.ctx.toast, success: (m: string) => void toasts.push(m), error: (m: string) => void toasts.push(m) };
    const o = overlay();
    await consoleHandlers({ ...t.ctx, toast, session })["menu_file_open"]();
    expect(questions).toEqual([
      "The automatic backup of the current session failed: No space left on device\n\nOpen the session anyway, without a backup?",
    ]);
    expect(warned[0][0]).toBe("[Session] Auto-backup before import failed:");
    expect(t.host.calls.some((c) => c.cmd === "session_import")).toBe(false);
    expect(toasts).toEqual([]);
    expect(progressStore.get().visible).toBe(false);
    expect(o.seen.some((s) => s.visible)).toBe(true);

    answer = true;
    core.answers.session_import = () => ({ stagingDir: "/tmp/kivo-session-import-1", manifest: {}, indexeddb: {}, localstorage: {} });
    await consoleHandlers({ ...t.ctx, toast, session })["menu_file_open"]();
    expect(t.host.calls.some((c) => c.cmd === "session_import")).toBe(true);
    expect(toasts).toEqual(["Session loaded — reloading…"]);
    progressStore.hide();
    o.off();
    window.localStorage.clear();
  });

  it("an export says which Media Player files stay on this computer; an open keeps the names this computer lacks", async () => {
    const here = (names: string[]) => names.map((name) => ({ name, path: `/appdata/MediaPlayer/${name}`, type: name.endsWith(".mp3") ? "audio" : "video", size: 1, mtime: 1 }));
    let listing = here(["intro.mp4", "hymn.mp3"]);
    const core = sessionCore({ media_player_list_files: () => listing });
    const t = fullContext({ answers: core.answers });
    const { createSessionFiles } = await import("./session");
    const { MISSING_PLAYER_FILES_KEY } = await import("../media/playerFilesAway");
    const session = createSessionFiles(t.bridge, { save: async () => "/home/op/Copy.kivo", open: async () => "/home/op/Copy.kivo" });
    const toasts: [string, unknown][] = [];
    const toast = { ...t.ctx.toast, success: (m: string, o?: Record<string, unknown>) => void toasts.push([m, o?.description]) };
    const h = consoleHandlers({ ...t.ctx, toast, session });

    // [files here at export, the toast's description]
    await h["menu_file_export"]();
    expect(toasts.at(-1)).toEqual(["Session exported", "2 Media Player files stay on this computer, not in the package: intro.mp4, hymn.mp3"]);
    expect(core.packages.get("/home/op/Copy.kivo")!.meta).toMatchObject({ media_player_files: [{ name: "intro.mp4", type: "video" }, { name: "hymn.mp3", type: "audio" }] });
    listing = [];
    await h["menu_file_export"]();
    expect(toasts.at(-1)).toEqual(["Session exported", undefined]);

    // Opened on a computer that has only one of them: the other is kept by name as missing.
    listing = here(["intro.mp4", "hymn.mp3"]);
    await h["menu_file_export"]();
    listing = here(["hymn.mp3"]);
    await h["menu_file_open"]();
    expect(JSON.parse(window.localStorage.getItem(MISSING_PLAYER_FILES_KEY)!)).toEqual([{ name: "intro.mp4", type: "video" }]);
    // Opened where all are present: nothing is missing.
    listing = here(["intro.mp4", "hymn.mp3"]);
    await h["menu_file_open"]();
    expect(window.localStorage.getItem(MISSING_PLAYER_FILES_KEY)).toBeNull();
    progressStore.hide();
    window.localStorage.clear();
  });

  it.each([
    ["menu_file_save", "Could not save session", "[App] Save session failed:"],
    ["menu_file_export", "Could not export session", "[App] Export session failed:"],
    ["menu_file_open", "Could not open session", "[App] Open session failed:"],
  ])("%s: a failing core hides the overlay and says so; a cancelled dialog shows nothing", async (channel, text, log) => {
    const { createSessionFiles } = await import("./session");
    const t = fullContext();
    const toasts: string[] = [];
    const rec = (kind: string) => (m: string, o?: Record<string, unknown>) => void toasts.push(`${kind} ${m} ${o?.id}`);
    const toast = { ...t.ctx.toast, success: rec("success"), error: rec("error") };
    const picked: FileDialogs = { save: async () => "/tmp/x.kivo", open: async () => "/tmp/x.kivo" };
    const session = createSessionFiles(t.bridge, { dialogs: picked, confirm: () => true, console: { warn() {} } });
    await consoleHandlers({ ...t.ctx, toast, session })[channel]();
    expect(toasts).toEqual([`error ${text} kivo-session`]);
    expect(t.logger.has(log)).toBe(true);
    expect(progressStore.get().visible).toBe(false);

    toasts.length = 0;
    window.localStorage.clear();
    const cancelled: FileDialogs = { save: async () => null, open: async () => null };
    const o = overlay();
    await consoleHandlers({ ...t.ctx, toast, session: createSessionFiles(t.bridge, cancelled) })[channel]();
    expect(toasts).toEqual([]);
    expect(o.seen.every((s) => !s.visible)).toBe(true);
    o.off();
  });

  it("outside the web-view host the session menu items do nothing", async () => {
    const t = fullContext();
    await consoleHandlers({ ...t.ctx, session: undefined, bridge: t.bridge })["menu_file_save"]();
    expect(t.host.calls).toEqual([]);
    expect(t.toasts).toEqual([]);
  });
});

describe("phone commands", () => {
  it("speaker messages, bookmarks and media status", async () => {
    const t = fullContext();
    const toastOpts: unknown[] = [];
    const ctx = { ...t.ctx, toast: { ...t.ctx.toast, success: (m: string, o?: unknown) => void toastOpts.push([m, o]), message: (m: string, o?: unknown) => void toastOpts.push([m, o]) } };
    const h = consoleHandlers(ctx);
    h["remote_command_message"]({ text: "   " });
    h["remote_command_message"]({ text: "Two minutes left" });
    expect(t.speaker.getView()).toMatchObject({ unread: 1, messages: [{ text: "Two minutes left" }] });
    expect(t.model.getSnapshot().liveEvents.map((e) => [e.action, e.detail])).toEqual([["Speaker Message", "Two minutes left"]]);

    let updates = 0;
    window.addEventListener("bookmarks-updated", () => updates++);
    await h["remote_command_add_bookmark"]({ tab: "songs", title: "no id" });
    await h["remote_command_add_bookmark"]({ id: "b1", tab: "songs", contentId: "s1", slide: "2", title: "Amazing Grace" });
    await h["remote_command_add_bookmark"]({ id: "b2", tab: "bible", slide: 3, title: "John 3:16" });
    const saved = await t.bookmarks.getAllBookmarks();
    expect(saved.map((b) => [b.id, b.slide, typeof b.timestamp])).toEqual([["b1", undefined, "number"], ["b2", 3, "number"]]);
    expect("slide" in saved[0]).toBe(false);
    expect(updates).toBe(2);
    expect(toastOpts).toEqual([
      ["Message from speaker", { description: "Two minutes left" }],
      ["Bookmark saved", { description: "Amazing Grace", duration: 5000 }],
      ["Bookmark saved", { description: "John 3:16", duration: 5000 }],
    ]);

    const broken = fullContext({ db: () => Promise.reject(new Error("database blocked")) });
    await consoleHandlers(broken.ctx)["remote_command_add_bookmark"]({ id: "b3", tab: "songs" });
    expect(broken.logger.has("[App] Failed to add bookmark from remote:")).toBe(true);

    const status = () => t.model.getSnapshot().mediaStatus;
    h["projection_media_status"]({ currentTime: 12, duration: 240, isPlaying: false });
    h["remote_command_media_play"]();
    expect(status()).toEqual({ currentTime: 12, duration: 240, isPlaying: true });
    h["remote_command_media_seek"]({ position: 30 });
    h["remote_command_media_pause"]();
    expect(status()).toEqual({ currentTime: 30, duration: 240, isPlaying: false });
    h["remote_command_media_stop"]();
    expect(status()).toEqual({ currentTime: 0, duration: 0, isPlaying: false });

    // The audience window cannot play the live clip: the operator is told which and why.
    const errors: unknown[][] = [];
    const told = fullContext();
    told.ctx.toast.error = (title: string, opts?: Record<string, unknown>) => errors.push([title, opts]);
    const th = consoleHandlers(told.ctx);
    th["projection_media_status"]({ currentTime: 3, duration: 9, isPlaying: true });
    th["projection_media_status"]({ currentTime: 0, duration: 0, isPlaying: false, failure: { name: "clip.webm", reason: "The file is damaged" } });
    expect(errors).toEqual([["The audience screen cannot play “clip.webm”", { id: AUDIENCE_MEDIA_TOAST_ID, description: "The file is damaged", duration: 10000 }]]);
    expect(told.logger.has('[App] The audience window cannot play "clip.webm":')).toBe(true);
    expect(told.model.getSnapshot().mediaStatus).toEqual({ currentTime: 0, duration: 0, isPlaying: false });
  });

  it("a phone's scripture without text goes live from the Bible store", async () => {
    const t = fullContext();
    await consoleHandlers(t.ctx)["remote_command_project_scripture"]({ book: "John", chapter: 3, verse: 16, version: "KJV", queueItemId: "q1" });
    await t.model.idle();
    const s = t.model.getSnapshot();
    expect([s.liveItem, s.currentQueueItemId, s.liveEvents[0].action]).toEqual(["KJV:John:3:16", "q1", "Remote Scripture"]);
  });
});

describe("a library file the core set aside", () => {
  it("toasts what happened and where the old file is, one toast per file; a payload without its fields shows nothing", () => {
    const t = fullContext();
    const shown: [string, Record<string, unknown> | undefined][] = [];
    const h = consoleHandlers({ ...t.ctx, toast: { ...t.ctx.toast, error: (m: string, o?: Record<string, unknown>) => void shown.push([m, o]) } });
    const keptAs = "/home/op/Documents/Kivo/Library/bookmarks.damaged-2024-05-01-093000.json";
    h["library_file_set_aside"]({ file: "bookmarks.json", keptAs, reason: "It is not valid JSON." });
    h["library_file_set_aside"]({ file: "media.json", keptAs: keptAs.replace("bookmarks", "media"), reason: "It is empty." });
    h["library_file_set_aside"]({ reason: "no file named" });
    h["library_file_set_aside"](null);
    expect(shown).toEqual([
      [
        "The library's bookmarks.json could not be read",
        {
          id: "kivo-file-set-aside:bookmarks.json",
          description: `It is not valid JSON. It was kept as ${keptAs}. The console's own list goes to a new bookmarks.json.`,
          duration: 60000,
        },
      ],
      [
        "The library's media.json could not be read",
        {
          id: "kivo-file-set-aside:media.json",
          description: `It is empty. It was kept as ${keptAs.replace("bookmarks", "media")}. The console's own list goes to a new media.json.`,
          duration: 60000,
        },
      ],
    ]);
    expect(t.model.getSnapshot().liveEvents[0]).toMatchObject({ action: "Library" });
  });
});

describe("the phone remote's status, alert and uploads", () => {
  it("the status is logged without its PIN; an alert toasts without it and refreshes the dialog's record", async () => {
    const t = fullContext();
    const toastOpts: [string, Record<string, unknown> | undefined][] = [];
    const ctx = { ...t.ctx, toast: { ...t.ctx.toast, error: (m: string, o?: Record<string, unknown>) => void toastOpts.push([m, o]) } };
    const h = consoleHandlers(ctx);
    h["remote_status_changed"]({ connected: true, clients: 1, deviceName: "Lobby phone", pin: "4711" });
    const line = t.logger.lines.find((l) => l.message === "[App] Remote status update:");
    expect(line?.data).toEqual({ connected: true, clients: 1, deviceName: "Lobby phone" });
    expect(JSON.stringify(t.logger.lines)).not.toContain("4711");

    h["remote_pairing_alert"]({ message: "Many wrong pairing PINs were tried, so a new PIN was drawn." });
    expect(toastOpts.map(([m]) => m)).toEqual(["Many wrong pairing PINs were tried, so a new PIN was drawn."]);
    (toastOpts[0][1]!.action as { onClick(): void }).onClick();
    expect(t.dialogs).toEqual(["remote"]);
    expect(t.model.getSnapshot().liveEvents[0]).toMatchObject({ action: "Remote Link" });
  });

  it("a status heard twice is applied once; a changed one is applied", () => {
    const t = fullContext();
    const set: string[] = [];
    const h = consoleHandlers({ ...t.ctx, setConnection: (c: string) => void set.push(c) });
    const applied = () => t.logger.lines.filter((l) => l.message === "[App] Remote status update:").length;
    h["remote_status_changed"]({ connected: false, clients: 0 });
    h["remote_status_changed"]({ connected: false, clients: 0 });
    expect([applied(), set]).toEqual([1, ["disconnected"]]);
    h["remote_status_changed"]({ connected: true, clients: 1 });
    h["remote_status_changed"]({ connected: true, clients: 1 });
    expect([applied(), set]).toEqual([2, ["disconnected", "connected"]]);
  });

  it("an upload from the core goes live by its file once the console knows the upload folder, playing as the phones were told", async () => {
    const dir = "/home/op/Documents/Kivo/Library/Media/Cache";
    const t = fullContext({ answers: { remote_get_upload_dir: dir, kivo_force_update_check: null, slide_check_libreoffice: { installed: false } } });
    const off = subscribeConsoleEvents(t.bridge, t.ctx);
    await flush();
    const url = `http://192.168.1.20:8123/local-media?path=${encodeURIComponent(`${dir}/1_a.png`)}`;
    t.host.deliver("remote_upload_project_media", { url, type: "image", title: "a.png", localPath: `${dir}/1_a.png` });
    await flush();
    const live = t.model.getSnapshot().resolvedContent as unknown as { mediaUrl: string; networkUrl: string };
    expect(live.networkUrl).toBe(url);
    expect(live.mediaUrl).not.toContain("/local-media");
    expect(live.mediaUrl).toContain(encodeURIComponent("1_a.png"));
    // The upload route told the phones it plays; the console's state says the same. A phone's
    // media command sets no play state.
    expect(t.model.getSnapshot().mediaStatus).toEqual({ currentTime: 0, duration: 0, isPlaying: true });
    t.model.setMediaStatus({ currentTime: 0, duration: 0, isPlaying: false });
    t.host.deliver("remote_command_project_media", { url, type: "image", title: "a.png", localPath: `${dir}/1_a.png` });
    await flush();
    expect(t.model.getSnapshot().mediaStatus.isPlaying).toBe(false);
    off();
  });
});

describe("display changes", () => {
  const d = (n: number, isPrimary = false) => ({ id: `monitor-${n}`, label: `Display ${n}`, isPrimary });
  it.each([
    ["monitor-1 with an external display moves to it", [[d(1, true), d(2)]], "monitor-1", "monitor-2"],
    ["the same list spread over arguments", [d(1, true), d(2)], "monitor-1", "monitor-2"],
    ["a selection that is still there stays", [[d(1, true), d(2), d(3)]], "monitor-3", null],
    ["a vanished selection takes the first external display", [[d(1, true), d(2), d(3)]], "monitor-7", "monitor-2"],
    ["a vanished selection with only the primary takes it", [[d(1, true)]], "monitor-2", "monitor-1"],
    ["monitor-1 alone stays", [[d(1, true)]], "monitor-1", null],
    ["an empty list changes nothing", [[]], "monitor-9", null],
    ["no arguments change nothing", [], "monitor-9", null],
    ["an unreadable list changes nothing", [["junk", 3]], "monitor-9", null],
  ])("%s", (_name, args, selected, expected) => {
    expect(nextSelectedMonitor(args as unknown[], selected)).toBe(expected);
  });

  it("the handler logs and writes the new choice into the app settings", () => {
    const t = fullContext();
    t.model.setSettings({ appSettings: { ...t.model.getSnapshot().appSettings, selectedMonitor: "monitor-1" } });
    consoleHandlers(t.ctx)["window_display_changed"](d(1, true), d(2));
    expect(t.model.getSnapshot().appSettings.selectedMonitor).toBe("monitor-2");
    expect(t.logger.has("[App] Display configuration changed. Re-detecting screen layout...")).toBe(true);
  });
});

describe("console subscriptions", () => {
  it("window events and hooks act; the selected Bible version follows into the Bible store", async () => {
    const t = fullContext({ answers: { kivo_force_update_check: null, slide_check_libreoffice: { installed: false } } });
    t.model.setSettings({ appSettings: { ...t.model.getSnapshot().appSettings, selectedBibleVersion: "NKJV" } });
    const off = subscribeConsoleEvents(t.bridge, t.ctx);
    await flush();
    // The page's start value waits until the stored settings are read.
    expect(t.bible.setDefaults).toEqual([]);
    t.ctx.store.set({ settingsRead: true });
    await flush();
    expect(t.bible.setDefaults).toEqual(["NKJV"]);
    // A slow write of an earlier choice must not land after the later one.
    let release = () => {};
    t.bible.slow = { id: "WEB", gate: new Promise<void>((r) => (release = r)) };
    t.model.setSettings({ appSettings: { ...t.model.getSnapshot().appSettings, selectedBibleVersion: "WEB" } });
    t.model.setSettings({ appSettings: { ...t.model.getSnapshot().appSettings, selectedBibleVersion: "KJV" } });
    await flush();
    release();
    await flush();
    expect(t.bible.setDefaults).toEqual(["NKJV", "WEB", "KJV"]);
    expect(t.bible.defaultId).toBe("KJV");
    expect(t.logger.has("[App] Synced default Bible version to database: KJV")).toBe(true);

    // One stored song and one deleted note: live content is resolved again once for each.
    const rev = t.model.getSnapshot().contentRevision;
    t.library.songs.announce();
    t.library.notes.announce();
    expect(t.model.getSnapshot().contentRevision).toBe(rev + 2);
    // Requests come through the console's channel and, from outside, as window events.
    t.ctx.commands!.request({ kind: "open-bible-downloads" });
    window.dispatchEvent(new Event("kivo:open-bible-downloads"));
    expect(t.dialogs).toEqual(["bible-downloads", "bible-downloads"]);
    window.dispatchEvent(new CustomEvent("kivo:simulate-update", { detail: { step: "downloading" } }));
    expect(t.ctx.store.getState().updateSimulation).toMatchObject({ status: "downloading", progress: { percent: 64 } });
    window.dispatchEvent(new Event("kivo:check-updates"));
    await (window as unknown as { checkForUpdates(): Promise<void> }).checkForUpdates();
    expect(t.host.calls.filter((c) => c.cmd === "kivo_force_update_check")).toHaveLength(2);
    t.ctx.commands!.request({ kind: "check-updates" });
    await flush();
    expect(t.host.calls.filter((c) => c.cmd === "kivo_force_update_check")).toHaveLength(3);

    t.host.deliver("menu_open_tab", "powerpoint");
    await flush();
    expect(t.host.calls.filter((c) => c.cmd === "slide_check_libreoffice")).toHaveLength(1);
    expect(t.ctx.store.getState().dialogs.libreoffice).toBe(true);
    off();
  });

  it("unmounting removes exactly the console's listeners, hooks and timers", async () => {
    vi.useFakeTimers();
    const t = fullContext({ answers: { kivo_force_update_check: null } });
    const other = { hook: 0, event: 0 };
    t.bridge.on("remote_command_message", () => other.event++);
    await vi.advanceTimersByTimeAsync(0);
    const before = t.host.listenerCount();
    const timersBefore = vi.getTimerCount();
    const off = subscribeConsoleEvents(t.bridge, t.ctx);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.host.listenerCount()).toBeGreaterThan(before + 40);
    // Pending work of every kind: Bible pushes, the converter re-check and the simulation.
    t.ctx.presentations!.onMissingEngine!();
    (window as unknown as { simulateUpdate(step: string): void }).simulateUpdate("flow");
    expect(vi.getTimerCount()).toBeGreaterThan(timersBefore + 3);
    off();
    expect(vi.getTimerCount()).toBe(timersBefore);
    expect(t.host.listenerCount()).toBe(before);
    expect(t.ctx.presentations!.onMissingEngine).toBeNull();
    expect("checkForUpdates" in window || "simulateUpdate" in window).toBe(false);
    t.host.deliver("remote_command_message", { text: "hello" });
    expect(other.event).toBe(1);
    expect(t.speaker.getView().messages).toEqual([]);
    const rev = t.model.getSnapshot().contentRevision;
    t.library.songs.announce();
    window.dispatchEvent(new Event("kivo:check-updates"));
    t.ctx.commands!.request({ kind: "check-updates" });
    expect(t.model.getSnapshot().contentRevision).toBe(rev);
    expect(t.host.calls.filter((c) => c.cmd === "kivo_force_update_check")).toHaveLength(0);
    // Another component's hook is left alone.
    const mine = () => Promise.resolve();
    const off2 = subscribeConsoleEvents(t.bridge, t.ctx);
    (window as unknown as { checkForUpdates: unknown }).checkForUpdates = mine;
    off2();
    expect((window as unknown as { checkForUpdates: unknown }).checkForUpdates).toBe(mine);
    delete (window as unknown as { checkForUpdates?: unknown }).checkForUpdates;
  });
});

describe("start-time bookmark check", () => {
  it("an empty list is restored from the library backup; a list with bookmarks is left alone", async () => {
    const host = new FakeHost();
    host.reply = (cmd) => (cmd === "bookmarks_load_backup" ? [{ id: "b1", tab: "songs", order: 0 }, { bogus: true }] : null);
    const bridge = createIpcRenderer(host);
    const logger = new MemoryLogger();
    const db = openKivoDB(new IDBFactory());
    const service = new BookmarkService(() => db, () => bridge, logger as never);
    await checkBookmarks(service, logger);
    expect((await service.getAllBookmarks()).map((b) => b.id)).toEqual(["b1"]);
    await checkBookmarks(service, logger);
    expect(host.calls.filter((c) => c.cmd === "bookmarks_load_backup")).toHaveLength(1);
  });
});
