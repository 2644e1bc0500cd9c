// The page's root: an output page when the fragment begins with "#projection", else the console.
import { useEffect, useMemo, useRef, useState } from "react";
import { ipc, type IpcRenderer } from "../bridge";
import { PageLogger } from "../core/PageLogger";
import { toast } from "../core/Toaster";
import { createLiveModel, type LiveModel } from "../live/model";
import { useLiveFields } from "../live/useLive";
import { attachConsoleKeyboard } from "../live/keyboard";
import { applyTheme, findTheme, THEME_STORAGE_KEY } from "../settings/themes";
import { settingsService } from "../settings/SettingsService";
import { defaultAppSettings } from "../settings/defaults";
import { checkBookmarks, loadConsoleSettings, showStartNotices, type StartupSettings } from "./startup";
import { bookmarkService } from "../library/bookmarks";
import { MobileBroker } from "../remote/mobileBroker";
import { HEADER_TAB_ORDER_KEY, moveTab, resolveTabOrder } from "./tabs";
import { Shell } from "./Shell";
import { outputStatus } from "../live/outputs";
import { ConsoleDialogs } from "./ConsoleDialogs";
import { ConsoleStore, useConsoleState } from "./consoleState";
import { OutputPage } from "../output/OutputPage";
import { StartupScreen } from "../output/render";
import { applyRemoteStatus, subscribeConsoleEvents, type ConsoleEventContext } from "./events";
import { mountSyncHost } from "./syncHost";
import { pageServices, type PageSettings } from "./pageServices";
import { voiceModeNotice } from "./voiceHub";
import { registerStyleDialogParts } from "../settings/StyleSettingsDialog";
import { BibleStoreView } from "../bible/store";
import { RichText, TickerBar, VerseView } from "../output/render";
// The settings dialog's network category belongs to the phone remote.
import "../remote/NetworkCategory";

// The style dialog's "Download Bibles" tab is the Bible store: every download
// path of the console (the Bible tab, the picker, the new-versions notice) opens it.
// Its preview draws with the outputs' own renderers.
registerStyleDialogParts({ BibleStore: BibleStoreView, VerseView, RichText, TickerBar });

export interface ConsoleSettings extends StartupSettings, Pick<PageSettings, "saveActiveBackground"> {
  saveAppSettings(settings: any): Promise<void>;
  saveProjectorSettings(style: any): Promise<void>;
  isTourCompleted(): Promise<boolean>;
  setTourCompleted(): Promise<void>;
}

export interface ConsoleDeps {
  bridge?: IpcRenderer;
  settings?: ConsoleSettings;
  model?: LiveModel;
  store?: ConsoleStore;
  /** The splash length (the start-up screen runs 500 ms longer) and the hold after it, in ms. */
  splashMs?: number;
  holdMs?: number;
  hash?: string;
}

/** Swallows the keys that would open the web view's developer tools. */
export function isDevToolsKey(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">): boolean {
  if (e.key === "F12") return true;
  const k = e.key.toUpperCase();
  return (e.ctrlKey || e.metaKey) && (e.shiftKey || e.altKey) && (k === "I" || k === "J" || k === "C");
}

function useDevToolsGuard() {
  useEffect(() => {
    const on = (e: KeyboardEvent) => {
      if (!isDevToolsKey(e)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener("keydown", on, true);
    return () => window.removeEventListener("keydown", on, true);
  }, []);
}

export function ConsoleRoot({ deps = {} }: { deps?: ConsoleDeps }) {
  useDevToolsGuard();
  const [mode] = useState(() => ((deps.hash ?? window.location.hash).startsWith("#projection") ? "output" : "console"));
  return mode === "output" ? <OutputPage hash={deps.hash ?? window.location.hash} bridge={deps.bridge ?? ipc()} settings={deps.settings ?? settingsService} /> : <Console deps={deps} />;
}

function storedTheme(): string | null {
  try {
    return window.localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** What the root itself reads of the live state: the theme and the settings it saves. */
const ROOT_FIELDS = ["themeId", "appSettings", "projectorStyle", "settingsLoaded"] as const;

function Console({ deps }: { deps: ConsoleDeps }) {
  const bridge = deps.bridge ?? ipc();
  const settings = deps.settings ?? (settingsService as unknown as ConsoleSettings);
  const model = useMemo(() => deps.model ?? createLiveModel(pageServices(bridge, settings)), []); // eslint-disable-line react-hooks/exhaustive-deps
  const store = useMemo(() => deps.store ?? new ConsoleStore(), []); // eslint-disable-line react-hooks/exhaustive-deps
  const s = useLiveFields(model, ROOT_FIELDS);
  const c = useConsoleState(store);
  const started = useRef(false);
  const loadedApp = useRef<unknown>(null);
  const loadedStyle = useRef<unknown>(null);

  const eventContext: ConsoleEventContext = {
    model,
    store,
    logger: PageLogger,
    toast,
    setVoiceMode: (on) => store.setVoiceMode(on),
    setConnection: (connection) => store.set({ connection }),
    connection: () => store.getState().connection,
    openDialog: (d) => (d === "bible-downloads" ? store.openBibleDownloads() : store.setDialog(d, true)),
  };
  useEffect(() => subscribeConsoleEvents(bridge, eventContext), []); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => mountSyncHost({ model, bridge, logger: PageLogger }), [model]); // eslint-disable-line react-hooks/exhaustive-deps
  // The show keys act on the console's live model, once per press.
  useEffect(() => attachConsoleKeyboard(model), [model]);

  // Start-up: the theme, then the settings load that ends in `ready`.
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    let stored: string | null = null;
    try {
      stored = window.localStorage.getItem(THEME_STORAGE_KEY);
    } catch {
      // No stored theme.
    }
    const themeId = stored || "default-dark";
    model.setSettings({ themeId, appSettings: { ...defaultAppSettings(), ...s.appSettings, theme: themeId } });
    PageLogger.info("[App] Starting splash sequence");
    void loadConsoleSettings({
      settings,
      bridge,
      logger: PageLogger,
      apply: (r) => {
        const patch: Parameters<LiveModel["setSettings"]>[0] = {};
        if (r.appSettings) patch.appSettings = r.appSettings;
        if (r.projectorStyle) patch.projectorStyle = r.projectorStyle;
        if (r.themeId) {
          // A database without a saved theme answers the default; the theme this computer
          // remembers is kept then, instead of reverting to the default at every start.
          const keep = r.themeId === "default-dark" ? storedTheme() : null;
          patch.themeId = keep || r.themeId;
          if (keep && patch.appSettings) patch.appSettings = { ...patch.appSettings, theme: keep };
        }
        if (r.port) {
          // The live port replaces the stored one; the rest of the settings stay as loaded.
          patch.appSettings = { ...(patch.appSettings ?? model.getSnapshot().appSettings), port: r.port };
          store.setPhoneServer({ port: r.port });
        }
        model.setSettings(patch);
        if (r.activeBackground) model.publishLiveState(r.activeBackground as never);
      },
      settingsRead: () => store.set({ settingsRead: true }),
      loaded: () => {
        const now = model.getSnapshot();
        loadedApp.current = now.appSettings;
        loadedStyle.current = now.projectorStyle;
        model.publishLiveState({ settingsLoaded: true } as never);
      },
    });
    if (bridge) {
      bridge.remote_get_status().then(
        (st) => applyRemoteStatus(eventContext, st),
        (e) => {
          PageLogger.warn("[App] Failed to fetch initial remote status:", String(e));
          store.set({ connection: "disconnected" });
        },
      );
      bridge.network_get_ip().then(
        (ip) => {
          if (!ip) return;
          // The detected address is the phone server's; the stored one stays the operator's override.
          store.setPhoneServer({ ip });
        },
        (e) => PageLogger.warn("[App] Failed to resolve system IP:", String(e)),
      );
      bridge.kivo_get_app_version().then((v) => store.set({ version: v ?? "" }), () => {});
      // Which outputs are open is the core's to say: the page starts with none after a reload or a
      // session open while the windows themselves stay. The reply is applied, since the status
      // event can reach the page before its listener is confirmed.
      bridge.window_request_status().then((st) => {
        if (st && typeof st === "object") model.setWindowStatus(outputStatus(st));
      }, () => {});
    }
    void checkBookmarks(bookmarkService, PageLogger);
    void showStartNotices(bridge, toast, PageLogger);
    MobileBroker.init(bridge, { clear: () => model.services.publisher.clear(), logger: PageLogger });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The theme follows the theme id; the app settings' theme wins when it differs.
  useEffect(() => {
    // The current id, not the first render's: the start-up effect has just set it.
    const id = model.getSnapshot().themeId || "default-dark";
    // With no theme chosen yet the page already wears the default one; the root stays untouched.
    if (id === "default-dark" && !document.documentElement.hasAttribute("data-theme") && !storedTheme()) return;
    // An id this build does not know (a newer version's theme) is left as the page shows it.
    if (findTheme(id).id !== id) return;
    applyTheme(id);
  }, [s.themeId]);
  useEffect(() => {
    const now = model.getSnapshot();
    const t = now.appSettings?.theme;
    if (t && t !== now.themeId) model.setSettings({ themeId: t });
  }, [s.appSettings?.theme]); // eslint-disable-line react-hooks/exhaustive-deps

  // Persistence, only once the stored settings are in and only for later changes.
  useEffect(() => {
    if (!s.settingsLoaded || s.appSettings === loadedApp.current) return;
    settings.saveAppSettings(s.appSettings).then(
      () => {
        PageLogger.info("[App] Persistent settings synchronized");
        if (s.appSettings.port) void bridge?.settings_set({ key: "port", value: String(s.appSettings.port) });
      },
      (e) => PageLogger.warn("[App] Failed to persist app settings:", String(e)),
    );
  }, [s.appSettings, s.settingsLoaded]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!s.settingsLoaded || s.projectorStyle === loadedStyle.current) return;
    const id = setTimeout(() => {
      settings.saveProjectorSettings(s.projectorStyle).then(
        () => PageLogger.info("[App] Style protocols synchronized"),
        (e) => PageLogger.warn("[App] Failed to persist style settings:", String(e)),
      );
    }, 400);
    return () => clearTimeout(id);
  }, [s.projectorStyle, s.settingsLoaded]); // eslint-disable-line react-hooks/exhaustive-deps

  // Phases: the start-up animation reports its end, a hold follows, then the console and the tour
  // or the phone dialog.
  useEffect(() => {
    if (!c.animationDone) return;
    const hold = setTimeout(() => {
      if (store.getState().phase === "SPLASH") store.set({ phase: "APP" });
    }, deps.holdMs ?? 3000);
    return () => clearTimeout(hold);
  }, [c.animationDone]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (c.phase !== "APP") return;
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    settings.isTourCompleted().catch(() => false).then((done) => {
      if (cancelled) return;
      timer = setTimeout(() => store.setDialog(done ? "remote" : "tour", true), 1000);
    });
    return () => { cancelled = true; if (timer) clearTimeout(timer); };
  }, [c.phase]); // eslint-disable-line react-hooks/exhaustive-deps

  // Voice mode lives in the console store; the live model carries it to the outputs.
  useEffect(() => {
    model.setSettings({ voiceMode: c.voice.on });
    model.setVoiceHubInBackground(c.voice.on && !c.voice.hubFront);
    if (c.voice.on) {
      void voiceModeNotice(model.getSnapshot().appSettings).then((notice) => toast[notice.kind](notice.title, { description: notice.description }));
    }
  }, [c.voice.on]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    model.setVoiceHubInBackground(c.voice.on && !c.voice.hubFront);
  }, [c.voice.hubFront]); // eslint-disable-line react-hooks/exhaustive-deps

  const headerOrder = resolveTabOrder(s.appSettings?.headerTabOrder, window.localStorage, HEADER_TAB_ORDER_KEY);
  const onHeaderOrder = (order: string[], moved: string, target: string) => {
    const next = moveTab(order, moved, target);
    try {
      window.localStorage.setItem(HEADER_TAB_ORDER_KEY, JSON.stringify(next));
    } catch {
      PageLogger.warn("[App] Failed to save header tab order to localStorage");
    }
    model.setSettings({ appSettings: { ...model.getSnapshot().appSettings, headerTabOrder: next } });
  };

  if (c.phase === "SPLASH") {
    return <StartupScreen mode="startup" splashMs={deps.splashMs} onComplete={() => store.set({ animationDone: true })} />;
  }
  return (
    <Shell
      model={model}
      store={store}
      headerOrder={headerOrder}
      onHeaderOrder={onHeaderOrder}
      dialogs={<ConsoleDialogs model={model} store={store} bridge={bridge} onTourCompleted={() => void settings.setTourCompleted()} />}
    />
  );
}
