// The stored settings as a page starts with them: the projector style and the app settings over
// their defaults, the background addresses in stored form, then the active background. The console
// and every output window read them the same way.
import type { ActiveBackground, AppSettings, ProjectorStyle } from "./types";
import { defaultAppSettings, defaultProjectorStyle } from "./defaults";
import { toRawMediaUrl } from "../content/mediaLocation";

export interface StartupLogger {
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

export interface ReadDeps {
  settings: StartupSettings;
  logger: StartupLogger;
  /** Applies each partial result as it becomes known. */
  apply(result: LoadResult): void;
  /** The stored app settings as read, right after they were applied. */
  appRead?(app: AppSettings): void;
  /** The stored settings were read and applied (not called when reading them failed). */
  settingsRead?(): void;
}

/** The stored settings as read (undefined when nothing was stored or the read failed). */
export interface StoredSettings {
  app?: AppSettings;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

const BACKGROUND_KEYS = ["defaultBgImage", "defaultBgVideo", "defaultBgAudio"] as const;

/** Reads and applies the stored settings; a failed read is logged and leaves the defaults. */
export async function readStoredSettings(deps: ReadDeps): Promise<StoredSettings> {
  const { settings, logger, apply } = deps;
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
      deps.appRead?.(app);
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
