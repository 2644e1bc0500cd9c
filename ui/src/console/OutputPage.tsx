// An output window's page: its own copy of the live fields, filled from the saved live state and
// then from the console's messages; its own settings and theme. It emits no `ready`, publishes
// nothing, shows no toasts, acts on no phone command and runs none of the console's background work.
import { useEffect, useMemo, useRef, useState } from "react";
import { EVENTS, ipc, type IpcRenderer } from "../bridge";
import { realClock, type Clock } from "../core/clock";
import { PageLogger } from "../core/PageLogger";
import { createLiveModel, type LiveModel } from "../live/model";
import { loadSavedLive } from "../live/persistence";
import { bridgeOutputWindows, createMemoryServices, type LiveServices } from "../live/services";
import { useLiveState } from "../live/useLive";
import { attachOutputKeyboard } from "../output/keys";
import { ProjectionView } from "../output/ProjectionView";
import { applyProjectionSync, ProjectionReceiver } from "../output/receiver";
import { outputTypeOf, selectOutputRenderer } from "../output/renderers";
import { fontService } from "../settings/FontService";
import { settingsService } from "../settings/SettingsService";
import { applyTheme, findTheme, THEME_STORAGE_KEY } from "../settings/themes";
import { loadConsoleSettings } from "./startup";

export { outputTypeOf };

type OutputSettings = Parameters<typeof loadConsoleSettings>[0]["settings"];

/** How often and how many more times the page looks for the command bridge after mounting. */
export const BRIDGE_RETRY_MS = 1000;
export const BRIDGE_RETRIES = 10;

function storedTheme(): string | null {
  try {
    return window.localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** The page's own services: real storage and windows, no toasts (output pages have no toast host). */
function outputServices(bridge: IpcRenderer | undefined): LiveServices {
  const base = createMemoryServices();
  return {
    ...base,
    outputs: bridge ? bridgeOutputWindows(bridge) : base.outputs,
    logger: PageLogger,
    notifier: {
      message: (t) => PageLogger.info(`[App] Toast not shown on an output page: ${t}`),
      success: (t) => PageLogger.info(`[App] Toast not shown on an output page: ${t}`),
      error: (t) => PageLogger.info(`[App] Toast not shown on an output page: ${t}`),
    },
    storage: window.localStorage,
  };
}

function createOutputModel(bridge: IpcRenderer | undefined, stage: boolean): LiveModel {
  const services = outputServices(bridge);
  const model = createLiveModel(services, { isConsole: false });
  const saved = loadSavedLive(services.storage, services.logger);
  if (saved?.styleSettings) model.applyWorkspace({ projectorStyle: saved.styleSettings });
  if (stage) model.applyWorkspace({ activeTab: "bible", previewItem: "", previewSlide: 1, previewResolvedContent: null });
  // The theme this computer remembers, until the settings or the console say otherwise.
  model.applyWorkspace({ themeId: storedTheme() || "default-dark" });
  return model;
}

/**
 * The command bridge: the one given, else the page's, looked for again every second, ten more
 * times at most. The channel works without it; the core's events need it.
 */
function useBridge(given: IpcRenderer | undefined, clock: Clock, find: () => IpcRenderer | undefined): IpcRenderer | undefined {
  const [bridge, setBridge] = useState(() => given ?? find());
  useEffect(() => {
    if (bridge) {
      PageLogger.info("[ProjectionView] 🚀 IPC Bridge detected, mounting listeners (Dual sync active)");
      return;
    }
    let tries = 0;
    const id = clock.setInterval(() => {
      const found = find();
      if (found) {
        clock.clearInterval(id);
        setBridge(() => found);
        return;
      }
      tries += 1;
      PageLogger.warn(`[ProjectionView] ⚠️ IPC Bridge missing (Retry ${tries}/${BRIDGE_RETRIES})...`);
      if (tries >= BRIDGE_RETRIES) clock.clearInterval(id);
    }, BRIDGE_RETRY_MS);
    return () => clock.clearInterval(id);
  }, [bridge]); // eslint-disable-line react-hooks/exhaustive-deps
  return bridge;
}

export interface OutputPageProps {
  hash: string;
  bridge?: IpcRenderer;
  settings?: OutputSettings;
  model?: LiveModel;
  clock?: Clock;
  /** Where the page looks for the command bridge when none was given. */
  findBridge?: () => IpcRenderer | undefined;
}

export function OutputPage({ hash, bridge: given, settings = settingsService as OutputSettings, model: givenModel, clock = realClock, findBridge = ipc }: OutputPageProps) {
  const [type] = useState(() => outputTypeOf(hash));
  const bridge = useBridge(given, clock, findBridge);
  const model = useMemo(() => givenModel ?? createOutputModel(bridge, type === "stage"), []); // eslint-disable-line react-hooks/exhaustive-deps
  const receiver = useMemo(() => new ProjectionReceiver(model, { stage: type === "stage", logger: PageLogger }), [model]); // eslint-disable-line react-hooks/exhaustive-deps
  const s = useLiveState(model);
  const [loaded, setLoaded] = useState(false);
  const started = useRef(false);

  // The console's messages for the page's whole life; the start-up request once the bridge is known.
  useEffect(
    () => applyProjectionSync(model, { bridge, stage: type === "stage", announce: type === "main", receiver }),
    [model, bridge], // eslint-disable-line react-hooks/exhaustive-deps
  );
  // Only the audience window steps the show from its keys.
  useEffect(() => (type === "main" ? attachOutputKeyboard({ bridge }) : undefined), [bridge]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!bridge) return;
    const offs = [
      bridge.on(EVENTS.window_status_update, (st: Record<string, unknown> | null) => {
        model.setWindowStatus({ main: !!st?.main, stage: !!st?.stage, lowerthird: !!st?.lowerthird });
      }),
      bridge.on(EVENTS.sync_game_state, (state: unknown) => model.applyWorkspace({ liveGameData: state ?? null })),
    ];
    bridge.window_request_status().catch(() => {});
    return () => offs.forEach((off) => off());
  }, [model, bridge]); // eslint-disable-line react-hooks/exhaustive-deps

  // The settings as the console reads them, without NDI, port sync or `ready`; then the fonts.
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void loadConsoleSettings({
      settings,
      bridge,
      logger: PageLogger,
      outputPage: true,
      apply: (r) => {
        const patch: Parameters<LiveModel["applyWorkspace"]>[0] = {};
        if (r.appSettings) patch.appSettings = { ...model.getSnapshot().appSettings, ...r.appSettings };
        if (r.projectorStyle) patch.projectorStyle = r.projectorStyle;
        // As on the console: a default answer keeps the theme this computer remembers.
        if (r.themeId && (r.themeId !== "default-dark" || !storedTheme())) patch.themeId = r.themeId;
        if (r.activeBackground) Object.assign(patch, r.activeBackground);
        model.applyWorkspace(patch);
      },
      loaded: () => {
        model.applyWorkspace({ settingsLoaded: true });
        setLoaded(true);
      },
    });
    void fontService.registerAllCustomFonts();
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // A style that names a font registers the custom fonts again.
  const font = typeof s.projectorStyle?.fontFamily === "string" ? s.projectorStyle.fontFamily : "";
  useEffect(() => {
    if (font) void fontService.registerAllCustomFonts();
  }, [font]);

  useEffect(() => {
    // The lower third is keyed over video: it stays transparent, whatever the theme.
    // An id this build does not know is left as the page shows it.
    const id = s.themeId || "default-dark";
    if (type !== "lowerthird" && findTheme(id).id === id) applyTheme(id);
  }, [s.themeId, type]);

  const Renderer = type === "main" ? null : selectOutputRenderer(type);
  return (
    <div
      className="kivo-output-page"
      data-output-type={type}
      data-settings={loaded ? "loaded" : "loading"}
      data-bridge={bridge ? "ready" : "missing"}
      data-clear={String(s.isClear)}
      data-blackout={String(s.isBlackout)}
      data-live-slide={s.liveSlide}
      style={{ position: "fixed", inset: 0, background: type === "lowerthird" ? "transparent" : "#000" }}
    >
      {Renderer ? <Renderer s={s} /> : <ProjectionView s={s} bridge={bridge} clock={clock} logger={PageLogger} />}
    </div>
  );
}
