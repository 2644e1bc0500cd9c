// An output window's page: its own copy of the live fields (the page's output store), filled from
// the saved live state and then from the console's messages; its own settings and theme. It emits
// no `ready`, publishes nothing, shows no toasts, acts on no phone command and runs none of the
// console's background work.
import { useEffect, useMemo, useRef, useState } from "react";
import { EVENTS, ipc, type IpcRenderer } from "../bridge";
import { outputWindow } from "../bridge/outputs";
import { realClock, type Clock } from "../core/clock";
import { PageLogger } from "../core/PageLogger";
import { outputStatus } from "../live/outputs";
import { useLiveFields } from "../live/useLive";
import type { LiveSnapshot } from "../live/types";
import { fontService } from "../settings/FontService";
import { settingsService } from "../settings/SettingsService";
import { readStoredSettings, type StartupSettings } from "../settings/storedSettings";
import { applyTheme, findTheme, THEME_STORAGE_KEY } from "../settings/themes";
import { takeGameState } from "../games/frame/wire";
import { attachOutputKeyboard } from "./keys";
import { outputStore, type OutputPatch, type OutputStore } from "./outputStore";
import { LiveGameSource } from "./liveGame";
import { ProjectionView } from "./ProjectionView";
import { applyProjectionSync, ProjectionReceiver, windowScreen } from "./receiver";
import { OUTPUT_PAGES } from "./pages";
import { projectionTrace } from "./trace";
import { outputTypeOf, pageRenderer, type OutputRenderer } from "./renderers";

export { outputTypeOf };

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

// Warnings only: a line for every message taken would cost every output page on every message.
const receiverLog = { warn: PageLogger.warn, debug: projectionTrace() };

/** What the page's own frame reads; the renderers below subscribe to what they show. */
const PAGE_FIELDS = ["isClear", "isBlackout", "liveSlide", "themeId", "projectorStyle"] as const;

/**
 * The audience window reads every field but the game's state, which its game view reads from the
 * store itself (a game's ticks draw the game alone).
 */
function AudienceOutput({ store, bridge, clock }: { store: OutputStore; bridge?: IpcRenderer; clock: Clock }) {
  const fields = useMemo(() => (Object.keys(store.getSnapshot()) as (keyof LiveSnapshot)[]).filter((k) => k !== "liveGameData"), [store]);
  // Without the game's state: the game view below takes it from the store.
  const s = useLiveFields(store, fields) as LiveSnapshot;
  return (
    <LiveGameSource.Provider value={store}>
      <ProjectionView s={s} bridge={bridge} clock={clock} logger={PageLogger} />
    </LiveGameSource.Provider>
  );
}

/** A page other than the audience's (the stage display, the lower third), drawn again only when a field it shows changes. */
function FieldsRenderer({ renderer, store }: { renderer: OutputRenderer; store: OutputStore }) {
  const s = useLiveFields(store, renderer.fields) as LiveSnapshot;
  const Renderer = renderer.View;
  return <Renderer s={s} />;
}

/** How often at most a page that missed a change of the game asks for the whole state again. */
const GAME_ASK_MS = 1000;

/**
 * The live game's changes on the core's game route: each is placed on the state the page holds; one
 * that does not fit (the page missed one before it) asks the console for the whole state, at most
 * once a second, and the state held stays until it comes. Answers the unsubscribe.
 */
function followGame(store: OutputStore, bridge: IpcRenderer, clock: Clock): () => void {
  let askedAt = -Infinity;
  return bridge.on(EVENTS.sync_game_state, (received: unknown) => {
    const held = store.getSnapshot().liveGameData;
    const { state, gap } = takeGameState(held, received);
    if (state !== held) store.update({ liveGameData: state });
    if (!gap || clock.now() - askedAt < GAME_ASK_MS) return;
    askedAt = clock.now();
    bridge.sync_request_initial_data({ data: undefined }).catch(() => {});
  });
}

export interface OutputPageProps {
  hash: string;
  bridge?: IpcRenderer;
  settings?: StartupSettings;
  /** The page's copy of the live fields; the page's own store when none is given. */
  store?: OutputStore;
  clock?: Clock;
  /** Where the page looks for the command bridge when none was given. */
  findBridge?: () => IpcRenderer | undefined;
}

export function OutputPage({ hash, bridge: given, settings = settingsService, store: givenStore, clock = realClock, findBridge = ipc }: OutputPageProps) {
  const [type] = useState(() => outputTypeOf(hash));
  const window_ = outputWindow(type);
  const transparent = window_.transparent;
  const rules = OUTPUT_PAGES[window_.page];
  const renderer = pageRenderer(window_.page);
  const bridge = useBridge(given, clock, findBridge);
  const store = useMemo(() => givenStore ?? outputStore(type, storedTheme()), []); // eslint-disable-line react-hooks/exhaustive-deps
  const receiver = useMemo(() => new ProjectionReceiver(store, { stage: rules.followsPreview, game: rules.showsGame, logger: receiverLog }), [store]); // eslint-disable-line react-hooks/exhaustive-deps
  const s = useLiveFields(store, PAGE_FIELDS);
  const [loaded, setLoaded] = useState(false);
  const started = useRef(false);

  // The console's messages for the page's whole life; the start-up request once the bridge is known.
  useEffect(
    () => applyProjectionSync(store, { bridge, stage: rules.followsPreview, game: rules.showsGame, announce: rules.announces, receiver, screen: rules.namesScreen ? windowScreen() : undefined }),
    [store, bridge], // eslint-disable-line react-hooks/exhaustive-deps
  );
  // Only the audience page steps the show from its keys.
  useEffect(() => (rules.stepsShow ? attachOutputKeyboard({ bridge }) : undefined), [bridge]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!bridge) return;
    const offs = [
      bridge.on(EVENTS.window_status_update, (st: Record<string, unknown> | null) => {
        store.setWindowStatus(outputStatus(st));
      }),
    ];
    // A page that draws no game does not listen to its ticks, so the core sends them no copy.
    if (rules.showsGame) offs.push(followGame(store, bridge, clock));
    // The reply is the core's answer for this page; the event alone may come before its listener.
    bridge.window_request_status().then((st) => {
      if (st && typeof st === "object") store.setWindowStatus(outputStatus(st));
    }, () => {});
    return () => offs.forEach((off) => off());
  }, [store, bridge]); // eslint-disable-line react-hooks/exhaustive-deps

  // The settings as the console reads them, without NDI, port sync or `ready`; then the fonts.
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void readStoredSettings({
      settings,
      logger: PageLogger,
      apply: (r) => {
        const patch: OutputPatch = {};
        if (r.appSettings) patch.appSettings = { ...store.getSnapshot().appSettings, ...r.appSettings };
        if (r.projectorStyle) patch.projectorStyle = r.projectorStyle;
        // As on the console: a default answer keeps the theme this computer remembers.
        if (r.themeId && (r.themeId !== "default-dark" || !storedTheme())) patch.themeId = r.themeId;
        if (r.activeBackground) Object.assign(patch, r.activeBackground);
        store.update(patch);
      },
    }).then(() => {
      store.update({ settingsLoaded: true });
      setLoaded(true);
    });
    void fontService.registerAllCustomFonts();
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // A style that names a font registers the custom fonts again.
  const font = typeof s.projectorStyle?.fontFamily === "string" ? s.projectorStyle.fontFamily : "";
  useEffect(() => {
    if (font) void fontService.registerAllCustomFonts();
  }, [font]);

  useEffect(() => {
    // A transparent window (the lower third) is keyed over video: it stays transparent, whatever the
    // theme. An id this build does not know is left as the page shows it.
    const id = s.themeId || "default-dark";
    if (!transparent && findTheme(id).id === id) applyTheme(id);
  }, [s.themeId, transparent]);

  return (
    <div
      className="kivo-output-page"
      data-output-type={type}
      data-settings={loaded ? "loaded" : "loading"}
      data-bridge={bridge ? "ready" : "missing"}
      data-clear={String(s.isClear)}
      data-blackout={String(s.isBlackout)}
      data-live-slide={s.liveSlide}
      style={{ position: "fixed", inset: 0, background: transparent ? "transparent" : "#000" }}
    >
      {renderer ? <FieldsRenderer renderer={renderer} store={store} /> : <AudienceOutput store={store} bridge={bridge} clock={clock} />}
    </div>
  );
}
