// The voice hub: the console's full-window view while voice mode is on. What the microphone hears,
// the verses detected from it, a preview of what is (or would be) on screen, the history tray, the
// switches for the microphone, Auto Sync and AI paraphrase, and the Bible drawer and bookmarks card.
import { isMicToggleKey } from "../../speech/session/sessionEnvironment";
import { EVENTS } from "../../bridge";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties } from "react";
import { BookOpen, Check, Copy, Mic, MicOff, Pin, Settings2, Trash2 } from "lucide-react";
import { useLiveState } from "../../live/useLive";
import type { LiveModel } from "../../live/model";
import { BackgroundLayer } from "../../output/render/BackgroundLayer";
import { ContentTransition } from "../../output/render/ContentTransition";
import { bibleReferenceStyle, bibleTextStyle, resolveTransition, isAnimated } from "../../content/textStyle";
import { AICommandParser } from "../detection/referenceParser";
import { createVoiceProjection, voiceConsoleFor } from "../consoleLink";
import type { VoiceConsole } from "../autoProjection";
import { projectionBroker } from "../../output/broker";
import type { DetectedScripture } from "../types";
import type { BibleVerse } from "../../bible/types";
import type { Bookmark } from "../../library/bookmarks";
import { HubController, type HubControllerState } from "./hubController";
import {
  HEADER_VERSIONS,
  SECONDARY_HEIGHT_KEY,
  TRAY_WIDTH_KEY,
  dragSecondaryHeight,
  dragTrayWidth,
  entryReference,
  readSecondaryHeight,
  readTrayWidth,
  saveSize,
} from "./hubRules";
import type { HubDeps, HubDetection, HubDetectionSnapshot } from "./types";
import { createHubSession, type HubSession, type HubSessionState } from "./session";
import { VoiceBibleDrawer, type DrawerTarget } from "./VoiceBibleDrawer";
import { BookmarksCard } from "./BookmarksCard";
import { AutomationControls } from "./AutomationControls";
import { micView, paraphraseView } from "./hubStatus";
import type { AiWatchState } from "./aiWatch";
import "./hub.css";

export interface VoiceModeHubProps {
  model: LiveModel;
  deps: HubDeps;
  onDisable(): void;
  onMinimise?(): void;
  /** The console's microphone flag and its change callback. */
  micOn: boolean;
  onMicChange(on: boolean): void;
  /** The hub is in front (not in background mode). */
  front: boolean;
}

const CONTROLS_OVERVIEW_MS = 12_000;
const COPY_MARK_MS = 2000;
const RETRY_AFTER_CONNECTING_MS = 10_000;
const SEMANTIC_MISSING = "Semantic search unavailable: model not installed";
/** Without a watch the AI's state is not known: the switch alone is shown. */
const NO_AI_WATCH = { getSnapshot: (): AiWatchState | null => null, subscribe: () => () => {} };

function useStore<T>(store: { subscribe(l: () => void): () => void; getSnapshot(): T }): T {
  const [subscribe, get] = useMemo(() => [(l: () => void) => store.subscribe(l), () => store.getSnapshot()] as const, [store]);
  return useSyncExternalStore(subscribe, get, get);
}

/** Without the detection: no transcript, the paraphrase switch kept for this hub, a parser for the context. */
function standaloneDetection(now: () => number): HubDetection {
  const parser = new AICommandParser({ logger: { info() {}, warn() {}, error() {} }, now });
  let snap: HubDetectionSnapshot = { paraphraseEnabled: false, transcripts: [], liveLine: "", index: { version: null, indexing: false, progress: 0, notice: "" } };
  const listeners = new Set<() => void>();
  const patch = (p: Partial<HubDetectionSnapshot>) => {
    snap = { ...snap, ...p };
    for (const l of [...listeners]) l();
  };
  return {
    parser,
    getSnapshot: () => snap,
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    setParaphraseEnabled: async (on) => patch({ paraphraseEnabled: on }),
    prepareIndex: async () => {},
    handleTranscript: async () => {},
    clearTranscript: () => patch({ transcripts: [], liveLine: "" }),
    stopSession: () => {},
    destroy: () => listeners.clear(),
  };
}

interface HubParts {
  controller: HubController;
  projection: ReturnType<typeof createVoiceProjection>["projection"];
  router: ReturnType<typeof createVoiceProjection>["router"];
  detection: HubDetection;
  session: HubSession;
  console: VoiceConsole;
}

function buildParts(model: LiveModel, deps: HubDeps, onMicChange: (on: boolean) => void): HubParts {
  const logger = model.services.logger;
  let detection: HubDetection | null = null;
  const parser = { setContext: (c: Parameters<HubDetection["parser"]["setContext"]>[0]) => detection?.parser.setContext(c) };
  const { router, projection } = createVoiceProjection({ model, parser, bible: deps.bible, broker: deps.broker, timers: deps.clock });
  detection = deps.createDetection ? deps.createDetection(projection, router) : standaloneDetection(() => model.now());
  const d = detection;
  const consoleSide = voiceConsoleFor(model, deps.broker ?? projectionBroker());
  const controller = new HubController({
    console: consoleSide,
    projection,
    router,
    bible: deps.bible,
    parser: d.parser,
    clearTranscript: () => d.clearTranscript(),
    projectSong: (id, slide) => void model.quickLive("songs", id, slide),
    storage: deps.storage,
    logger,
    clock: { now: () => model.now() },
  });
  const session = (deps.createSession ?? createHubSession)({
    onTranscript: (text, flags) => void d.handleTranscript(text, flags),
    onMicChange,
    wipe: { parser: { clearSessionState: () => d.stopSession() }, projection },
    logger,
  });
  return { controller, projection, router, detection: d, session, console: consoleSide };
}

export function VoiceModeHub(props: VoiceModeHubProps) {
  const { model, deps } = props;
  const micChange = useRef(props.onMicChange);
  micChange.current = props.onMicChange;
  const parts = useMemo(() => buildParts(model, deps, (on) => micChange.current(on)), [model, deps]);
  const { controller, projection, detection, session } = parts;
  const live = useLiveState(model);
  const auto = useStore(projection);
  const hub: HubControllerState = useStore(controller);
  const det = useStore(detection);
  const sess = useStore(session);
  const aiState = useStore<AiWatchState | null>(deps.aiWatch ?? NO_AI_WATCH);
  const logger = model.services.logger;
  const app = live.appSettings;
  const chosen = app.selectedBibleVersion || "NKJV";
  const exiting = useRef(false);

  // Opening: the stored history and passage come back; the microphone, paraphrase and Auto Sync start off.
  useLayoutEffect(() => {
    controller.open();
    if (props.micOn) props.onMicChange(false);
    void detection.setParaphraseEnabled(false);
    if (model.getSnapshot().appSettings.voiceAutoSync) parts.console.onUpdateSettings({ voiceAutoSync: false });
    detection.prepareIndex().catch((e) => logger.warn("[VoiceModeHub] Verse index preparation failed:", String(e)));
    return () => {
      if (!exiting.current) controller.close();
      session.destroy();
      detection.stopSession();
      detection.destroy();
      projection.destroy();
    };
  }, [parts]); // eslint-disable-line react-hooks/exhaustive-deps

  // The console's cleared state leads the hub's flag whenever it changes.
  useEffect(() => projection.setScreenCleared(live.isClear), [live.isClear, projection]);

  // The microphone switch reaches the session.
  useEffect(() => session.setMicOn(props.micOn), [props.micOn, session]);

  // A new default version: the Bible service follows and the history is read again in it.
  useEffect(() => {
    void controller.syncVersion(chosen);
  }, [chosen, controller, hub.installed]);
  // The version the hub really works in (the chosen one, or the default installed one).
  const selected = hub.version ?? chosen;

  // Installed versions change with imports.
  useEffect(() => {
    const reload = () => void controller.reloadInstalled();
    const offs = [EVENTS.bible_import_complete].map((c) => deps.listen?.(c, reload));
    offs.push(deps.bible.subscribe?.(reload));
    return () => {
      for (const off of offs) off?.();
    };
  }, [controller, deps]);

  // ---- panels and sizes
  const [secondaryHeight, setSecondaryHeight] = useState(() => readSecondaryHeight(deps.storage));
  const [trayWidth, setTrayWidth] = useState(() => readTrayWidth(deps.storage));
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [bookmarksOpen, setBookmarksOpen] = useState(false);
  const [micPanelOpen, setMicPanelOpen] = useState(false);
  const [versionsOpen, setVersionsOpen] = useState(false);
  const [overview, setOverview] = useState(true);
  const [copied, setCopied] = useState(false);
  const mainRef = useRef<HTMLDivElement>(null);
  const trayList = useRef<HTMLDivElement>(null);
  const dragging = useRef<null | { kind: "tray"; startWidth: number; startX: number } | { kind: "height" }>(null);

  useEffect(() => projection.setDrawerOpen(drawerOpen), [drawerOpen, projection]);
  useEffect(() => {
    const t = deps.clock.setTimeout(() => setOverview(false), CONTROLS_OVERVIEW_MS);
    return () => deps.clock.clearTimeout(t);
  }, [deps.clock]);

  const startDrag = (e: React.MouseEvent, kind: "tray" | "height") => {
    e.preventDefault();
    dragging.current = kind === "tray" ? { kind, startWidth: trayWidth, startX: e.clientX } : { kind };
    document.body.style.userSelect = "none";
    document.body.style.cursor = kind === "tray" ? "col-resize" : "row-resize";
  };
  useEffect(() => {
    let lastTray = trayWidth;
    let lastHeight = secondaryHeight;
    const move = (e: MouseEvent) => {
      const d = dragging.current;
      if (!d) return;
      if (d.kind === "tray") {
        lastTray = dragTrayWidth(d.startWidth, d.startX, e.clientX, window.innerWidth);
        setTrayWidth(lastTray);
      } else if (mainRef.current) {
        const r = mainRef.current.getBoundingClientRect();
        lastHeight = dragSecondaryHeight(e.clientY, r.top, r.bottom);
        setSecondaryHeight(lastHeight);
      }
    };
    const up = () => {
      const d = dragging.current;
      if (!d) return;
      dragging.current = null;
      document.body.style.userSelect = "";
      document.body.style.cursor = "";
      if (d.kind === "tray") saveSize(deps.storage, TRAY_WIDTH_KEY, lastTray);
      else saveSize(deps.storage, SECONDARY_HEIGHT_KEY, lastHeight);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, [trayWidth, secondaryHeight, deps.storage]);

  // ---- the microphone key
  const toggleMic = useCallback(() => {
    setOverview(false);
    props.onMicChange(!props.micOn);
  }, [props]);
  useEffect(() => {
    if (!props.front) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isMicToggleKey(e)) return;
      e.preventDefault();
      toggleMic();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [props.front, toggleMic]);

  // ---- actions
  const [drawerTarget, setDrawerTarget] = useState<DrawerTarget | null>(null);
  const openDrawerAt = (book: string, chapter: number, verse?: number) => {
    setDrawerTarget({ book, chapter, verse, at: model.now() });
    setDrawerOpen(true);
  };
  const exit = () => {
    exiting.current = true;
    controller.exit();
    props.onDisable();
  };
  const copyTranscript = async () => {
    try {
      const clip = deps.clipboard ? deps.clipboard() : navigator.clipboard;
      if (!clip) throw new Error("no clipboard");
      await clip.writeText(det.transcripts.join(" "));
      deps.notify.success("Transcription copied to clipboard");
      setCopied(true);
      deps.clock.setTimeout(() => setCopied(false), COPY_MARK_MS);
    } catch {
      deps.notify.error("Failed to copy to clipboard");
    }
  };

  const message = sess.message || auto.message;
  const cleared = auto.screenCleared;
  const projected = auto.projected;
  const pinned = auto.history.filter((e) => e.pinned);
  const others = auto.history.filter((e) => !e.pinned);
  const showRetry = props.micOn && (sess.micStatus === "error" || (sess.micStatus === "connecting" && sess.connectingSince > 0 && model.now() - sess.connectingSince > RETRY_AFTER_CONNECTING_MS));
  const sideOffset = Math.max(trayWidth, drawerOpen && bookmarksOpen ? 760 : drawerOpen || bookmarksOpen ? 380 : 0);
  const mic = micView(props.micOn, sess);

  return (
    <div className="voice-hub-container" data-front={props.front || undefined}>
      <BackgroundLayer image={app.defaultBgVideo ? undefined : app.defaultBgImage} video={app.defaultBgVideo || undefined} className="vh-background" surfaceName="voice-hub" clock={deps.clock} />
      {live.isBlackout && (
        <div className="vh-blackout" role="status">
          <strong>Blackout Active</strong>
          <span>All outputs are currently hidden</span>
        </div>
      )}

      <header className="vh-header">
        <div className="vh-title">
          {/* A start that failed opened no microphone: the icon says it is off. */}
          {props.micOn && sess.micStatus !== "error" ? <Mic size={18} /> : <MicOff size={18} />}
          <h1>Voice Command Hub</h1>
          <span className="vh-badge" data-status={props.micOn ? sess.micStatus : "off"}>{mic.header}</span>
          {props.micOn && (
            <span className="vh-badge" title={sess.local ? "Using local offline on-device speech recognition" : "Using cloud server speech recognition"}>
              {sess.local ? "Local" : "Cloud"}
            </span>
          )}
          {message && <span className="vh-message" title={message}>{message.length > 80 ? `${message.slice(0, 80)}…` : message}</span>}
          {showRetry && <button type="button" onClick={() => session.retry()}>Retry</button>}
        </div>
        <div className="vh-header-actions">
          <button type="button" className="vh-clear" data-on={cleared || undefined} onClick={() => projection.clearScreen()}>{cleared ? "Screen Cleared" : "Clear Screen"}</button>
          <span className="vh-live" data-on={live.isProjecting || undefined}>{live.isProjecting ? "Projector Live" : "Ready"}</span>
          <VersionButton
            selected={selected}
            open={versionsOpen}
            onOpen={setVersionsOpen}
            installedId={(id) => controller.installedId(id)}
            installedKnown={hub.installed !== null}
            onChoose={(id) => {
              setVersionsOpen(false);
              void controller.chooseVersion(id);
            }}
          />
          <button type="button" title="Microphone Settings" aria-label="Microphone Settings" onClick={() => setMicPanelOpen((o) => !o)}><Settings2 size={16} /></button>
          {props.onMinimise && (
            <button type="button" className="vh-background-btn" title="Enable background mode while keeping voice listening active" onClick={props.onMinimise}>ENABLE BACKGROUND MODE</button>
          )}
          <button type="button" className="vh-exit" title="End Voice Session" onClick={exit}>EXIT VOICE MODE</button>
        </div>
      </header>

      {sess.noAudioMinutes !== null && sess.noAudioMinutes > 0 && (
        <button type="button" className="kivo-voice-alert" onClick={() => props.onMicChange(true)}>
          {`Kivodex hasn't picked up any audio for ${sess.noAudioMinutes} minute${sess.noAudioMinutes === 1 ? "" : "s"} — check that the right microphone is selected and unmuted, or just say something and we'll start working.`}
          <span className="vh-resume">Resume</span>
        </button>
      )}

      {micPanelOpen && <MicrophonePanel session={session} state={sess} index={det.index} />}
      {det.index.notice === SEMANTIC_MISSING && <div className="vh-semantic-notice" role="status">{SEMANTIC_MISSING}</div>}

      <div className="vh-main" ref={mainRef}>
        <PreviewPanel
          model={model}
          projected={cleared ? null : projected}
          instant={hub.instant || live.isInstant}
          projecting={live.isProjecting}
          message={message}
          micOn={props.micOn}
          onRetry={() => session.retry()}
          clock={deps.clock}
        />
        <div className="vh-resizer" title="Drag to resize height" onMouseDown={(e) => startDrag(e, "height")} />
        <div className="vh-lower" style={{ height: secondaryHeight }}>
          <section className="vh-transcript" aria-label="Transcript">
            <div className="vh-panel-head">
              <span>Live Transcript</span>
              <button type="button" title="Copy Transcription" aria-label="Copy Transcription" onClick={() => void copyTranscript()}>{copied ? <Check size={14} /> : <Copy size={14} />}</button>
            </div>
            <TranscriptLines lines={det.transcripts} live={det.liveLine} />
          </section>
          <aside className="vh-tray" style={{ width: trayWidth }} data-testid="history-tray">
            <div className="vh-tray-resizer" title="Drag left or right to resize detection history" onMouseDown={(e) => startDrag(e, "tray")} />
            <div className="vh-panel-head">
              <span>Detections History</span>
              {auto.history.length > 0 && <button type="button" onClick={() => controller.clearAll()}>Clear All</button>}
            </div>
            <div className="vh-tray-list" ref={trayList}>
              {auto.history.length === 0 && <p className="vh-empty">No detections yet</p>}
              {pinned.length > 0 && <h3 className="vh-pinned-head">Pinned Scripture</h3>}
              {[...pinned, ...others].map((e, i) => (
                <HistoryEntry
                  key={`${e.id ?? entryReference(e)}-${e.version}-${i}`}
                  entry={e}
                  onProject={() => controller.projectEntry(e)}
                  onPin={() => {
                    controller.togglePin({ book: e.book, chapter: e.chapter, verse: e.verse, version: e.version, text: e.text });
                    // The pinned entry moves to the top: show it there.
                    trayList.current?.scrollTo?.({ top: 0 });
                  }}
                  onDelete={() => controller.deleteEntry(e)}
                  onBible={() => e.book && e.chapter && openDrawerAt(e.book, e.chapter, e.verse)}
                />
              ))}
            </div>
          </aside>
        </div>
      </div>

      <div className="vh-side-tabs" style={{ right: sideOffset, bottom: 58 + secondaryHeight / 2 }}>
        <button type="button" className="vh-side-tab" title="Drag left or right to resize detection history" onMouseDown={(e) => startDrag(e, "tray")}>⋮</button>
        <button type="button" className="vh-side-tab" data-side-tab="" title={drawerOpen ? "Close Quick Bible" : "Quick Bible"} onClick={() => setDrawerOpen((o) => !o)}>QUICK BIBLE</button>
        <button type="button" className="vh-side-tab" data-side-tab="" title={bookmarksOpen ? "Close Bookmarks" : "Bookmarks"} onClick={() => setBookmarksOpen((o) => !o)}>BOOKMARKS</button>
      </div>

      <BookmarksCard
        open={bookmarksOpen}
        drawerOpen={drawerOpen}
        bookmarks={deps.bookmarks}
        notify={deps.notify}
        onOpenInBible={(ref) => openDrawerAt(ref.book, ref.chapter, ref.verse)}
        onProject={(b: Bookmark) => void controller.projectBookmark(b)}
        onClose={() => setBookmarksOpen(false)}
      />
      <VoiceBibleDrawer
        open={drawerOpen}
        selectedVersion={selected}
        bible={deps.bible}
        bookmarks={deps.bookmarks}
        notify={deps.notify}
        storage={deps.storage}
        clock={deps.clock}
        installedId={(id) => controller.installedId(id)}
        installedKnown={hub.installed !== null}
        installedVersions={hub.installed}
        onChangeTranslation={(id) => void controller.chooseVersion(id)}
        projected={projected}
        target={drawerTarget}
        history={auto.history}
        onPin={(req) => controller.togglePin(req)}
        onProjectVerse={(v: BibleVerse) => controller.projectVerse(v)}
        onClose={() => {
          setDrawerOpen(false);
          setDrawerTarget(null);
        }}
        listen={deps.listen}
      />

      <AutomationControls
        overview={overview}
        onDismissOverview={() => setOverview(false)}
        autoSync={app.voiceAutoSync === true}
        onAutoSync={() => {
          setOverview(false);
          controller.setAutoSync(!app.voiceAutoSync);
        }}
        micOn={props.micOn}
        micStatus={sess.micStatus}
        mic={mic}
        onMic={toggleMic}
        paraphrase={paraphraseView(det.paraphraseEnabled, aiState)}
        onParaphrase={() => {
          setOverview(false);
          void detection.setParaphraseEnabled(!det.paraphraseEnabled);
        }}
      />
    </div>
  );
}

function VersionButton(p: {
  selected: string;
  open: boolean;
  onOpen(open: boolean): void;
  installedId(id: string): string | undefined;
  installedKnown: boolean;
  onChoose(id: string): void;
}) {
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<CSSProperties>({});
  useLayoutEffect(() => {
    if (!p.open) return;
    const place = () => {
      const r = button.current?.getBoundingClientRect();
      if (r) setPos({ position: "fixed", top: r.bottom + 4, left: Math.max(8, r.right - 220) });
    };
    place();
    const outside = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!list.current?.contains(t) && !button.current?.contains(t)) p.onOpen(false);
    };
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    document.addEventListener("mousedown", outside);
    return () => {
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
      document.removeEventListener("mousedown", outside);
    };
  }, [p.open]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <>
      <button type="button" ref={button} className="vh-version-btn" aria-haspopup="listbox" aria-expanded={p.open} onClick={() => p.onOpen(!p.open)}>
        <BookOpen size={14} /> <span className="vh-version-label">Bible Version</span> <strong>{p.selected}</strong>
      </button>
      {p.open && (
        <div ref={list} className="vh-version-list" role="listbox" aria-label="Select Translation" style={pos}>
          <div className="vh-version-head">Select Translation</div>
          {HEADER_VERSIONS.map((id) => {
            const missing = p.installedKnown && !p.installedId(id);
            const active = id === p.selected;
            return (
              <button key={id} type="button" role="option" aria-selected={active} disabled={missing} data-missing={missing || undefined} onClick={() => !missing && p.onChoose(id)}>
                <span>{id}</span>
                {active && <span className="vh-active">Active</span>}
                {missing && <span className="vh-missing">not installed</span>}
              </button>
            );
          })}
        </div>
      )}
    </>
  );
}

function MicrophonePanel({ session, state, index }: { session: HubSession; state: HubSessionState; index: HubDetectionSnapshot["index"] }) {
  const [choice, setChoice] = useState(state.savedDevice);
  useEffect(() => setChoice(state.savedDevice), [state.savedDevice]);
  const devices = state.devices.filter((d) => d.id !== "default" && d.id !== "communications");
  return (
    <section className="vh-mic-panel" aria-label="Microphone Input">
      <div className="vh-panel-head">
        <span>Microphone Input</span>
        <button type="button" title="Rescan Audio Devices" onClick={() => void session.scanDevices()}>Scan</button>
      </div>
      <select value={choice} onChange={(e) => setChoice(e.target.value)} aria-label="Microphone">
        <option value="default">System Default Microphone</option>
        {devices.map((d, i) => (
          <option key={d.id} value={d.id}>{d.label || `Microphone ${i + 1}`}</option>
        ))}
      </select>
      <button type="button" onClick={() => void session.saveDevice(choice)}>Save Input Device</button>
      {index.indexing && (
        <div className="vh-indexing">
          <span>Indexing Bible Verses...</span>
          <div className="vh-bar"><div style={{ width: `${Math.round(index.progress * 100)}%` }} /></div>
          <span>{`Generating semantic vectors: ${Math.round(index.progress * 100)}%`}</span>
        </div>
      )}
    </section>
  );
}

function TranscriptLines({ lines, live }: { lines: readonly string[]; live: string }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [lines, live]);
  return (
    <div className="vh-transcript-lines" ref={box}>
      {lines.map((l, i) => (
        <span key={i} className="vh-final">{l} </span>
      ))}
      <span className="vh-live-line">{live || "..."}</span>
    </div>
  );
}

const isModelTrack = (d: DetectedScripture) => d.track === 3 || d.track === 4;

function HistoryEntry({ entry, onProject, onPin, onDelete, onBible }: { entry: DetectedScripture; onProject(): void; onPin(): void; onDelete(): void; onBible(): void }) {
  const ref = entryReference(entry);
  const version = entry.version && !ref.includes(entry.version) ? entry.version : "";
  return (
    <article className="vh-entry" data-pinned={entry.pinned || undefined}>
      <div className="vh-entry-head">
        <strong className="vh-entry-ref">{ref}</strong>
        {version && <span className="vh-entry-version">{version}</span>}
        <span className="vh-entry-track">T{entry.track}</span>
        <span className="vh-entry-conf">{Math.round((entry.confidence ?? 0) * 100)}%</span>
        <button type="button" title={entry.pinned ? "Unpin scripture" : "Pin scripture"} aria-label={entry.pinned ? "Unpin scripture" : "Pin scripture"} onClick={onPin}><Pin size={13} /></button>
        <button type="button" title="Delete detection" aria-label="Delete detection" onClick={onDelete}><Trash2 size={13} /></button>
      </div>
      <p className="vh-entry-text">{entry.text}</p>
      {isModelTrack(entry) && entry.rawQuote && <p className="vh-spoken">Spoken: “{entry.rawQuote}”</p>}
      <div className="vh-entry-actions">
        <button type="button" onClick={onProject}>Project</button>
        <button type="button" onClick={onBible}><BookOpen size={12} /> Bible</button>
      </div>
    </article>
  );
}

function PreviewPanel(p: {
  model: LiveModel;
  projected: DetectedScripture | null;
  instant: boolean;
  projecting: boolean;
  message: string;
  micOn: boolean;
  onRetry(): void;
  clock: HubDeps["clock"];
}) {
  const live = useLiveState(p.model);
  const style = live.projectorStyle as Record<string, unknown>;
  const app = live.appSettings;
  const d = p.projected;
  const t = resolveTransition(style, "bible");
  const still = p.instant || t.transitionDuration <= 0 || (!isAnimated(t.inTransition) && !isAnimated(t.outTransition));
  const showNumbers = style.showVerseNumber !== false;
  const records = Array.isArray(d?.verses) && d!.verses.length > 1 && typeof d!.verses[0] === "object" ? (d!.verses as BibleVerse[]) : null;
  const text = d?.text ?? "";
  const reference = d ? d.reference || `${entryReference({ ...d, reference: undefined })} · ${d.version ?? ""}` : "";
  return (
    <section className="scripture-preview-panel" aria-label="Scripture preview">
      <BackgroundLayer image={app.defaultBgVideo ? undefined : app.defaultBgImage} video={app.defaultBgVideo || undefined} className="vh-preview-bg" surfaceName="voice-preview" clock={p.clock} />
      {d ? (
        <ContentTransition transitionKey={`${d.book}-${d.chapter}-${d.verse}-${d.verseEnd ?? ""}`} type="bible" styleSettings={style} still={still} clock={p.clock}>
          <div className="vh-preview-content">
            <div className="vh-preview-badges">
              <span className="vh-badge">Track {d.track}</span>
              {p.projecting && <span className="vh-badge vh-badge-live">Live</span>}
            </div>
            <p className="vh-preview-text" style={bibleTextStyle(style, text, null, false)}>
              {records
                ? records.map((v, i) => (
                    <span key={v.verse}>
                      {i > 0 ? " " : ""}
                      {showNumbers && <sup>{v.verse}</sup>}
                      {v.text}
                    </span>
                  ))
                : (
                    <>
                      {showNumbers && <sup>{d.verse}</sup>}
                      {text}
                    </>
                  )}
            </p>
            <p className="vh-preview-ref" style={bibleReferenceStyle(style, text, null, false)}>{reference}</p>
            {isModelTrack(d) && d.rawQuote && <p className="vh-spoken">Spoken: “{d.rawQuote}”</p>}
          </div>
        </ContentTransition>
      ) : (
        <div className="vh-preview-idle">
          {p.message ? (
            <>
              <p>{p.message}</p>
              <button type="button" onClick={p.onRetry}>Retry Connection</button>
            </>
          ) : (
            <p>{p.micOn ? "Listening for Scripture" : "Microphone Muted"}</p>
          )}
        </div>
      )}
    </section>
  );
}
