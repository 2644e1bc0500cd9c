// The console's start-up: the settings load that ends in `ready`, and the tab-order rules.
import { EVENTS, type IpcRenderer } from "../bridge";
import { defaultAppSettings, defaultNdiOutputs } from "../settings/defaults";
import { readStoredSettings, type ReadDeps, type StartupLogger, type StartupSettings, type StoredSettings } from "../settings/storedSettings";

export type ConsoleLogger = StartupLogger;
export type { StartupSettings };

export interface LoadDeps extends ReadDeps {
  bridge: IpcRenderer | undefined;
  /** Sets the settings-loaded flag, right before `ready`. */
  loaded(): void;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/**
 * Reads the stored settings, restores NDI and the active background, adopts the live server's
 * port, and emits `ready` at the end whatever happened on the way. The settings load and the port
 * sync fail apart: each reports only its own failure. Without a bridge there is no port sync and
 * no `ready`: the core's own fallback shows the console.
 */
export async function loadConsoleSettings(deps: LoadDeps): Promise<void> {
  const { bridge, logger } = deps;
  const stored = await readStoredSettings({
    ...deps,
    appRead: (app) => {
      if (!app.ndiEnabled || !bridge) return;
      const outputs = app.ndiOutputs?.length ? app.ndiOutputs : defaultNdiOutputs();
      const name = app.ndiStreamName || defaultAppSettings().ndiStreamName;
      bridge.ndi_start_all({ outputs, streamName: name }).then(
        () => logger.info("[App] NDI broadcast restored from saved settings."),
        (e) => logger.warn("[App] NDI did not start on boot:", errorText(e)),
      );
    },
  });
  if (bridge) await syncLivePort(deps, stored);
  deps.loaded();
  bridge?.emit(EVENTS.ready);
}

/** Adopts the running phone server's port into the app settings and the `port` setting. */
async function syncLivePort(deps: LoadDeps, stored: StoredSettings): Promise<void> {
  const { bridge, logger, apply } = deps;
  if (!bridge) return;
  let info: { port?: number | string } | null;
  try {
    info = await bridge.remote_get_info();
  } catch (e) {
    logger.warn("[App] Startup port sync skipped: the phone server did not answer:", errorText(e));
    return;
  }
  if (!info || info.port === undefined || info.port === null || info.port === "") {
    logger.info("[App] Startup port sync skipped: the phone server is not running.");
    return;
  }
  const port = String(Number(info.port));
  const saved = stored.app?.port;
  if (saved && String(saved) !== port) {
    logger.info(`[App] Startup port sync: saved ${saved} → adopting live server port ${port} (no restart).`);
  }
  apply({ port });
  try {
    await bridge.settings_set({ key: "port", value: port });
  } catch (e) {
    logger.warn("[App] Startup port sync could not store the port:", errorText(e));
  }
}

/** What the console shows a start-up notice with (the page's toasts). */
export interface StartNoticeToasts {
  error(title: string, options: { id: string; description: string; duration: number; closeButton: boolean }): unknown;
}

/**
 * Shows what the core's start did that the operator must know (a damaged database set aside and
 * what came back from it, a file moved out of a library folder's place): one notice each, kept
 * until the operator closes it, naming where the old file now is.
 */
export async function showStartNotices(bridge: IpcRenderer | undefined, toasts: StartNoticeToasts, logger: ConsoleLogger): Promise<void> {
  if (!bridge) return;
  let notices: unknown;
  try {
    notices = await bridge.startup_get_notices();
  } catch (e) {
    logger.warn("[App] The start-up notices could not be read:", errorText(e));
    return;
  }
  if (!Array.isArray(notices)) return;
  notices.forEach((n: unknown, i) => {
    const notice = n as { title?: unknown; message?: unknown };
    if (typeof notice?.title !== "string" || typeof notice.message !== "string") return;
    logger.warn(`[App] ${notice.title}: ${notice.message}`);
    toasts.error(notice.title, { id: `kivo-start-notice-${i}`, description: notice.message, duration: Infinity, closeButton: true });
  });
}

/** The Bible store's default version, as the selected-version sync uses it. */
export interface BibleDefaults {
  getDefaultVersion(): Promise<{ id: string } | null>;
  setDefaultVersion(id: string): Promise<void>;
}

/** Open once the stored settings have been read; until then the page's defaults are not written. */
export interface SettingsGate {
  getState(): { settingsRead: boolean };
  subscribe(listener: () => void): () => void;
}

interface SelectedVersionSource {
  getSnapshot(): { appSettings: { selectedBibleVersion?: string } };
  subscribe(listener: () => void): () => void;
}

/**
 * Writes each value of the selected Bible version to the Bible store. The writes run one after
 * the other, so the last selection is the one that stays. With a gate, nothing is written before
 * the stored settings are read: the page's default must not replace the stored choice at start,
 * nor for good when reading the settings fails.
 */
export function syncSelectedBibleVersion(
  model: SelectedVersionSource,
  bible: BibleDefaults,
  logger: { info(m: string, d?: unknown): void; error(m: string, d?: unknown): void },
  gate?: SettingsGate,
): () => void {
  let last: string | undefined;
  let chain: Promise<void> = Promise.resolve();
  let stopped = false;
  const sync = (version: string) => {
    chain = chain.then(async () => {
      if (stopped) return;
      try {
        const current = await bible.getDefaultVersion();
        if (current?.id === version) return;
        await bible.setDefaultVersion(version);
        logger.info(`[App] Synced default Bible version to database: ${version}`);
      } catch (e) {
        logger.error("[App] Failed to sync default Bible version to database:", errorText(e));
      }
    });
  };
  const look = () => {
    if (gate && !gate.getState().settingsRead) return;
    const version = model.getSnapshot().appSettings.selectedBibleVersion;
    if (!version || version === last) return;
    last = version;
    sync(version);
  };
  const off = model.subscribe(look);
  const offGate = gate?.subscribe(look);
  look();
  return () => {
    stopped = true;
    off();
    offGate?.();
  };
}

/** The bookmark check at start: an empty list is restored from the library folder's copy. */
export async function checkBookmarks(
  bookmarks: { getAllBookmarks(): Promise<unknown[]>; restoreFromFilesystemBackup(): Promise<boolean> },
  logger: ConsoleLogger,
): Promise<void> {
  try {
    const list = await bookmarks.getAllBookmarks();
    if (list.length > 0) return;
    if (await bookmarks.restoreFromFilesystemBackup()) logger.info("[App] Bookmarks restored from the library backup");
  } catch (e) {
    logger.warn("[App] Bookmark check failed:", errorText(e));
  }
}
