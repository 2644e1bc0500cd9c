// The console's full-window layout: app bar, body panels, status bar.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { DndContext, PointerSensor, useDraggable, useDroppable, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { MessageSquare, Mic, PanelRight, Palette, Settings, Smartphone, Wifi } from "lucide-react";
import type { LiveModel } from "../live/model";
import { useLiveFields, useLiveValue } from "../live/useLive";
import type { LiveSnapshot, OutputType } from "../live/types";
import { OUTPUT_TYPES, shortcutText } from "../bridge/outputs";
import { useDisplayDensity } from "../core/DisplayDensityProvider";
import { msToNextSecond } from "../core/clock";
import { speakerMessages as defaultMessages, unreadBadge, useSpeakerMessages, type SpeakerMessages } from "../remote/speakerMessages";
import { SpeakerMessageOverlay } from "../remote/SpeakerMessageOverlay";
import { phoneAddress } from "../remote/StartupModal";
import { clampWidth, panelLimits, type PanelName } from "./tabs";
import { useConsoleState, type ConsoleStore } from "./consoleState";
import { LeftPanel, LivePreviewPanel, RightPanel, SubPanel } from "./panels";
import { PanelBoundary } from "../core/PanelBoundary";
import { VoiceHubPlace } from "./voiceHub";
import { VoiceConnectionLost } from "../voice/VoiceConnectionLost";
import "./shell.css";
import { APP_VERSION } from "../core/version";
import { BOOKMARKS_TAB, libraryTab } from "../library/kinds";
import { tabRules } from "../live/kinds";
import { bookmarkPanelKind, itemPanel, tabFaces } from "./kinds";

export interface ShellProps {
  model: LiveModel;
  store: ConsoleStore;
  headerOrder: string[];
  onHeaderOrder(order: string[], moved: string, target: string): void;
  dialogs?: ReactNode;
  /** The speaker-message store (the page's own by default). */
  messages?: SpeakerMessages;
}

/** What the sub panel shows for the active tab, its context and the preview's content type. */
export function subPanelKind(activeTab: string, context: string, previewType: string): string {
  if (activeTab !== BOOKMARKS_TAB) return activeTab;
  return bookmarkPanelKind(context, previewType) ?? BOOKMARKS_TAB;
}

/** The sub panel shows for a kind with an item panel, with a context selected or one its tab falls back to. */
export function showsSubPanel(kind: string, context: string): boolean {
  return !!itemPanel(kind) && (!!context || !!tabRules(kind).context?.fallback);
}

/** The context a tab's item panel shows: the selected one when the tab takes it, else the one it remembers, else its fallback. */
function tabContext(tab: string, context: string, remembered: string | undefined): string {
  const rule = tabRules(tab).context;
  if (!rule?.valid || rule.valid(context)) return context;
  const kept = remembered ?? "";
  return rule.valid(kept) ? kept : rule.fallback ?? "";
}

/** A panel's stored width after a drag: the drawn (clamped) width plus the drag, clamped again. */
export function draggedWidth(stored: number, delta: number, limit: { min: number; max: number }): number {
  return clampWidth(clampWidth(stored, limit) + delta, limit);
}

function HeaderTab({ id, active, onSelect }: { id: string; active: boolean; onSelect(): void }) {
  const tab = libraryTab(id)!;
  const drag = useDraggable({ id });
  const drop = useDroppable({ id });
  const Icon = tab.icon;
  const style = drag.transform ? { transform: `translate(${drag.transform.x}px, ${drag.transform.y}px)`, zIndex: 10 } : undefined;
  return (
    <button
      ref={(el) => { drag.setNodeRef(el); drop.setNodeRef(el); }}
      {...drag.listeners}
      {...drag.attributes}
      type="button"
      data-tab={id}
      title={tab.label}
      aria-pressed={active}
      className={`kivo-header-tab${active ? " kivo-header-tab-active" : ""}`}
      style={style}
      onClick={onSelect}
    >
      <Icon size={16} fill={active ? "currentColor" : "none"} />
      <span className="kivo-collapsible-label">{tab.short}</span>
    </button>
  );
}

/** The header's output switches, one per window of the core's table; `lit` is the tone it lights in. */
export const OUTPUT_BUTTONS: { type: OutputType; caption: string; tooltip: string; lit: string }[] = OUTPUT_TYPES.map((o) => ({
  type: o.type,
  caption: o.toggle.caption,
  tooltip: `${o.toggle.title} (${shortcutText(o)})`,
  lit: o.toggle.tone,
}));

/** The monochrome theme lights every switch white but those in its own primary colour. */
const MONO_KEEPS = "primary";

function useWindowWidth(): number {
  const [w, setW] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setW(window.innerWidth);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return w;
}

/** A panel edge: reports the pointer's travel while dragging and once more at the release. */
function ResizeHandle({ onDrag, side }: { onDrag(delta: number, done: boolean): void; side: "left" | "right" }) {
  const start = useRef<number | null>(null);
  const [dragging, setDragging] = useState(false);
  const end = (x: number) => {
    if (start.current === null) return;
    const delta = x - start.current;
    start.current = null;
    setDragging(false);
    onDrag(delta, true);
  };
  return (
    <div
      className={`kivo-resize-handle kivo-resize-${side}`}
      data-dragging={dragging || undefined}
      onPointerDown={(e) => {
        e.preventDefault();
        start.current = e.clientX;
        setDragging(true);
        (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
      }}
      onPointerMove={(e) => { if (start.current !== null) onDrag(e.clientX - start.current, false); }}
      onPointerUp={(e) => end(e.clientX)}
      onPointerCancel={() => { start.current = null; setDragging(false); onDrag(0, false); }}
    />
  );
}

/** What the shell itself reads of the live state; the panels take their own. */
const SHELL_FIELDS = ["themeId", "activeTab", "selectedContextId", "tabContexts", "outputs"] as const;
const previewTypeOf = (s: LiveSnapshot) => String(s.previewResolvedContent?.type ?? "");

export function Shell(props: ShellProps) {
  const { model, store } = props;
  const messages = props.messages ?? defaultMessages;
  const s = useLiveFields(model, SHELL_FIELDS);
  const previewType = useLiveValue(model, previewTypeOf);
  const c = useConsoleState(store);
  const m = useSpeakerMessages(messages);
  const voice = c.voice;
  const connection = c.connection;
  // Off: on with the hub in front. On: the hub moves between front and background.
  const onVoiceButton = () => (voice.on ? store.setVoice({ hubFront: !voice.hubFront }) : store.setVoiceMode(true));
  // The status bar's button enters voice mode the same way; once on, it leaves it.
  const onVoiceExitButton = () => (voice.on ? exitVoice() : store.setVoiceMode(true));
  const exitVoice = () => {
    store.setVoiceMode(false);
    model.applyWorkspace({ voicePreviewStaged: false });
  };
  const open = (d: "remote" | "settings" | "theme") => store.setDialog(d, true);
  const density = useDisplayDensity();
  const innerWidth = useWindowWidth();
  const width = (density as { effectiveWidth?: number })?.effectiveWidth || innerWidth;
  const limits = panelLimits(width);
  const [widths, setWidths] = useState<Record<PanelName, number>>({ left: 300, sub: 250, right: 280 });
  // The travel of the drag in progress, drawn before it is stored.
  const [live, setLive] = useState<{ panel: PanelName; delta: number } | null>(null);
  const [rightOpen, setRightOpen] = useState(true);
  const dragged = useRef(false);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 8 } }));
  const mono = s.themeId === "kivo-monochrome";

  const onDragEnd = (e: DragEndEvent) => {
    dragged.current = true;
    setTimeout(() => { dragged.current = false; }, 0);
    const target = e.over?.id;
    if (target && target !== e.active.id) props.onHeaderOrder(props.headerOrder, String(e.active.id), String(target));
  };
  // The left and sub panels grow to the right, the right panel to the left.
  const resize = (panel: PanelName, sign: 1 | -1) => (delta: number, done: boolean) => {
    if (!done) {
      setLive({ panel, delta: sign * delta });
      return;
    }
    setLive(null);
    setWidths((w) => ({ ...w, [panel]: draggedWidth(w[panel], sign * delta, limits[panel]) }));
  };
  const drawn = (panel: PanelName) =>
    live?.panel === panel ? draggedWidth(widths[panel], live.delta, limits[panel]) : clampWidth(widths[panel], limits[panel]);

  const subKind = subPanelKind(s.activeTab, s.selectedContextId, previewType);
  const showSub = showsSubPanel(subKind, s.selectedContextId);
  const subContext = tabContext(subKind, s.selectedContextId, s.tabContexts[subKind as keyof typeof s.tabContexts]);
  const hideWorkspace = voice.on && voice.hubFront;
  const voiceTitle = !voice.on ? "Open Voice Mode (Live Scripture AI & Speech Control)"
    : voice.hubFront ? "Enable Background Mode (Keep Listening Active)" : "Restore Voice Mode Hub (Active Listening)";
  const voiceName = !voice.on ? "Open Voice Mode" : voice.hubFront ? "Enable Background Mode" : "Restore Voice Mode";

  // While the right panel or the message overlay is open, a press anywhere else in the shell
  // closes both. Dialogs, the tour and toasts are layers above the shell: a press there is not
  // a press on the shell. The workspace widens when the right panel closes, so the closing waits
  // until the press is over: the button pressed is still under the pointer when it is released.
  const shellRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!rightOpen && !m.open) return;
    let closing: number | undefined;
    const release = () => {
      window.removeEventListener("mouseup", release);
      closing = window.setTimeout(() => {
        setRightOpen(false);
        messages.close();
      }, 0);
    };
    const on = (e: MouseEvent) => {
      const t = e.target as Element | null;
      if (!t || !shellRef.current?.contains(t)) return;
      if (t.closest?.("[data-overlay-panel], [data-overlay-toggle], .kivo-right-panel")) return;
      window.addEventListener("mouseup", release);
    };
    document.addEventListener("mousedown", on);
    return () => {
      document.removeEventListener("mousedown", on);
      window.removeEventListener("mouseup", release);
      window.clearTimeout(closing);
    };
  }, [rightOpen, m.open, messages]);

  const remoteColour = connection === "connected" ? "#22c55e"
    : connection === "waiting" || connection === "connecting" ? "#eab308"
    : connection === "disconnected" ? "#6b7280" : "#ef4444";
  const remotePulse = connection === "waiting" || connection === "connecting";
  const indicatorLit = (type: OutputType) => (s.outputs[type] ? (mono ? "white" : type) : undefined);
  const rightWidth = drawn("right");

  return (
    <>
      <div ref={shellRef} className="kivo-shell" style={{ display: "flex", flexDirection: "column", height: "100vh", width: "100vw", overflow: "hidden" }}>
        <header className="kivo-appbar" style={{ height: "3rem", display: "flex", alignItems: "center", gap: 8, borderBottom: "1px solid rgba(255,255,255,0.1)", background: "rgba(10,10,10,0.8)", padding: "0 8px" }}>
          <div className="kivo-logo"><strong>KIVODEX</strong></div>
          <DndContext sensors={sensors} onDragEnd={onDragEnd}>
            <nav className="kivo-header-tabs" style={{ display: "flex", overflowX: "auto", scrollbarWidth: "none", flex: 1 }}>
              {props.headerOrder.map((id) => (
                <HeaderTab key={id} id={id} active={s.activeTab === id} onSelect={() => { if (!dragged.current) model.selectTab(id); }} />
              ))}
            </nav>
          </DndContext>
          <div className="kivo-hub-group" style={{ display: "flex", gap: 4 }}>
            {OUTPUT_BUTTONS.map((b) => {
              const isLive = s.outputs[b.type];
              return (
                <button key={b.type} type="button" className="kivo-hub-btn" data-output={b.type} data-lit={isLive ? (mono && b.lit !== MONO_KEEPS ? "white" : b.lit) : undefined}
                  title={b.tooltip} onClick={() => void model.toggleOutputWindow(b.type)}>
                  <span className="kivo-hub-label">{b.caption}</span>
                  <span className="kivo-hub-state">{isLive ? "LIVE" : "OFF"}</span>
                  {isLive && <span className="kivo-live-dot" />}
                </button>
              );
            })}
          </div>
          <button type="button" className="kivo-voice-btn" data-on={voice.on || undefined} title={voiceTitle} aria-label={voiceName} onClick={onVoiceButton}><Mic size={16} color={voice.on ? "#22c55e" : undefined} /></button>
          <button type="button" title="Open Kivo Sync & Remote Connections (Startup Modal)" onClick={() => open("remote")}><Smartphone size={16} /></button>
          <button type="button" title="Open Application Settings" onClick={() => open("settings")}><Settings size={16} /></button>
          <button type="button" title="Toggle Right Panel" data-overlay-toggle="" onClick={() => setRightOpen((o) => !o)}><PanelRight size={16} /></button>
        </header>

        <main className="kivo-body" style={{ flex: 1, display: "flex", position: "relative", minHeight: 0 }}>
          {/* The right panel is a layer at the right edge; the workspace gives it its width, so that
              no panel ever lies over the live controls. */}
          <div className="kivo-workspace" style={{ flex: 1, display: hideWorkspace ? "none" : "flex", minWidth: 0, marginRight: rightOpen ? rightWidth : 0 }}>
            {!tabFaces(s.activeTab)?.hidesLibrary && (
              <section className="kivo-left-panel" data-panel="library" style={{ width: drawn("left"), flexShrink: 0, position: "relative" }}>
                <PanelBoundary name="library"><LeftPanel model={model} store={store} /></PanelBoundary>
                <ResizeHandle side="right" onDrag={resize("left", 1)} />
              </section>
            )}
            {showSub && (
              <section className="kivo-sub-panel" data-panel="sub" data-kind={subKind} style={{ width: drawn("sub"), flexShrink: 0, position: "relative" }}>
                <PanelBoundary name="item"><SubPanel model={model} store={store} kind={subKind} context={subContext} /></PanelBoundary>
                <ResizeHandle side="right" onDrag={resize("sub", 1)} />
              </section>
            )}
            <section className="kivo-live-preview" data-panel="live-preview" style={{ flex: 1, minWidth: 0 }}>
              <PanelBoundary name="live and preview"><LivePreviewPanel model={model} store={store} /></PanelBoundary>
            </section>
          </div>
          {rightOpen && (
            <aside className="kivo-right-panel" data-panel="remote" style={{ position: "absolute", right: 0, top: 0, bottom: 0, zIndex: 30, width: rightWidth, boxShadow: "-12px 0 32px rgba(0,0,0,0.6)", background: "#111" }}>
              <ResizeHandle side="left" onDrag={resize("right", -1)} />
              <PanelBoundary name="remote"><RightPanel model={model} store={store} /></PanelBoundary>
            </aside>
          )}
          {voice.on && !voice.hubFront && <div className="voice-active-workspace-aura" style={{ position: "absolute", inset: 0, pointerEvents: "none" }} />}
          {voice.on && (
            <section className="kivo-voice-hub" data-panel="voice-hub" style={{ position: "absolute", inset: 0, zIndex: 35, display: voice.hubFront ? "block" : "none" }}>
              <PanelBoundary name="voice hub">
                <VoiceHubPlace model={model} onDisable={exitVoice} onMinimise={() => store.setVoice({ hubFront: false })}
                  micOn={voice.mic} onMicChange={(mic) => store.setVoice({ mic })} front={voice.hubFront} />
              </PanelBoundary>
            </section>
          )}
          {voice.on && <VoiceConnectionLost />}
          <PanelBoundary name="speaker messages">
            <SpeakerMessageOverlay store={messages} rightOffset={rightOpen && !voice.hubFront ? rightWidth : 0} />
          </PanelBoundary>
        </main>

        <footer id="kivo-bottom-status-bar" className="kivo-status-bar" style={{ height: "2rem", display: "flex", alignItems: "center", background: "#0A0A0A", borderTop: "1px solid rgba(255,255,255,0.1)" }}>
          <span className="kivo-lg-only">KIVODEX · v{APP_VERSION}</span>
          <button type="button" className="kivo-voice-status-btn" title={voice.on ? "Exit Voice Hub & Return to Native Mode" : "Enable Voice Control"} onClick={onVoiceExitButton}
            style={{ color: voice.on ? "#ef4444" : "#f59e0b" }}>{voice.on ? "Exit Voice Hub" : "Voice Mode"}</button>
          <button type="button" title="Theme Colors" onClick={() => open("theme")}><Palette size={14} /> Theme Colors</button>
          {OUTPUT_TYPES.map((o) => {
            const lit = indicatorLit(o.type);
            const look = { className: "kivo-output-indicator", "data-output": o.type, title: o.indicator.title, "data-lit": lit, "data-tone": lit && !mono ? o.indicator.tone : undefined };
            const inside = <><span className="kivo-indicator-bar" /><span className="kivo-lg-only">{o.indicator.caption}</span></>;
            return o.indicator.switches
              ? <button key={o.type} type="button" {...look} onClick={() => void model.toggleOutputWindow(o.type)}>{inside}</button>
              : <span key={o.type} {...look}>{inside}</span>;
          })}
          <button type="button" className="kivo-messages-btn" title="Speaker messages" data-overlay-toggle="" data-unread={m.unread > 0 || undefined}
            onClick={() => messages.toggleOpen()}>
            <MessageSquare size={14} /> Messages
            {m.unread > 0 && <span className="kivo-unread-badge">{unreadBadge(m.unread)}</span>}
          </button>
          <button type="button" title="Connection Status" onClick={() => open("remote")}>
            <Wifi size={14} color={remoteColour} className={remotePulse ? "kivo-remote-pulse" : undefined} />
            <span className="kivo-lg-only" style={{ lineHeight: 1.1, textAlign: "left" }}>
              <span style={{ display: "block" }}>remote connect</span>
              <span style={{ display: "block", opacity: 0.7 }}>{connection === "connected" ? phoneAddress(c.phoneServer.ip ?? "", c.phoneServer.port ?? "") ?? connection : connection}</span>
            </span>
          </button>
          <span style={{ flex: 1 }} />
          <Clock />
        </footer>
      </div>
      {props.dialogs}
    </>
  );
}

// One formatter for the page's life: a time written with toLocaleTimeString builds a new formatter
// each call, whose native part stays in the allocator until the collector runs, which an idle page
// hardly makes it do; one a second added up to megabytes a minute.
const CLOCK_FORMAT = new Intl.DateTimeFormat("en-US", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
const clockText = () => CLOCK_FORMAT.format(new Date());

/**
 * The status bar's time: one update just after each second turns, none while the window is hidden.
 * Its box is fixed and contained, so a tick repaints only the time itself. Each second's time is a
 * new node (keyed by the text), not the old text node changed in place: WebKitGTK answers a text
 * node whose data changes by running its display link for some twenty frames, so a changed-in-place
 * seconds clock keeps the display link, the web process and the IPC threads waking ~25 times a
 * second; replaced children are laid out and painted once, with no frames after.
 */
function Clock() {
  const [t, setT] = useState(clockText);
  useEffect(() => {
    let id: number | undefined;
    const tick = () => {
      setT(clockText());
      id = window.setTimeout(tick, msToNextSecond(Date.now()));
    };
    const stop = () => {
      if (id !== undefined) window.clearTimeout(id);
      id = undefined;
    };
    const onVisibility = () => {
      if (document.visibilityState === "hidden") stop();
      else if (id === undefined) tick();
    };
    onVisibility();
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);
  return <span className="kivo-lg-only kivo-clock" title="Local Time"><span key={t}>{t}</span></span>;
}
