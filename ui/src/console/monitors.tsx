// The console's monitor column: the live monitor (what the audience sees, with the live controls)
// above the preview monitor (the selected item before it goes live). Both draw the content with the
// output renderers' text at panel scale.
import { useCallback, useEffect, useRef, type CSSProperties, type MouseEvent as ReactMouseEvent } from "react";
import { Monitor } from "lucide-react";
import type { LiveModel } from "../live/model";
import type { ContentRecord, LiveSnapshot } from "../live/types";
import { contentText } from "../output/renderers";

// ------------------------------------------------------------ rules

export interface MonitorLayout {
  live: boolean;
  preview: boolean;
  /** The tab the live monitor is told it shows; null keeps the live tab. */
  liveTab: string | null;
  /** True when the live monitor drops the live override text. */
  dropOverrideText: boolean;
}

/**
 * Which monitors show for the preview tab: a game runs its live view on the output, so only the
 * preview shows; a web page or the media player is driven from the live monitor alone.
 */
export function monitorLayout(previewTab: string): MonitorLayout {
  if (previewTab === "games") return { live: false, preview: true, liveTab: null, dropOverrideText: false };
  if (previewTab === "browser") return { live: true, preview: false, liveTab: "browser", dropOverrideText: true };
  if (previewTab === "media_player") return { live: true, preview: false, liveTab: null, dropOverrideText: false };
  return { live: true, preview: true, liveTab: null, dropOverrideText: false };
}

export const DRAG_THRESHOLD_PX = 6;
export const DRAG_LIMIT = 45;

/**
 * The offset (percent of the panel) after a pointer moved `move` px on a panel `size` px long,
 * from `start`; null while the whole movement is still under the threshold.
 */
export function dragOffsets(
  start: { x: number; y: number },
  move: { dx: number; dy: number },
  size: { width: number; height: number },
): { x: number; y: number } | null {
  if (Math.hypot(move.dx, move.dy) < DRAG_THRESHOLD_PX) return null;
  const axis = (from: number, d: number, len: number) => {
    const v = from + (len > 0 ? (d / len) * 100 : 0);
    return Math.round(Math.max(-DRAG_LIMIT, Math.min(DRAG_LIMIT, v)) * 10) / 10;
  };
  return { x: axis(start.x, move.dx, size.width), y: axis(start.y, move.dy, size.height) };
}

/** The style with the offsets of this content kind set: songs keep theirs in `songStyle`. */
export function withOffsets(style: Record<string, any>, kind: string, x: number, y: number): Record<string, any> {
  if (kind === "songs") return { ...style, songStyle: { ...(style.songStyle ?? {}), offsetX: x, offsetY: y } };
  return { ...style, offsetX: x, offsetY: y };
}

function offsetsOf(style: Record<string, any>, kind: string): { x: number; y: number } {
  const src = kind === "songs" ? style.songStyle ?? {} : style;
  return { x: Number(src.offsetX) || 0, y: Number(src.offsetY) || 0 };
}

/**
 * Runs `fn` with the latest arguments at most once per animation frame; `flush` runs a pending
 * call at once, `cancel` drops it.
 */
export function perFrame<A extends unknown[]>(
  fn: (...args: A) => void,
  raf: (cb: () => void) => number = (cb) => requestAnimationFrame(cb),
  caf: (id: number) => void = (id) => cancelAnimationFrame(id),
) {
  let pending: A | null = null;
  let id: number | null = null;
  const run = () => {
    id = null;
    const args = pending;
    pending = null;
    if (args) fn(...args);
  };
  return {
    call(...args: A) {
      pending = args;
      if (id === null) id = raf(run);
    },
    flush() {
      if (id !== null) caf(id);
      run();
    },
    cancel() {
      if (id !== null) caf(id);
      id = null;
      pending = null;
    },
  };
}

const MEDIA_KINDS = new Set(["media", "media_player", "powerpoint"]);

/** A picture or video the content shows instead of text. */
function mediaOf(c: ContentRecord | null): { url: string; video: boolean } | null {
  const rec = (c ?? {}) as Record<string, any>;
  if (!c || !MEDIA_KINDS.has(c.type)) return null;
  if (c.type === "powerpoint") {
    if ((rec.slideType === "video" || rec.videoUrl) && typeof rec.videoUrl === "string") return { url: rec.videoUrl, video: true };
    return typeof rec.slideHtml === "string" && rec.slideHtml ? { url: rec.slideHtml, video: false } : null;
  }
  const url = String(rec.mediaUrl || rec.mediaItem?.url || "");
  if (!url) return null;
  return { url, video: rec.mediaItem?.type === "video" || /\.(mp4|mov|webm|avi|mkv)$/i.test(url.split(/[?#]/)[0]) };
}

// ------------------------------------------------------------ drawing

const fill: CSSProperties = { position: "absolute", inset: 0 };

function MonitorContent({
  content,
  slide,
  overrideText,
  style,
  onDrag,
  onClickText,
}: {
  content: ContentRecord | null;
  slide: number;
  overrideText: string;
  style: Record<string, any>;
  onDrag?: (e: ReactMouseEvent<HTMLDivElement>, kind: string) => void;
  onClickText?: () => void;
}) {
  const media = mediaOf(content);
  if (media) {
    return media.video ? (
      <video className="kivo-monitor-media" src={media.url} autoPlay muted loop playsInline style={{ ...fill, width: "100%", height: "100%", objectFit: "contain" }} />
    ) : (
      <img className="kivo-monitor-media" src={media.url} alt="" style={{ ...fill, width: "100%", height: "100%", objectFit: "contain" }} />
    );
  }
  const shown = contentText(content, slide, overrideText);
  if (!shown.text && !shown.caption) {
    return (
      <div className="kivo-monitor-empty" style={{ ...fill, display: "flex", alignItems: "center", justifyContent: "center", opacity: 0.15 }}>
        <Monitor size={48} />
      </div>
    );
  }
  const kind = content?.type ?? "";
  const draggable = Boolean(onDrag) && kind !== "notes";
  const colour = String(style.textColor || style.fontColor || "#ffffff");
  const { y } = offsetsOf(style, kind);
  return (
    <div className="kivo-monitor-pad" style={{ ...fill, display: "flex", alignItems: "center", justifyContent: "center", padding: "1rem 2rem" }}>
      <div
        className="kivo-monitor-text"
        data-content-type={kind}
        title={draggable ? "Drag to reposition · double-click to reset" : undefined}
        onMouseDown={draggable ? (e) => onDrag!(e, kind) : undefined}
        onClick={onClickText}
        style={{ color: colour, fontFamily: String(style.fontFamily || "inherit"), textAlign: "center", cursor: draggable ? "move" : onClickText ? "pointer" : undefined, transform: `translateY(${y}%)` }}
      >
        {shown.text && <div className="kivo-output-text" style={{ fontSize: "clamp(12px, 2.2vw, 30px)", whiteSpace: "pre-wrap", lineHeight: 1.3 }}>{shown.text}</div>}
        {shown.caption && <div className="kivo-output-caption" style={{ fontSize: "clamp(9px, 1.1vw, 16px)", marginTop: 8, opacity: 0.8 }}>{shown.caption}</div>}
      </div>
    </div>
  );
}

function Background({ image, video, colour }: { image: string; video: string; colour: string }) {
  return (
    <>
      <div style={{ ...fill, background: colour, transition: "background-color 200ms" }} />
      {image ? (
        <img alt="" src={image} style={{ ...fill, width: "100%", height: "100%", objectFit: "cover" }} />
      ) : video ? (
        <video src={video} autoPlay muted loop playsInline style={{ ...fill, width: "100%", height: "100%", objectFit: "cover" }} />
      ) : null}
    </>
  );
}

const bar: CSSProperties = {
  position: "absolute", top: 0, left: 0, right: 0, height: "2rem", display: "flex", alignItems: "center", gap: 6,
  padding: "0 8px", background: "rgba(0,0,0,0.72)", zIndex: 2,
  fontSize: "clamp(6px, min(0.65vw, 1.1vh), 8.5px)", fontWeight: 700, textTransform: "uppercase", color: "#fff",
};

const barButton: CSSProperties = {
  font: "inherit", textTransform: "inherit", letterSpacing: "0.04em", padding: "2px 6px", borderRadius: 3,
  color: "inherit", background: "rgba(255,255,255,0.12)", border: "1px solid rgba(255,255,255,0.2)",
};

export interface LivePanelProps {
  s: LiveSnapshot;
  liveTab: string;
  overrideText: string;
  onBlackout(on: boolean): void;
  onClear(on: boolean): void;
  onFullscreen(): void;
  onStyleUpdate(style: Record<string, any>): void;
}

export function LivePanel({ s, liveTab, overrideText, onBlackout, onClear, onFullscreen, onStyleUpdate }: LivePanelProps) {
  const root = useRef<HTMLDivElement>(null);
  const styleRef = useRef(s.projectorStyle);
  styleRef.current = s.projectorStyle;
  const save = useRef(perFrame((style: Record<string, any>) => onStyleUpdate(style)));
  useEffect(() => () => save.current.flush(), []);

  const onDrag = useCallback((e: ReactMouseEvent<HTMLDivElement>, kind: string) => {
    if (e.button !== 0) return;
    const rect = root.current?.getBoundingClientRect();
    const size = { width: rect?.width ?? 0, height: rect?.height ?? 0 };
    const start = offsetsOf(styleRef.current, kind);
    const from = { x: e.clientX, y: e.clientY };
    const move = (ev: MouseEvent) => {
      const next = dragOffsets(start, { dx: ev.clientX - from.x, dy: ev.clientY - from.y }, size);
      if (next) save.current.call(withOffsets(styleRef.current, kind, next.x, next.y));
    };
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      save.current.flush();
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  }, []);

  const onDoubleClick = (e: ReactMouseEvent) => {
    const kind = (e.target as HTMLElement).closest?.(".kivo-monitor-text")?.getAttribute("data-content-type");
    if (kind && kind !== "notes") onStyleUpdate(withOffsets(s.projectorStyle, kind, 0, 0));
  };

  const content = liveTab === "browser" ? null : s.isClear ? null : s.resolvedContent;
  const marquee = (s.projectorStyle.marquee ?? {}) as Record<string, unknown>;
  const bgColour = s.liveBgColor || String(s.projectorStyle.backgroundColor || "#000000");
  return (
    <div ref={root} className="kivo-live-panel" data-blackout={String(s.isBlackout)} data-clear={String(s.isClear)} data-tab={liveTab}
      style={{ position: "relative", flex: 1, minHeight: 0, overflow: "hidden", background: "#000", borderRadius: 6 }}
      onDoubleClick={onDoubleClick}>
      <Background image={s.liveBgImage} video={s.liveBgVideo} colour={bgColour} />
      <div className="kivo-live-bar" style={bar}>
        <span style={{ color: "#ef4444", flex: 1 }}>Live Monitor</span>
        <button type="button" style={barButton} title="Hide Text, Keep Background" onClick={() => onClear(!s.isClear)}>{s.isClear ? "TEXT CLEARED" : "CLEAR TEXT"}</button>
        <button type="button" style={barButton} title="Hide Everything" onClick={() => onBlackout(!s.isBlackout)}>{s.isBlackout ? "BLACKOUT ON" : "BLACKOUT"}</button>
        <button type="button" style={barButton} title="Toggle Scrolling Announcements"
          onClick={() => onStyleUpdate({ ...s.projectorStyle, marquee: { ...marquee, enabled: !marquee.enabled } })}>
          {marquee.enabled ? "ANNOUNCEMENT ON" : "ANNOUNCEMENT"}
        </button>
        <button type="button" style={barButton} title="Toggle Remote Fullscreen" onClick={onFullscreen}>FULL SCREEN</button>
      </div>
      {liveTab === "browser" ? (
        <div className="kivo-panel-placeholder" style={{ ...fill, display: "flex", alignItems: "center", justifyContent: "center", color: "#aaa" }}>
          Browser tabs not available yet
        </div>
      ) : (
        <MonitorContent content={content} slide={s.liveSlide} overrideText={overrideText} style={s.projectorStyle} onDrag={onDrag} />
      )}
      {s.isProjecting && (
        <span className="kivo-on-air" style={{ position: "absolute", right: 8, bottom: marquee.enabled ? 36 : 8, color: "#ef4444", fontSize: 10, fontWeight: 700 }}>On Air</span>
      )}
    </div>
  );
}

export interface PreviewPanelProps {
  s: LiveSnapshot;
  onGoLive(): void;
  onEditStyle?: () => void;
}

export function PreviewPanel({ s, onGoLive, onEditStyle }: PreviewPanelProps) {
  const content = s.previewResolvedContent;
  const loading = Boolean(s.previewItem) && !content;
  const colour = s.previewBgColor || String(s.projectorStyle.backgroundColor || "#000000");
  return (
    <div className="kivo-preview-panel" style={{ position: "relative", flex: 1, minHeight: 0, overflow: "hidden", background: "#000", borderRadius: 6 }}>
      <div style={{ ...fill, opacity: 0.6 }}>
        <Background image={s.previewBgImage} video={s.previewBgVideo} colour={colour} />
      </div>
      <div className="kivo-preview-bar" style={{ ...bar, background: "rgba(0,0,0,0.75)" }}>
        <span style={{ flex: 1, color: "#60a5fa" }}>Preview Monitor</span>
        {s.voicePreviewStaged && s.activeTab === "bible" && <span className="kivo-ai-badge">AI Detected</span>}
        <button type="button" style={barButton} title="Push to Live" disabled={!s.previewItem} onClick={onGoLive}>Go Live</button>
        <button type="button" style={barButton} className="kivo-edit-style" title="Edit Style" disabled={!onEditStyle} onClick={onEditStyle}>Edit Style</button>
        <span style={{ opacity: 0.6 }}>1080p 60fps</span>
      </div>
      <div className="kivo-preview-content" data-hidden={String(s.isBlackout)} style={{ ...fill, opacity: s.isBlackout ? 0 : 1, transition: "opacity 300ms" }}>
        {loading ? (
          <div className="kivo-preview-loading" style={{ ...fill, display: "flex", alignItems: "center", justifyContent: "center", color: "#aaa" }}>Loading preview...</div>
        ) : (
          <MonitorContent content={content} slide={s.previewSlide} overrideText={s.previewOverrideText} style={s.projectorStyle} onClickText={onEditStyle} />
        )}
      </div>
    </div>
  );
}

/** The column of both monitors, wired to the live model. */
export function MonitorColumn({ model, s, onEditStyle }: { model: LiveModel; s: LiveSnapshot; onEditStyle?: () => void }) {
  const layout = monitorLayout(s.activeTab);
  return (
    <div className="kivo-monitor-column" style={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column", gap: 6, padding: 6 }}>
      {layout.live && (
        <LivePanel
          s={s}
          liveTab={layout.liveTab ?? s.liveTab}
          overrideText={layout.dropOverrideText ? "" : s.liveOverrideText}
          onBlackout={(on) => model.setBlackout(on)}
          onClear={(on) => model.setClear(on)}
          onFullscreen={() => void model.toggleMainFullscreen()}
          onStyleUpdate={(style) => model.setSettings({ projectorStyle: style })}
        />
      )}
      {layout.preview && <PreviewPanel s={s} onGoLive={() => void model.goLive()} onEditStyle={onEditStyle} />}
    </div>
  );
}
