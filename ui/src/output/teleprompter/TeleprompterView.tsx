// The teleprompter: every lyric line of the song in one stack, the active line large and sharp at
// its anchor, the lines around it smaller, fainter and softer with their distance. The stack
// glides to the next line; a change of the view's height re-anchors it without a glide.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { songTextStyle, type StyleOverrides, type StyleSettings } from "../../content/textStyle";
import {
  activeLineIndex, activeLineLook, anchorTranslate, characterAnimation, flattenLyrics, focusCurve, GLIDE_EASE, isPlaceholder,
  lineAnchor, panelDuration, projectorDuration, type TeleprompterSettings,
} from "./teleprompterModel";
import "./teleprompter.css";

export interface TeleprompterViewProps {
  lyrics: readonly unknown[];
  activeIndex: number;
  styleSettings: StyleSettings | null | undefined;
  overrides?: StyleOverrides | null;
  isProjector?: boolean;
  /** Panel mode: the operator scrolled or touched the view. */
  onManualInteraction?(): void;
  /** Panel mode: auto-advance is held by a manual interaction. */
  autoAdvanceHeld?: boolean;
  onResume?(): void;
}

const MASK = "linear-gradient(to bottom, transparent 0%, rgba(0,0,0,0.6) 4%, #000 10%, #000 90%, rgba(0,0,0,0.6) 96%, transparent 100%)";

/** The translation a running glide has reached, read from the stack's computed transform. */
function currentTranslate(el: HTMLElement): number | undefined {
  const t = getComputedStyle(el).transform;
  if (!t || t === "none") return undefined;
  const m = /matrix(3d)?\(([^)]+)\)/.exec(t);
  if (!m) return undefined;
  const v = m[2].split(",").map(Number);
  return m[1] ? v[13] : v[5];
}

const pxOf = (size: unknown, fallback: number) => {
  const n = typeof size === "number" ? size : parseFloat(String(size ?? ""));
  return Number.isFinite(n) && n > 0 ? n : fallback;
};

export function TeleprompterView(p: TeleprompterViewProps) {
  const style = p.styleSettings ?? {};
  const t: TeleprompterSettings = style.songStyle?.teleprompter ?? {};
  const projector = !!p.isProjector;
  const lines = flattenLyrics(p.lyrics);
  const active = activeLineIndex(lines, p.activeIndex);
  const anchor = lineAnchor(style, p.overrides);
  const duration = projector ? projectorDuration(t) : panelDuration(t);
  const context = typeof t.contextLines === "number" && t.contextLines >= 0 ? t.contextLines : 4;
  const preset = t.animationMode;
  const view = useRef<HTMLDivElement | null>(null);
  const stack = useRef<HTMLDivElement | null>(null);
  const [height, setHeight] = useState(0);
  const glide = useRef({ first: true, target: 0, manual: 0, lastActive: -1, lastActiveTop: 0, lastHeight: 0, anim: null as Animation | null, animTarget: 0 });

  useEffect(() => {
    const el = view.current;
    if (!el) return;
    setHeight(el.clientHeight);
    if (typeof ResizeObserver === "undefined") return;
    const obs = new ResizeObserver(() => setHeight(el.clientHeight));
    obs.observe(el);
    return () => obs.disconnect();
  }, []);

  // Re-anchoring after every layout: a new active line, anchor, duration, lyrics or height.
  useLayoutEffect(() => {
    const v = view.current;
    const s = stack.current;
    const line = s?.querySelector<HTMLElement>(`[data-flat="${active}"]`);
    const g = glide.current;
    if (!v || !s || !line) return;
    const H = v.clientHeight;
    const top = line.offsetTop;
    const target = anchorTranslate(anchor, H, top, line.offsetHeight);
    const running = g.anim && g.anim.playState === "running";
    let from = (running ? currentTranslate(s) : undefined) ?? g.target + g.manual;
    if (active !== g.lastActive && g.lastActive >= 0) {
      const prev = s.querySelector<HTMLElement>(`[data-flat="${g.lastActive}"]`);
      if (prev) from -= prev.offsetTop - g.lastActiveTop;
    }
    const headingThere = running && Math.abs(g.animTarget - target) < 0.5;
    const sameHeight = H === g.lastHeight;
    if (!g.first && sameHeight && !headingThere && Math.abs(target - from) > 0.5 && duration > 0 && typeof s.animate === "function") {
      g.anim?.cancel();
      s.dataset.glides = String(Number(s.dataset.glides ?? "0") + 1);
      g.anim = s.animate([{ transform: `translate3d(0, ${from}px, 0)` }, { transform: `translate3d(0, ${target}px, 0)` }], { duration, easing: GLIDE_EASE });
      g.animTarget = target;
    } else if (!sameHeight || duration === 0) {
      g.anim?.cancel();
      g.anim = null;
    }
    s.style.transform = `translate3d(0, ${target}px, 0)`;
    s.dataset.target = String(Math.round(target));
    Object.assign(g, { first: false, target, manual: 0, lastActive: active, lastActiveTop: line.offsetTop, lastHeight: H });
  });

  const manual = () => p.onManualInteraction?.();
  const onWheel = (e: React.WheelEvent) => {
    if (projector) return;
    manual();
    const g = glide.current;
    g.manual -= e.deltaY;
    g.anim?.cancel();
    g.anim = null;
    if (stack.current) stack.current.style.transform = `translate3d(0, ${g.target + g.manual}px, 0)`;
  };

  const n = Math.min(lines.length, 2 * context + 1);
  const panelBase = height > 0 ? Math.min(22, Math.max(9, height / (2.2 * Math.max(1, n)))) : 14;

  const look = activeLineLook(preset);
  const drawLine = (line: (typeof lines)[number]): ReactNode => {
    const d = line.flatIndex - active;
    const isActive = d === 0;
    const ts = songTextStyle(style, p.overrides, projector, line.text);
    const base = projector ? pxOf(ts.fontSize, 75) : panelBase;
    const f = focusCurve(d, base, { activeScale: t.activeScale, fadeIntensity: t.fadeIntensity, maxDistance: context, isProjector: projector });
    const hidden = isPlaceholder(d, context, anchor);
    const lineStyle: CSSProperties = {
      ...ts,
      fontSize: `${f.fontSizePx}px`,
      fontWeight: f.fontWeight,
      margin: `${f.marginVerticalEm}em 0`,
      textAlign: "center",
      transformOrigin: "center",
      whiteSpace: "normal",
      position: "relative",
      zIndex: isActive ? 25 : Math.max(1, 10 - Math.abs(d)),
      visibility: hidden ? "hidden" : "visible",
      opacity: hidden ? 0 : isActive ? 1 : f.opacity,
      filter: isActive ? look.filter : f.blurPx > 0 ? `blur(${f.blurPx}px)` : "none",
      transition: `opacity ${duration}ms ${GLIDE_EASE}, filter ${duration}ms ${GLIDE_EASE}, color ${duration}ms ease`,
    };
    const pieces = characterAnimation(line.text, preset, isActive, line.flatIndex);
    return (
      <div
        key={`${line.flatIndex}-${isActive ? "a" : "i"}`}
        data-flat={line.flatIndex}
        data-distance={d}
        data-placeholder={hidden ? "true" : undefined}
        className={`kivo-tp-line${isActive ? " kivo-tp-active" : ""}${isActive && look.className ? ` ${look.className}` : ""}`}
        style={lineStyle}
      >
        {typeof pieces === "string"
          ? pieces
          : pieces.map((piece, i) =>
              piece.kind === "space" ? (
                piece.text
              ) : (
                <span key={i} className="kivo-tp-word">
                  {piece.chars.map((c, j) => (
                    <span key={j} className={`kivo-tp-char ${c.className}`} style={{ animationDelay: `${c.delayMs}ms` }}>{c.char}</span>
                  ))}
                </span>
              ),
            )}
      </div>
    );
  };

  return (
    <div
      ref={view}
      className="kivo-teleprompter"
      data-mode={projector ? "projector" : "panel"}
      data-active={active}
      onWheel={onWheel}
      onTouchMove={projector ? undefined : manual}
      onPointerDown={projector ? undefined : manual}
      style={{ position: "absolute", inset: 0, overflow: "hidden", WebkitMaskImage: MASK, maskImage: MASK }}
    >
      <div ref={stack} className="kivo-tp-stack" style={{ position: "absolute", left: 0, right: 0, top: 0, padding: "0 5%", lineHeight: 1.25, WebkitFontSmoothing: "antialiased", willChange: "transform" }}>
        {lines.map(drawLine)}
      </div>
      {!projector && lines.length > 0 && (
        <div className="kivo-tp-progress" style={{ position: "absolute", left: 0, right: 0, bottom: 0, height: 1, background: "rgba(255,255,255,0.1)" }}>
          <div style={{ height: "100%", width: `${((active + 1) / lines.length) * 100}%`, background: "rgba(255,255,255,0.45)", transition: "width 300ms" }} />
        </div>
      )}
      {!projector && p.autoAdvanceHeld && p.onResume && (
        <button type="button" className="kivo-tp-resume" onClick={p.onResume} onPointerDown={(e) => e.stopPropagation()}
          style={{ position: "absolute", bottom: 8, left: "50%", transform: "translateX(-50%)", fontSize: 11, padding: "3px 10px", borderRadius: 999, border: "1px solid rgba(255,255,255,0.3)", background: "rgba(0,0,0,0.6)", color: "#fff", cursor: "pointer" }}>
          Resume auto-scroll
        </button>
      )}
    </div>
  );
}
