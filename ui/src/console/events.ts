// The console's handlers for the native menu, the phone remote, the output windows, new Bibles
// and the network. Each handler reads the console's state when its event arrives.
import type { EventName, EventPayloads, IpcRenderer } from "../bridge";
import { OUTPUT_TYPES } from "../bridge/outputs";
import { bibleService } from "../bible/bibleService";
import { consoleCommands, takeWindowCommands, type ConsoleCommand, type ConsoleCommands } from "../core/consoleCommands";
import { progressStore } from "../core/progressStore";
import { bookmarkService, type Bookmark } from "../library/bookmarks";
import { noteService } from "../library/notes";
import { songService } from "../library/songs";
import { PRESENTATION_FILE_ACCEPT, presentationService } from "../library/presentationService";
import type { LiveModel } from "../live/model";
import { outputStatus } from "../live/outputs";
import { phoneCommandHandlers, projectUpload } from "../live/phone";
import { staysHereText } from "../media/playerFilesAway";
import type { OutputType } from "../live/types";
import { RequestLedger } from "../output/protocol";
import { refreshConnectDialogs } from "../remote/connectDialog";
import { speakerMessages } from "../remote/speakerMessages";
import type { ConsoleStore } from "./consoleState";
import { createLibreOfficeWatch } from "./libreoffice";
import { phoneDataHandlers, startBiblePushes, type PhoneBible, type PhoneLibrary } from "./phoneData";
import { createSessionFiles, hostDialogs, insideHost, type SessionFiles } from "./session";
import { syncSelectedBibleVersion, type BibleDefaults } from "./startup";
import { checkForUpdates, createUpdateSimulator, updateEventHandlers, watchUpdateDownloaded, type UpdateContext } from "./updates";
import { tabRow } from "../content/kinds";

export interface ConsoleEventContext {
  model: LiveModel;
  store: ConsoleStore;
  logger: { info(m: string, d?: unknown): void; warn(m: string, d?: unknown): void; error(m: string, d?: unknown): void };
  toast: {
    success(title: string, opts?: Record<string, unknown>): unknown;
    error(title: string, opts?: Record<string, unknown>): unknown;
    info(title: string, opts?: Record<string, unknown>): unknown;
    message(title: string, opts?: Record<string, unknown>): unknown;
  };
  /** Voice mode: `on` undefined flips it. */
  setVoiceMode(on?: boolean): void;
  setConnection(status: string): void;
  /** The connection status shown now ("waiting" at start). */
  connection?(): string;
  openDialog(dialog: "settings" | "remote" | "about" | "bible-downloads"): void;
  /** The folder phone uploads are cached in. */
  uploadDir?: string;
  win?: Window;
  /** The command bridge; `subscribeConsoleEvents` sets it. */
  bridge?: IpcRenderer;
  /** The Bible data service (the page's own by default). */
  bible?: PhoneBible & BibleDefaults & { getVersions(): Promise<unknown[]>; subscribe(listener: () => void): () => void };
  bookmarks?: Pick<typeof bookmarkService, "addBookmark" | "clear">;
  speaker?: {
    add(payload: { id?: string; text?: unknown; timestamp?: number }): { text: string } | null;
    attach?(send: (event: "remote_message_reply", payload: unknown) => void): () => void;
  };
  /** What the phones browse of the library. */
  library?: PhoneLibrary;
  /** The presentation service whose missing-engine hook the console takes while mounted. */
  presentations?: { onMissingEngine: (() => void) | null };
  /** Session files; null outside the web-view host. */
  session?: SessionFiles | null;
  progress?: Pick<typeof progressStore, "show" | "update" | "hide">;
  /** Reloads the page after a session was opened. */
  reload?: () => void;
  /** The console's request channel (the page's own by default). */
  commands?: ConsoleCommands;
  /** Whose changes make live content be resolved again (the page's song and note services by default). */
  libraryNotices?: { songs: { subscribe(l: () => void): () => void }; notes: { subscribe(l: () => void): () => void } };
}

export const PAIRING_ALERT = "Many wrong pairing PINs were tried, so a new PIN was drawn.";
export const PAIRING_ALERT_TOAST_ID = "kivo-pairing-alert";
export const NEW_SERVICE_QUESTION = "Are you sure you want to start a new service? This will clear your current bookmarks.";
export const SESSION_TOAST_ID = "kivo-session";
/** The toast of a live clip that the audience window cannot play; a new failure replaces it. */
export const AUDIENCE_MEDIA_TOAST_ID = "kivo-audience-media";

/** The toast of a library file set aside (one per file: a newer notice replaces the older). */
export const SET_ASIDE_TOAST_ID = "kivo-file-set-aside";

/** What the operator reads when the core set a damaged library file aside; null for a payload without its fields. */
export function setAsideNotice(p: unknown): { file: string; title: string; description: string } | null {
  const { file, keptAs, reason } = (p && typeof p === "object" ? p : {}) as Record<string, unknown>;
  if (typeof file !== "string" || !file || typeof keptAs !== "string" || !keptAs) return null;
  const why = typeof reason === "string" && reason ? `${reason} ` : "";
  return {
    file,
    title: `The library's ${file} could not be read`,
    description: `${why}It was kept as ${keptAs}. The console's own list goes to a new ${file}.`,
  };
}

/** One timer set per subscription, so that everything pending goes at unmount. */
export class ConsoleTimers {
  private readonly ids = new Set<ReturnType<typeof setTimeout>>();
  after(ms: number, fn: () => void): void {
    const id = setTimeout(() => {
      this.ids.delete(id);
      fn();
    }, ms);
    this.ids.add(id);
  }
  clear(): void {
    for (const id of this.ids) clearTimeout(id);
    this.ids.clear();
  }
}

interface DisplayInfo {
  id: string;
  isPrimary?: boolean;
}

/** The monitor the projection should use after a display change; null when the choice stands. */
export function nextSelectedMonitor(args: unknown[], selected: string | undefined): string | null {
  const raw = args.length === 1 && Array.isArray(args[0]) ? (args[0] as unknown[]) : args;
  const list = raw.filter((d): d is DisplayInfo => !!d && typeof d === "object" && typeof (d as DisplayInfo).id === "string");
  if (list.length === 0) return null;
  const external = list.find((d) => !d.isPrimary);
  const gone = !list.some((d) => d.id === selected);
  if (!gone && !(external && selected === "monitor-1")) return null;
  const next = (external ?? list[0]).id;
  return next === selected ? null : next;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

function updateContext(ctx: ConsoleEventContext): UpdateContext {
  return { bridge: ctx.bridge, store: ctx.store, logger: ctx.logger, toast: ctx.toast };
}

function sessionFiles(ctx: ConsoleEventContext): SessionFiles | null {
  if (ctx.session !== undefined) return ctx.session;
  const dialogs = insideHost() ? hostDialogs() : null;
  return ctx.bridge && dialogs ? createSessionFiles(ctx.bridge, dialogs) : null;
}

/** The library the phones browse: songs and notes of the live model's stores, presentations of the service. */
function phoneLibrary(ctx: ConsoleEventContext): PhoneLibrary {
  if (ctx.library) return ctx.library;
  const { songs, notes } = ctx.model.services;
  return {
    getAllSongs: () => songs.getAllSongs(),
    getAllNotes: () => notes.getAllNotes(),
    getAllPresentations: () => presentationService.getAllPresentations(),
    getSlides: (id) => presentationService.getSlides(id),
  };
}

const obj = (p: unknown): Record<string, unknown> => (p && typeof p === "object" ? (p as Record<string, unknown>) : {});

/** The last remote status each console applied, as text. */
const lastRemoteStatus = new WeakMap<ConsoleStore, string>();

/**
 * Applies a remote status record, as the status event and the start-up request do. A status equal
 * to the last one applied (the same event heard twice) is not applied again. The activity log
 * records only real changes of the link: a status that leaves the link as it was (a second phone,
 * a refresh) adds nothing.
 */
export function applyRemoteStatus(ctx: ConsoleEventContext, status: unknown): void {
  const text = JSON.stringify(status ?? null);
  if (lastRemoteStatus.get(ctx.store) === text) return;
  lastRemoteStatus.set(ctx.store, text);
  // The console's own status record carries the PIN: it is shown, never logged.
  const { pin: _pin, ...shown } = obj(status);
  ctx.logger.info("[App] Remote status update:", shown);
  const next = obj(status).connected === true ? "connected" : "disconnected";
  const before = ctx.connection?.();
  ctx.setConnection(next);
  if (before === next) return;
  // At start nothing was linked: a first "disconnected" is no change of the link.
  if (next === "disconnected" && (before === undefined || before === "waiting")) return;
  if (next === "connected") ctx.model.logLiveEvent("Remote Link", "Mobile terminal established handshake", "system");
  else ctx.model.logLiveEvent("Remote Link", "Mobile terminal connection severed", "system");
}

/** The handlers by channel, before subscription; tests call them directly. */
export function consoleHandlers(ctx: ConsoleEventContext, timers = new ConsoleTimers()): Record<string, (...args: unknown[]) => unknown> {
  const { model } = ctx;
  const win = ctx.win ?? window;
  const bookmarks = ctx.bookmarks ?? bookmarkService;
  const speaker = ctx.speaker ?? speakerMessages;
  const progress = ctx.progress ?? progressStore;
  const session = sessionFiles(ctx);
  const mediaStatus = (patch: Partial<ReturnType<LiveModel["getSnapshot"]>["mediaStatus"]>) =>
    model.setMediaStatus({ ...model.getSnapshot().mediaStatus, ...patch });

  const SESSION = {
    open: { label: "Opening…", done: "Session loaded — reloading…", log: "[App] Open session failed:", fail: "Could not open session" },
    save: { label: "Saving…", done: "Session saved", log: "[App] Save session failed:", fail: "Could not save session" },
    export: { label: "Exporting…", done: "Session exported", log: "[App] Export session failed:", fail: "Could not export session" },
  } as const;
  const runSession = async (kind: keyof typeof SESSION) => {
    if (!session) return;
    const t = SESSION[kind];
    const op = kind === "open" ? session.open : kind === "save" ? session.save : session.exportTo;
    try {
      const result = await op(() => progress.show(t.label), (pct) => progress.update(pct));
      if (!result) return progress.hide();
      if (kind === "open") {
        progress.update(100);
        ctx.toast.success(t.done, { id: SESSION_TOAST_ID });
        timers.after(600, () => (ctx.reload ?? (() => win.location.reload()))());
        return;
      }
      progress.hide();
      // A package never carries Media Player files: the operator is told which stay here.
      const stays = typeof result === "object" ? staysHereText(result.staysHere) : "";
      ctx.toast.success(t.done, stays ? { id: SESSION_TOAST_ID, description: stays } : { id: SESSION_TOAST_ID });
    } catch (e) {
      progress.hide();
      ctx.logger.error(t.log, errorText(e));
      ctx.toast.error(t.fail, { id: SESSION_TOAST_ID });
    }
  };
  const toggle = (type: OutputType) => () => void model.toggleOutputWindow(type);
  // A toggle request that carries a request id acts once, however many paths bring it.
  const toggles = new RequestLedger();
  const blackout = (p: unknown) => {
    if (!toggles.first(obj(p).requestId)) return;
    const e = obj(p).enabled;
    model.setBlackout(typeof e === "boolean" ? e : !model.getSnapshot().isBlackout);
  };
  const clear = (p: unknown) => {
    if (!toggles.first(obj(p).requestId)) return;
    const e = obj(p).enabled;
    model.setClear(typeof e === "boolean" ? e : !model.getSnapshot().isClear);
  };
  // The upload folder is read when a command arrives: the console learns it after subscribing.
  const phoneOptions = {
    get uploadDir() {
      return ctx.uploadDir ?? "";
    },
  };
  const phone = phoneCommandHandlers(model, phoneOptions);
  const handlers: Record<string, (...args: unknown[]) => unknown> = {
    "menu_file_new": async () => {
      // Inside the host the native dialog answers with a promise; a failed dialog counts as Cancel.
      const ok = await Promise.resolve()
        .then(() => win.confirm(NEW_SERVICE_QUESTION))
        .catch(() => false);
      if (!ok) return;
      try {
        await bookmarks.clear();
        model.logLiveEvent("Service", "Started new service sequence", "system");
      } catch (e) {
        ctx.logger.error("[App] Failed to clear bookmarks for a new service:", errorText(e));
      }
    },
    "menu_file_open": () => runSession("open"),
    "menu_file_save": () => runSession("save"),
    "menu_file_export": () => runSession("export"),
    "menu_import_powerpoint": () => {
      model.publishLiveState({ activeTab: "powerpoint", selectedContextId: "" } as never);
      // The Slides panel renders its file input once the tab is shown.
      timers.after(50, () => {
        const input = Array.from(win.document.querySelectorAll<HTMLInputElement>('input[type="file"]')).find(
          (i) => i.getAttribute("accept") === PRESENTATION_FILE_ACCEPT,
        );
        input?.click();
      });
    },
    "menu_check_updates": () => checkForUpdates(updateContext(ctx)),
    // The Displays menu: one item per output window.
    ...Object.fromEntries(OUTPUT_TYPES.map((o) => [o.menu.event, toggle(o.type)])),
    "menu_open_tab": (tab) => {
      if (typeof tab !== "string" || !tab) return;
      model.publishLiveState({ activeTab: tab, selectedContextId: "" } as never);
    },
    "menu_trigger_game": (id) => {
      if (typeof id !== "string") return;
      model.publishLiveState({ activeTab: "games", previewItem: id } as never);
    },
    "menu_toggle_voice_mode": () => ctx.setVoiceMode(),
    "menu_open_settings": () => ctx.openDialog("settings"),
    "menu_open_voice_settings": () => ctx.openDialog("settings"),
    "menu_view_active_terminals": () => ctx.openDialog("remote"),
    "menu_open_about": () => ctx.openDialog("about"),
    "remote_command_next": () => void model.navigateNext("phone"),
    "remote_command_prev": () => void model.navigatePrevious("phone"),
    "remote_command_toggle_blackout": blackout,
    "remote_command_toggle_clear": clear,
    "remote_command_clear": () =>
      model.publishLiveState({ isProjecting: false, resolvedContent: null, liveOverrideText: "" } as never),
    "remote_command_toggle_voice_mode": (p) => {
      const e = obj(p).enabled;
      ctx.setVoiceMode(typeof e === "boolean" ? e : undefined);
    },
    "remote_command_message": (p) => {
      const added = speaker.add(obj(p) as { text?: unknown });
      if (!added) return;
      const text = added.text;
      ctx.toast.message("Message from speaker", { description: text });
      model.logLiveEvent("Speaker Message", text);
    },
    "remote_command_add_bookmark": async (p) => {
      // The bridge let only a payload of the command's row through; the bookmark takes its fields
      // as that row types them (a slide sent as text is left out), and nothing else of it.
      const b = obj(p) as NonNullable<EventPayloads["remote_command_add_bookmark"]>;
      if (typeof b.id !== "string" || !b.id || typeof b.tab !== "string" || !b.tab) return;
      const text = (v: unknown) => (typeof v === "string" ? v : undefined);
      const bookmark: Bookmark = {
        id: b.id,
        tab: b.tab,
        ...(text(b.contentId) !== undefined ? { contentId: text(b.contentId) } : {}),
        ...(typeof b.slide === "number" ? { slide: b.slide } : {}),
        ...(text(b.title) !== undefined ? { title: text(b.title) } : {}),
        ...(text(b.subtitle) !== undefined ? { subtitle: text(b.subtitle) } : {}),
        ...(text(b.previewText) !== undefined ? { previewText: text(b.previewText) } : {}),
        timestamp: Date.now(),
      };
      try {
        await bookmarks.addBookmark(bookmark);
        ctx.toast.success("Bookmark saved", { description: bookmark.title, duration: 5000 });
      } catch (e) {
        ctx.logger.error("[App] Failed to add bookmark from remote:", errorText(e));
      }
    },
    "remote_command_media_play": () => mediaStatus({ isPlaying: true }),
    "remote_command_media_pause": () => mediaStatus({ isPlaying: false }),
    "remote_command_media_stop": () => mediaStatus({ currentTime: 0, duration: 0, isPlaying: false }),
    "remote_command_media_seek": (p) => {
      const position = Number(obj(p).position);
      if (Number.isFinite(position)) mediaStatus({ currentTime: position });
    },
    "remote_command_identify": () => ctx.toast.message("Mobile device requested identification", { position: "bottom-center" }),
    "remote_status_changed": (status) => applyRemoteStatus(ctx, status),
    // Many wrong PINs: the core drew a new one. The alert names no PIN; the connect dialog shows it.
    "remote_pairing_alert": (p) => {
      const message = typeof obj(p).message === "string" && obj(p).message ? String(obj(p).message) : PAIRING_ALERT;
      ctx.logger.warn("[App] Remote pairing alert:", message);
      refreshConnectDialogs();
      model.logLiveEvent("Remote Link", "Pairing PIN replaced after many wrong attempts", "system");
      ctx.toast.error(message, {
        id: PAIRING_ALERT_TOAST_ID,
        duration: 30000,
        action: { label: "Show new PIN", onClick: () => ctx.openDialog("remote") },
      });
    },
    // A library file that could not be read was renamed beside itself before anything wrote over it.
    "library_file_set_aside": (p) => {
      const n = setAsideNotice(p);
      if (!n) return;
      ctx.logger.warn(`[App] ${n.title}:`, n.description);
      model.logLiveEvent("Library", n.title, "system");
      ctx.toast.error(n.title, { id: `${SET_ASIDE_TOAST_ID}:${n.file}`, description: n.description, duration: 60000 });
    },
    // A phone's upload, from the core's upload route (no phone can raise this event itself).
    "remote_upload_project_media": (p) => projectUpload(model, obj(p), phoneOptions),
    "remote_port_changed": (port) => {
      ctx.logger.info(`[App] remote:port-changed → reflecting backend port ${port} into UI (no restart).`);
      const text = String(Number(port));
      ctx.store.setPhoneServer({ port: text });
      const app = model.getSnapshot().appSettings;
      if (app.port !== text) model.setSettings({ appSettings: { ...app, port: text } });
    },
    "window_status_update": (status) => {
      model.setWindowStatus(outputStatus(obj(status)));
    },
    "window_display_changed": (...args) => {
      ctx.logger.info("[App] Display configuration changed. Re-detecting screen layout...");
      const app = model.getSnapshot().appSettings;
      const next = nextSelectedMonitor(args, app.selectedMonitor);
      if (next) model.setSettings({ appSettings: { ...app, selectedMonitor: next } });
    },
    "projection_media_status": (p) => {
      const m = obj(p);
      const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
      model.setMediaStatus({ currentTime: num(m.currentTime), duration: num(m.duration), isPlaying: m.isPlaying === true });
      const failure = obj(m.failure);
      if (typeof failure.reason === "string" && failure.reason) {
        const name = typeof failure.name === "string" && failure.name ? failure.name : "the live media";
        ctx.logger.error(`[App] The audience window cannot play "${name}":`, failure.reason);
        ctx.toast.error(`The audience screen cannot play “${name}”`, { id: AUDIENCE_MEDIA_TOAST_ID, description: failure.reason, duration: 10000 });
      }
    },
    "kivo_new_bibles_available": (p) => {
      const count = Number(obj(p).count) || 0;
      if (count <= 0) return;
      ctx.toast.info(`${count} new Bible translation${count > 1 ? "s are" : " is"} available!`, {
        description: "Click to open Bible Downloads in Settings.",
        duration: 10000,
        action: { label: "Open", onClick: () => ctx.openDialog("bible-downloads") },
      });
    },
  } satisfies Partial<Record<EventName, (...args: unknown[]) => unknown>>;
  for (const name of ["project_song", "project_text", "project_media", "project_item", "project_scripture"] as const) {
    handlers[`remote_command_${name}`] = (p) => phone[name](p);
  }
  return handlers;
}

/**
 * Subscribes every handler, the window events and hooks, and starts the console's background work
 * (Bible pushes to the phones, the office-converter checks, the Bible version sync). Answers the
 * remover of exactly these subscriptions and timers.
 */
export function subscribeConsoleEvents(bridge: IpcRenderer | undefined, base: ConsoleEventContext): () => void {
  const ctx: ConsoleEventContext = { ...base, bridge };
  const { model, store, logger } = ctx;
  const win = ctx.win ?? window;
  const bible = ctx.bible ?? bibleService;
  const timers = new ConsoleTimers();
  const offs: (() => void)[] = [() => timers.clear()];
  const upd = updateContext(ctx);
  const simulator = createUpdateSimulator(store);
  offs.push(() => simulator.cancel());

  const handlers = {
    ...consoleHandlers(ctx, timers),
    ...updateEventHandlers(upd),
    ...phoneDataHandlers({
      bridge,
      bible,
      library: phoneLibrary(ctx),
      logger,
      selectedVersion: () => model.getSnapshot().appSettings.selectedBibleVersion || "",
    }),
  } as Record<string, (...args: unknown[]) => unknown>;
  if (bridge) {
    for (const [event, fn] of Object.entries(handlers)) offs.push(bridge.on(event as EventName, (payload: unknown) => fn(payload)));
    // Where phone uploads are kept: only files there are shown by their path.
    if (!ctx.uploadDir) {
      bridge.remote_get_upload_dir().then(
        (dir) => {
          if (typeof dir === "string" && dir) ctx.uploadDir = dir;
        },
        (e) => logger.warn("[App] Failed to read the phone upload folder:", errorText(e)),
      );
    }
    // The operator's replies to the speakers go out through this console's bridge.
    const speaker = ctx.speaker ?? speakerMessages;
    if (speaker.attach) offs.push(speaker.attach((event, payload) => bridge.emit(event, payload)));
  }

  const listen = (name: string, fn: (e: Event) => void) => {
    win.addEventListener(name, fn);
    offs.push(() => win.removeEventListener(name, fn));
  };
  listen("offline", () => ctx.toast.error("You are offline. Features requiring internet access may be limited.", { duration: 5000 }));
  listen("online", () => {
    ctx.toast.success("Internet restored.", { duration: 4000 });
    bridge?.kivo_force_update_check({ silent: true }).catch((e) => logger.error("[App] Update check failed:", errorText(e)));
  });
  // The console's own requests, also when they come as window events.
  const commands = ctx.commands ?? consoleCommands;
  offs.push(takeWindowCommands(win, commands));
  const onCommand: { [K in ConsoleCommand["kind"]]?: (c: Extract<ConsoleCommand, { kind: K }>) => void } = {
    "open-bible-downloads": () => ctx.openDialog("bible-downloads"),
    "check-updates": () => void checkForUpdates(upd),
    "simulate-update": (c) => simulator.simulate(c.step),
  };
  offs.push(commands.subscribe((c) => (onCommand[c.kind] as ((c: ConsoleCommand) => void) | undefined)?.(c)));
  // A stored or deleted song or note: what is live is resolved again.
  const library = ctx.libraryNotices ?? { songs: songService, notes: noteService };
  offs.push(library.songs.subscribe(() => model.bumpContentRevision()));
  offs.push(library.notes.subscribe(() => model.bumpContentRevision()));

  // The window hooks, removed only while they are still this console's.
  const hooks = win as unknown as { checkForUpdates?: () => Promise<void>; simulateUpdate?: (step?: unknown) => void };
  const check = () => checkForUpdates(upd);
  const simulate = (step?: unknown) => simulator.simulate(step);
  hooks.checkForUpdates = check;
  hooks.simulateUpdate = simulate;
  offs.push(() => {
    if (hooks.checkForUpdates === check) delete hooks.checkForUpdates;
    if (hooks.simulateUpdate === simulate) delete hooks.simulateUpdate;
  });

  offs.push(watchUpdateDownloaded(upd));
  offs.push(startBiblePushes({ bridge, bible }));
  offs.push(syncSelectedBibleVersion(model, bible, logger, store));

  // The office converter: checked on each switch to a tab that imports office files, and on the service's notice.
  const office = createLibreOfficeWatch({ bridge, store, logger, toast: ctx.toast, hidden: () => win.document.hidden });
  offs.push(() => office.dispose());
  let tab = model.getSnapshot().activeTab;
  if (tabRow(tab)?.imports) void office.checkOnTab();
  offs.push(
    model.subscribe(() => {
      const now = model.getSnapshot().activeTab;
      if (now === tab) return;
      tab = now;
      if (tabRow(now)?.imports) void office.checkOnTab();
    }),
  );
  const presentations = ctx.presentations ?? presentationService;
  const notice = () => office.missingEngine();
  presentations.onMissingEngine = notice;
  offs.push(() => {
    if (presentations.onMissingEngine === notice) presentations.onMissingEngine = null;
  });

  return () => offs.splice(0).reverse().forEach((off) => off());
}
