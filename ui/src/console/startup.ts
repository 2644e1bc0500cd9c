// The console's start-up: the settings load that ends in `ready`, and the tab-order rules.
import { EVENTS, type IpcRenderer } from "../bridge";
import type { ActiveBackground, AppSettings, ProjectorStyle } from "../settings/types";
import { defaultAppSettings, defaultNdiOutputs, defaultProjectorStyle } from "../settings/defaults";
import { toRawMediaUrl } from "../content/mediaLocation";

export interface ConsoleLogger {
  info(message: string, data?: unknown): void;
  warn(message: string, data?: unknown): void;
}

/** What the settings load reads from the settings service. */
export interface StartupSettings {
  getProjectorSettings(): Promise<ProjectorStyle | null | undefined>;
  getAppSettings(): Promise<AppSettings | null | undefined>;
  getActiveBackground(): Promise<ActiveBackground | null | undefined>;
}

export interface LoadResult {
  projectorStyle?: ProjectorStyle;
  appSettings?: AppSettings;
  themeId?: string;
  activeBackground?: ActiveBackground;
  /** The running phone server's port (decimal text): it replaces only the app settings' port. */
  port?: string;
}

export interface LoadDeps {
  settings: StartupSettings;
  bridge: IpcRenderer | undefined;
  logger: ConsoleLogger;
  /** Applies each partial result as it becomes known. */
  apply(result: LoadResult): void;
  /** Sets the settings-loaded flag, right before `ready`. */
  loaded(): void;
  /** The stored settings were read and applied (not called when reading them failed). */
  settingsRead?(): void;
  /** Output pages load the same settings but restore no NDI and emit no `ready`. */
  outputPage?: boolean;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

const BACKGROUND_KEYS = ["defaultBgImage", "defaultBgVideo", "defaultBgAudio"] as const;

/**
 * Reads the stored settings, restores NDI and the active background, adopts the live server's
 * port, and emits `ready` at the end whatever happened on the way. The settings load and the port
 * sync fail apart: each reports only its own failure. Without a bridge there is no port sync and
 * no `ready`: the core's own fallback shows the console.
 */
export async function loadConsoleSettings(deps: LoadDeps): Promise<void> {
  const stored = await readStoredSettings(deps);
  // The port sync is the console's work; output pages leave the stored port alone.
  if (deps.bridge && !deps.outputPage) await syncLivePort(deps, stored);
  deps.loaded();
  if (!deps.outputPage) deps.bridge?.emit(EVENTS.ready);
}

/** The stored settings as read (undefined when nothing was stored or the read failed). */
interface StoredSettings {
  app?: AppSettings;
}

async function readStoredSettings(deps: LoadDeps): Promise<StoredSettings> {
  const { settings, bridge, logger, apply } = deps;
  const out: StoredSettings = {};
  try {
    const [style, app] = await Promise.all([settings.getProjectorSettings(), settings.getAppSettings()]);
    if (style) apply({ projectorStyle: { ...defaultProjectorStyle(), ...style } });
    if (app) {
      out.app = app;
      const merged = { ...defaultAppSettings(), ...app };
      const record = merged as unknown as Record<string, unknown>;
      for (const key of BACKGROUND_KEYS) {
        if (typeof record[key] === "string") record[key] = toRawMediaUrl(record[key] as string);
      }
      apply({ appSettings: merged, themeId: app.theme || "default-dark" });
      if (app.ndiEnabled && bridge && !deps.outputPage) {
        const outputs = app.ndiOutputs?.length ? app.ndiOutputs : defaultNdiOutputs();
        const name = app.ndiStreamName || defaultAppSettings().ndiStreamName;
        bridge.ndi_start_all({ outputs, streamName: name }).then(
          () => logger.info("[App] NDI broadcast restored from saved settings."),
          (e) => logger.warn("[App] NDI did not start on boot:", errorText(e)),
        );
      }
    }
    // The stored settings are in (with nothing stored, the defaults are the settings).
    deps.settingsRead?.();
    const bg = await settings.getActiveBackground();
    if (bg && (bg.liveBgImage || bg.liveBgVideo || bg.liveBgAudio || bg.liveBgColor)) {
      apply({
        activeBackground: {
          liveBgImage: toRawMediaUrl(bg.liveBgImage ?? ""),
          liveBgVideo: toRawMediaUrl(bg.liveBgVideo ?? ""),
          liveBgAudio: toRawMediaUrl(bg.liveBgAudio ?? ""),
          liveBgColor: bg.liveBgColor ?? "",
        },
      });
    }
    logger.info("[App] Core settings initialized successfully");
  } catch (e) {
    logger.warn("[App] Load settings failed - continuing with defaults", errorText(e));
  }
  return out;
}

/** Adopts the running phone server's port into the app settings and the `port` setting. */
async function syncLivePort(deps: LoadDeps, stored: StoredSettings): Promise<void> {
  const { bridge, logger, apply } = deps;
  if (!bridge) return;
  let info: { port?: number | string } | null;
  try {
    info = await bridge.remote_get_info<{ port?: number | string } | null>();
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
