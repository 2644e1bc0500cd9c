// The lower third: a band of text at the bottom, middle or top of the picture (a speaker's name
// and title, a verse, a lyric line or a sermon point), or a free-standing graphic. Everything
// outside the band and the graphic stays transparent, so the window can be keyed over video.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { realClock, type Clock } from "../../core/clock";
import { ContentTransition, type TransitionsOf } from "../render/ContentTransition";
import { bibleReferenceStyle, bibleTextStyle, genericTextStyle, isAnimated, resolveTransition, songTextStyle, type StyleSettings } from "../../content/textStyle";
import { releaseMediaElement } from "../render/BackgroundVideo";
import {
  bandColour, bandHeightPercent, fitScale, leadingVerseNumber, MODE_CONTENT_TYPE, modeRecord, SAMPLE_VERSE,
  type LowerThirdModeName, type LowerThirdSettings,
} from "./lowerThirdModel";
import { useOverlayGraphic } from "./overlayGraphic";

export const LOWER_THIRD_EASE = "cubic-bezier(0.16, 1, 0.3, 1)";
export const DEFAULT_LT_TRANSITION_MS = 800;

export interface LowerThirdViewProps {
  mode: LowerThirdModeName;
  titleText: string;
  bodyText: string;
  referenceText: string;
  backgroundAssetUrl?: string;
  liveBgImage?: string;
  liveBgVideo?: string;
  settings: LowerThirdSettings | null | undefined;
  speakerImage?: string;
  speakerShowImage?: boolean;
  speakerTimer?: number;
  speakerImageOverlayUrl?: string;
  styleSettings?: StyleSettings | null;
  isInstant?: boolean;
  anchor?: "window" | "contain";
  /** A change shows the band again and restarts its dismissal (a tag sent live again). */
  version?: unknown;
  clock?: Clock;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const strokeOf = (s: CSSProperties): CSSProperties => ({ textShadow: s.textShadow, WebkitTextStroke: s.WebkitTextStroke, paintOrder: s.paintOrder });

/** Each mode animates by its content type's transitions; a mode with only an entrance leaves by fading. */
export function lowerThirdTransitions(style: StyleSettings | null | undefined, instant: boolean): TransitionsOf {
  return (mode) => {
    if (instant) return null;
    const t = resolveTransition(style, MODE_CONTENT_TYPE[mode]);
    if (t.transitionDuration <= 0 || (!isAnimated(t.inTransition) && !isAnimated(t.outTransition))) return null;
    const ms = t.transitionDuration > 0 ? t.transitionDuration : 500;
    return { inTransition: t.inTransition, outTransition: isAnimated(t.outTransition) ? t.outTransition : "fadeOut", ms };
  };
}

export function LowerThirdView(p: LowerThirdViewProps) {
  const anchor = p.anchor ?? "window";
  const contain = anchor === "contain";
  const settings = p.settings ?? {};
  const style = p.styleSettings ?? null;
  const clock = p.clock ?? realClock;
  const rec = modeRecord(settings, p.mode);
  const opacity = rec.backgroundOpacity ?? 85;
  const colour = bandColour(rec.backgroundColor, opacity);
  const heightPct = bandHeightPercent(settings.bandHeight);
  const position = settings.position === "top" ? "top" : settings.position === "middle" ? "middle" : "bottom";
  const duration = typeof style?.transitionDuration === "number" ? style.transitionDuration : DEFAULT_LT_TRANSITION_MS;
  const instant = !!p.isInstant;
  const overlay = useOverlayGraphic(p.speakerImageOverlayUrl);
  const showImage = p.speakerShowImage !== false;

  // Appearance: in on arrival and whenever the tag, its timer or the duration change; out when its timer runs out.
  const [visible, setVisible] = useState(instant);
  useEffect(() => {
    setVisible(instant);
    const show = clock.setTimeout(() => setVisible(true), 0);
    const timer = p.speakerTimer && p.speakerTimer > 0 ? clock.setTimeout(() => setVisible(false), p.speakerTimer * 1000) : null;
    return () => {
      clock.clearTimeout(show);
      clock.clearTimeout(timer);
    };
  }, [p.speakerTimer, duration, p.version, clock]); // eslint-disable-line react-hooks/exhaustive-deps

  // Fit scale of long scripture and sermon texts.
  const band = useRef<HTMLDivElement | null>(null);
  const inner = useRef<HTMLDivElement | null>(null);
  const fitted = p.mode === "scripture" || p.mode === "sermon_point";
  const fitKey = `${p.mode}|${p.titleText}|${p.bodyText}|${p.referenceText}|${anchor}`;
  const [fit, setFit] = useState({ key: "", scale: 1 });
  // A new text draws at full size first; the measurement then sets its scale.
  const scale = fitted && fit.key === fitKey ? fit.scale : 1;
  const measuredFor = useRef("");
  useLayoutEffect(() => {
    if (!fitted || measuredFor.current === fitKey) return;
    measuredFor.current = fitKey;
    const next = fitScale(band.current?.clientHeight ?? 0, inner.current?.scrollHeight ?? 0, anchor);
    // A text that fits while the last scale was full size is drawn as it is already: no second drawing.
    if (next !== 1 || fit.scale !== 1) setFit({ key: fitKey, scale: next });
  }, [fitKey, fitted]); // eslint-disable-line react-hooks/exhaustive-deps

  if (anchor === "window" && !settings.enabled) return null;

  const size = contain ? clamp((rec.fontSize || 36) * 0.38, 11, 15) : (rec.fontSize || 36) * scale;
  const fontName = style?.fontName || "Inter, system-ui, sans-serif";
  const refFont = style?.refFontName || fontName;
  const refStyle = style?.refFontStyle || "normal";
  const side = contain ? "1.5rem" : "3rem";
  const moveMs = instant ? 0 : duration;
  const motion = (hidden: string): CSSProperties => ({
    transition: moveMs > 0 ? `transform ${moveMs}ms ${LOWER_THIRD_EASE}, opacity ${moveMs}ms ${LOWER_THIRD_EASE}` : "none",
    transform: visible ? "translateY(0) scale(1)" : `${hidden} scale(0.95)`,
    opacity: visible ? 1 : 0,
  });
  const drawBand = p.mode !== "speaker_tag" || (!overlay.src && !p.speakerImage);

  const content = (): ReactNode => {
    const weight = rec.fontWeight || "bold";
    const colourOf = rec.fontColor || "#FFFFFF";
    if (p.mode === "lyric") {
      const looks = style ? strokeOf(songTextStyle(style, null, true, p.titleText)) : { textShadow: "0 4px 8px rgba(0,0,0,0.8), 0 0 20px rgba(0,0,0,0.4)", filter: "drop-shadow(0 2px 4px rgba(0,0,0,0.5))" };
      return (
        <div className="kivo-lt-lyric" style={{ width: "100%", textAlign: "center", padding: `0 ${contain ? "1.5rem" : "5rem"}`, fontSize: size, color: colourOf, fontWeight: rec.fontWeight || "800", fontFamily: fontName, letterSpacing: "-0.02em", lineHeight: 1.1, whiteSpace: "pre-line", ...looks }}>
          {p.titleText}
        </div>
      );
    }
    if (p.mode === "scripture") {
      const verse = p.bodyText || p.titleText || SAMPLE_VERSE;
      const looks = style ? strokeOf(bibleTextStyle(style, verse, null, true)) : { textShadow: "1px 1px 2px rgba(0,0,0,0.5)" };
      const lead = style?.showVerseNumber !== false ? leadingVerseNumber(p.referenceText) : undefined;
      const refSize = contain ? clamp((rec.refFontSize || 22) * 0.42, 8.5, 11) : (rec.refFontSize || 22) * scale;
      const ref = style ? bibleReferenceStyle(style, verse, null, true) : null;
      return (
        <div ref={inner} className="kivo-lt-scripture" style={{ maxWidth: "80rem", width: "100%", textAlign: "left" }}>
          <div className="kivo-lt-text" style={{ fontSize: size, color: colourOf, fontWeight: rec.fontWeight || "normal", fontFamily: fontName, lineHeight: contain ? 1.25 : 1.3, ...looks }}>
            {lead && <sup style={{ fontSize: "0.55em", fontWeight: 700, marginRight: "0.3em", verticalAlign: "super" }}>{lead}</sup>}
            {verse}
          </div>
          {p.referenceText && (
            <div className="kivo-lt-reference" style={{ marginTop: contain ? 3 : 12, textTransform: "uppercase", letterSpacing: "0.1em", fontSize: refSize, color: ref ? ref.color || "#FACC15" : rec.refFontColor || "#FACC15", fontFamily: ref ? ref.fontFamily : refFont, fontWeight: ref ? ref.fontWeight || "800" : "800", fontStyle: ref ? ref.fontStyle : refStyle, ...(ref ? strokeOf(ref) : {}) }}>
              — {p.referenceText}
            </div>
          )}
        </div>
      );
    }
    if (p.mode === "sermon_point") {
      const looks = style ? strokeOf(genericTextStyle(style, null, true, p.titleText, "notes")) : {};
      return (
        <div ref={inner} className="kivo-lt-sermon" style={contain ? { width: "100%", display: "flex", justifyContent: "space-between", alignItems: "center", gap: "0.5rem" } : { width: "100%", maxWidth: "80rem", display: "grid", gridTemplateColumns: "1fr 300px", gap: "1rem", alignItems: "center" }}>
          <div style={{ minWidth: 0 }}>
            {p.referenceText && <div style={{ fontSize: contain ? 8 : "0.75rem", textTransform: "uppercase", letterSpacing: "0.2em", opacity: 0.5, color: "#fff", whiteSpace: "nowrap", fontFamily: refFont, fontStyle: refStyle }}>{p.referenceText}</div>}
            <div className="kivo-lt-text" style={{ fontSize: size, color: colourOf, fontWeight: weight, fontFamily: fontName, lineHeight: 1.1, whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis", ...looks }}>{p.titleText}</div>
          </div>
          {p.bodyText && (
            <div style={{ fontSize: contain ? 9.5 : "0.875rem", fontWeight: 700, color: "rgba(255,255,255,0.6)", textTransform: "uppercase", letterSpacing: "0.08em", borderLeft: "1px solid rgba(255,255,255,0.15)", paddingLeft: contain ? 6 : 16 }}>
              {p.bodyText}
            </div>
          )}
        </div>
      );
    }
    const titleSize = contain ? clamp((rec.refFontSize || 18) * 0.45, 9, 11) : (rec.refFontSize || 18) * scale;
    return (
      <div className="kivo-lt-speaker" style={{ width: "100%", display: "flex", alignItems: "center", gap: contain ? 8 : 16 }}>
        <div style={{ width: 6, minHeight: 28, alignSelf: "stretch", background: "#007fd4", borderRadius: 2 }} />
        <div style={{ minWidth: 0, flex: 1 }}>
          <div className="kivo-lt-text" style={{ fontSize: size, color: rec.fontColor || "#FFFFFF", fontWeight: weight, fontFamily: fontName, lineHeight: 1.1, whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" }}>{p.titleText}</div>
          {p.bodyText && <div className="kivo-lt-subtitle" style={{ fontSize: titleSize, color: rec.refFontColor || "#AAAAAA", whiteSpace: "pre-line", marginTop: contain ? 1 : 3, fontFamily: fontName }}>{p.bodyText}</div>}
        </div>
        {p.referenceText && <div style={{ fontSize: contain ? 8 : "0.75rem", textTransform: "uppercase", letterSpacing: "0.2em", opacity: 0.5, color: "#fff", border: "1px solid rgba(255,255,255,0.2)", padding: "2px 8px", borderRadius: 4, whiteSpace: "nowrap" }}>{p.referenceText}</div>}
      </div>
    );
  };

  const key = [p.mode, p.titleText, p.bodyText, p.referenceText, p.speakerImage ?? ""].join("-");
  const transitionsOf = lowerThirdTransitions(style, instant);
  const still = transitionsOf(p.mode) === null;
  const bandBackground = (): ReactNode => {
    if (!(rec.showBand !== false) || (showImage && p.speakerImage)) return null;
    const fill: CSSProperties = { position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "cover" };
    if (p.liveBgVideo) return <video className="kivo-lt-band-video" src={p.liveBgVideo} autoPlay loop muted playsInline style={fill} />;
    const picture = p.liveBgImage || p.backgroundAssetUrl || rec.backgroundAssetUrl;
    if (picture) return <img className="kivo-lt-band-image" src={picture} alt="" style={{ ...fill, opacity: opacity / 100 }} />;
    return <div className="kivo-lt-band-fill" style={{ ...fill, backdropFilter: "blur(24px)", WebkitBackdropFilter: "blur(24px)", background: `linear-gradient(90deg, transparent, ${colour}, ${colour}, transparent)` }} />;
  };
  const placement: CSSProperties =
    position === "top" ? { top: 0 } : position === "middle" ? { top: `${(100 - heightPct) / 2}%` } : { bottom: 0 };
  const hiddenBand = position === "bottom" ? "translateY(100%)" : "translateY(-100%)";

  return (
    <div className="kivo-lower-third" data-mode={p.mode} data-anchor={anchor} data-visible={String(visible)} style={{ position: contain ? "absolute" : "fixed", inset: 0, pointerEvents: "none", overflow: "hidden", background: "transparent" }}>
      {overlay.src && (
        <OverlayGraphic src={overlay.src} video={overlay.video} style={{ position: "absolute", left: "2.5rem", bottom: "2.5rem", width: "38vw", maxWidth: 500, ...(contain ? { width: "38%", left: "1rem", bottom: "1rem" } : {}), ...motion("translateY(40px)") }} />
      )}
      {drawBand && (
        <div ref={band} className="kivo-lt-band" data-position={position} style={{ position: "absolute", left: 0, right: 0, height: `${heightPct}%`, ...placement, ...motion(hiddenBand), borderTop: position === "bottom" ? "1px solid rgba(255,255,255,0.1)" : undefined, borderBottom: position === "top" ? "1px solid rgba(255,255,255,0.1)" : undefined, overflow: "hidden" }}>
          {bandBackground()}
          <ContentTransition transitionKey={still ? p.mode : key} type={p.mode} styleSettings={style} still={still} transitionsOf={transitionsOf} clock={clock}>
            <div style={{ position: "absolute", inset: 0, display: "flex", alignItems: "center", padding: `0 ${side}`, boxSizing: "border-box" }}>
              {content()}
            </div>
          </ContentTransition>
        </div>
      )}
    </div>
  );
}

function OverlayGraphic({ src, video, style }: { src: string; video: boolean; style: CSSProperties }) {
  const ref = useRef<HTMLVideoElement | null>(null);
  useEffect(() => {
    const el = ref.current;
    return () => releaseMediaElement(el);
  }, [src]);
  const look: CSSProperties = { ...style, objectFit: "contain", filter: "drop-shadow(0 8px 24px rgba(0,0,0,0.35))" };
  return video
    ? <video key={src} ref={ref} className="kivo-lt-graphic" src={src} autoPlay loop muted playsInline style={look} />
    : <img className="kivo-lt-graphic" src={src} alt="Lower Third Overlay" style={look} />;
}
