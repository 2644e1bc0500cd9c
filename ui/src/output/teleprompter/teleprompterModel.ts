// The teleprompter's rules apart from drawing: glide durations, the lyric lines, the anchor of the
// active line, the focus curve of the lines around it and the per-character animations.

export interface TeleprompterSettings {
  enabled?: boolean;
  autoScroll?: boolean;
  secondsPerLyric?: number;
  contextLines?: number;
  activeScale?: number;
  fadeIntensity?: number;
  continuousScroll?: boolean;
  animationMode?: string;
  transitionSpeed?: number;
  transitionDuration?: number;
}

export const GLIDE_EASE = "cubic-bezier(0.32, 0.72, 0, 1)";
export const MAX_GLIDE_MS = 600000;

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

/** The glide length in the console panel: the setting within 0-10 min, 850 ms when unset. */
export function panelDuration(t: TeleprompterSettings | null | undefined): number {
  const q = num(t?.transitionSpeed) ?? num(t?.transitionDuration);
  return q === undefined ? 850 : Math.min(MAX_GLIDE_MS, Math.max(0, q));
}

/** The glide length on the output: 0 stays 0, otherwise 1.35 times the panel's (1200 ms when unset). */
export function projectorDuration(t: TeleprompterSettings | null | undefined): number {
  const q = num(t?.transitionSpeed) ?? num(t?.transitionDuration);
  if (q === undefined) return 1200;
  if (q === 0) return 0;
  return Math.round(panelDuration(t) * 1.35);
}

export interface TeleprompterLine {
  text: string;
  originalSlideIndex: number;
  flatIndex: number;
}

/** Every non-empty, trimmed line of the slides, numbered over the whole song. */
export function flattenLyrics(lyrics: readonly unknown[]): TeleprompterLine[] {
  const lines: TeleprompterLine[] = [];
  lyrics.forEach((slide, s) => {
    if (typeof slide !== "string" || slide === "") return;
    for (const raw of slide.split(/\r?\n/)) {
      const text = raw.trim();
      if (text) lines.push({ text, originalSlideIndex: s, flatIndex: lines.length });
    }
  });
  return lines;
}

/** The active line: the first of the live slide; else the slide number as a line number, clamped. */
export function activeLineIndex(lines: readonly TeleprompterLine[], activeIndex: number): number {
  if (lines.length === 0) return 0;
  const first = lines.find((l) => l.originalSlideIndex === activeIndex);
  if (first) return first.flatIndex;
  return Math.min(lines.length - 1, Math.max(0, Math.trunc(activeIndex) || 0));
}

export type Anchor = "top" | "middle" | "bottom";

/** The active line's anchor: an override, else the song's, else the base, else the middle. */
export function lineAnchor(style: Record<string, any> | null | undefined, overrides?: { vAlign?: string } | null): Anchor {
  const v = overrides?.vAlign || style?.songStyle?.vAlign || style?.vAlign;
  return v === "top" || v === "bottom" ? v : "middle";
}

/** The stack's vertical shift that puts the active line (top T, height h) at its anchor in a view H high. */
export function anchorTranslate(anchor: Anchor, viewHeight: number, top: number, height: number): number {
  const margin = Math.min(120, Math.max(40, 0.12 * viewHeight));
  if (anchor === "top") return margin - top;
  if (anchor === "bottom") return viewHeight - margin - height - top;
  return viewHeight / 2 - (top + height / 2);
}

export interface FocusStyle {
  opacity: number;
  scale: number;
  fontSizePx: number;
  fontWeight: number;
  marginVerticalEm: number;
  blurPx: number;
}

export interface FocusOptions {
  activeScale?: number;
  fadeIntensity?: number;
  maxDistance?: number;
  isProjector?: boolean;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const round = (v: number, digits: number) => Number(v.toFixed(digits));
const blend = (top: number, floor: number, e: number) => top + (floor - top) * e;

/** The look of a line at signed distance `d` from the active line, for a base size `s`. */
export function focusCurve(d: number, s: number, o: FocusOptions = {}): FocusStyle {
  const r = clamp(num(o.activeScale) ?? 1, 0.5, 2);
  const f = clamp(num(o.fadeIntensity) ?? 0.6, 0, 1);
  const L = Math.max(1, num(o.maxDistance) ?? 4);
  const projector = o.isProjector ?? true;
  if (d === 0) return { opacity: 1, scale: r, fontSizePx: Math.round(s * r), fontWeight: 800, marginVerticalEm: projector ? 0.65 : 0.4, blurPx: 0 };
  const t = Math.min(1, Math.abs(d) / L);
  const e = t ** 0.8;
  const opacity = projector ? blend(0.58, 0.03 + 0.14 * (1 - f), e) : blend(0.66, 0.08 + 0.18 * (1 - f), e);
  const scale = projector ? blend(0.7, 0.2, e) : blend(0.78, 0.34, e);
  return {
    opacity: round(opacity, 3),
    scale: round(scale, 3),
    fontSizePx: Math.max(projector ? 22 : 9, Math.round(s * r * round(scale, 3))),
    fontWeight: Math.round(Math.max(400, 750 - 350 * t)),
    marginVerticalEm: projector ? 0.55 + 0.45 * t : 0.35 + 0.25 * t,
    blurPx: projector ? round(1.5 * e, 2) : 0,
  };
}

/** Whether a line at distance `d` keeps its place but is not drawn. */
export function isPlaceholder(d: number, contextLines: number, anchor: Anchor): boolean {
  return Math.abs(d) > contextLines + 2 || (anchor === "top" && d < 0) || (anchor === "bottom" && d > 0);
}

// ---------------------------------------------------------------- presets

export interface AnimationPreset {
  value: string;
  label: string;
  description: string;
}

export const ANIMATION_PRESETS: readonly AnimationPreset[] = [
  { value: "bounce", label: "Bounce", description: "Energetic bounce and spring settle on the active focal lyric" },
  { value: "tada", label: "Tada", description: "Vibrant celebratory scale pulse and rotational tada shake" },
  { value: "swing", label: "Swing", description: "Rhythmic pendulum swing motion on the active focal lyric" },
  { value: "flipInX", label: "FlipInX", description: "3D horizontal perspective flip reveal on the active lyric" },
  { value: "hinge", label: "Hinge", description: "Playful hinged pendulum drop and snap on the active lyric" },
  { value: "char-font-weight", label: "Character Font Weight Morph", description: "Dynamic typographic morphing from ultra-thin to heavy bold on each font letter" },
  { value: "char-font-pop", label: "Character Font Pop & Scale", description: "Bouncy kinetic typographic pop & elastic font expansion per character" },
  { value: "char-font-glow", label: "Character Neon Font Glow", description: "Vibrant neon electric glow pulse sweeping across individual font glyphs" },
  { value: "char-font-stretch", label: "Character Kinetic Font Stretch", description: "Playful kinetic typography squash & stretch animation on each font character" },
  { value: "char-font-focus", label: "Character Font Blur Focus", description: "Letters emerge seamlessly out of optical blur into razor-sharp focus" },
  { value: "char-font-twist", label: "Character Font Rotate Twist", description: "Elastic rotational flip and snap for each individual font character" },
  { value: "char-font-spectrum", label: "Character Spectrum Font Flow", description: "Flowing chromatic color spectrum shimmer through each letter font" },
  { value: "char-wave", label: "Character Wave Pop", description: "Rhythmic per-character wave pop floating from left to right" },
  { value: "char-typewriter", label: "Character Typewriter", description: "Smooth sequential character-by-character digital typewriter reveal" },
  { value: "char-twinkle-shimmer", label: "Character Shimmer Twinkle", description: "Sequential sparkling glow shimmer wave across each letter" },
  { value: "char-flip-3d", label: "Character 3D Flip", description: "Dynamic 3D perspective flip on each individual character" },
  { value: "char-fade-slide-up", label: "Character Fade Slide Up", description: "Staggered upward fade float for each individual character" },
  { value: "scroll-up-zoom-twinkle-twice", label: "Scroll Up Zoom Twinkle Twice", description: "Zooms smoothly into the active lyric with a vibrant double twinkle glow shimmer" },
  { value: "on-scroll-zoom-in-fade-out", label: "On Scroll Zoom In Fade Out", description: "Dynamic zoom-in focus as departing lines zoom in and dissolve away" },
  { value: "scroll-up-fade", label: "Scroll Up Fade", description: "Smooth, clean vertical scroll with graceful upward fade" },
  { value: "apple-bloom", label: "Apple Music Bloom", description: "Gentle spring overshoot with staggered context ripple" },
];

/** Older camel-case names of the presets. */
const ALIASES: Record<string, string> = {
  scrollUpZoomTwinkleTwice: "scroll-up-zoom-twinkle-twice",
  scrollZoomInFadeOut: "on-scroll-zoom-in-fade-out",
  scrollUpFade: "scroll-up-fade",
  charWave: "char-wave",
  charTypewriter: "char-typewriter",
  charTwinkleShimmer: "char-twinkle-shimmer",
  charFlip3D: "char-flip-3d",
  charFadeSlideUp: "char-fade-slide-up",
  charFontWeight: "char-font-weight",
  charFontPop: "char-font-pop",
  charFontGlow: "char-font-glow",
  charFontStretch: "char-font-stretch",
  charFontFocus: "char-font-focus",
  charFontTwist: "char-font-twist",
  charFontSpectrum: "char-font-spectrum",
};
export const presetName = (mode: string | undefined) => (mode ? ALIASES[mode] ?? mode : "apple-bloom");

const SHADOW = "drop-shadow(0 4px 14px rgba(0,0,0,0.95))";
const LINE_PRESETS: Record<string, { className?: string; filter: string }> = {
  bounce: { className: "animate-teleprompter-bounce", filter: SHADOW },
  tada: { className: "animate-teleprompter-tada", filter: SHADOW },
  swing: { className: "animate-teleprompter-swing", filter: SHADOW },
  flipInX: { className: "animate-teleprompter-flip-in-x", filter: SHADOW },
  hinge: { className: "animate-teleprompter-hinge", filter: SHADOW },
  "scroll-up-zoom-twinkle-twice": { className: "animate-twinkle-twice", filter: "drop-shadow(0 0 14px rgba(255,255,255,0.6)) drop-shadow(0 2px 8px rgba(0,0,0,0.9))" },
  "on-scroll-zoom-in-fade-out": { filter: "drop-shadow(0 4px 12px rgba(0,0,0,0.95))" },
  "scroll-up-fade": { filter: "drop-shadow(0 2px 8px rgba(0,0,0,0.85))" },
};

/** The active line's animation class and filter for a preset. */
export function activeLineLook(mode: string | undefined): { className?: string; filter: string } {
  return LINE_PRESETS[presetName(mode)] ?? { filter: "drop-shadow(0 3px 10px rgba(0,0,0,0.9))" };
}

const CHAR_PRESETS: Record<string, [className: string, staggerMs: number]> = {
  "char-typewriter": ["animate-char-typewriter", 22],
  "char-twinkle-shimmer": ["animate-char-twinkle-shimmer", 32],
  "char-flip-3d": ["animate-char-flip-3d", 30],
  "char-fade-slide-up": ["animate-char-fade-slide-up", 20],
  "char-font-weight": ["animate-char-font-weight", 26],
  "char-font-pop": ["animate-char-font-pop", 25],
  "char-font-glow": ["animate-char-font-glow", 30],
  "char-font-stretch": ["animate-char-font-stretch", 28],
  "char-font-focus": ["animate-char-font-focus", 24],
  "char-font-twist": ["animate-char-font-twist", 26],
  "char-font-spectrum": ["animate-char-font-spectrum", 32],
  "char-wave": ["animate-char-wave", 28],
};

export const isCharacterPreset = (mode: string | undefined) => presetName(mode).startsWith("char-");

export type CharacterPiece =
  | { kind: "space"; text: string }
  | { kind: "word"; chars: { char: string; className: string; delayMs: number }[] };

/**
 * The active line split for a character preset: words (kept on one line) of characters, each
 * delayed by its place in the line; white space as it is. Any other line comes back as its text.
 */
export function characterAnimation(text: string, mode: string | undefined, active: boolean, _lineIndex = 0): string | CharacterPiece[] {
  if (!active || !isCharacterPreset(mode)) return text;
  const [className, stagger] = CHAR_PRESETS[presetName(mode)] ?? CHAR_PRESETS["char-wave"];
  let k = 0;
  return (text.match(/\s+|\S+/g) ?? []).map((piece): CharacterPiece => {
    if (/^\s+$/.test(piece)) return { kind: "space", text: piece };
    return { kind: "word", chars: [...piece].map((char) => ({ char, className, delayMs: k++ * stagger })) };
  });
}

// ---------------------------------------------------------------- settings dialog

/** The glide length as the dialog writes it out. */
export function transitionLengthText(ms: number, locale?: string): string {
  if (ms <= 0) return "0 ms (Instant)";
  if (ms < 1000) return `${ms} ms`;
  const n = ms.toLocaleString(locale);
  if (ms < 60000) {
    const s = ms / 1000;
    return `${n} ms (${Number.isInteger(s) ? s : s.toFixed(1)}s)`;
  }
  const m = Math.floor(ms / 60000);
  const s = Math.round((ms % 60000) / 1000);
  return `${n} ms (${m}m${s ? ` ${s}s` : ""})`;
}

/** The simulator's step while it plays. */
export const simulatorStepMs = (secondsPerLyric: number | undefined) => Math.min(3200, Math.max(1400, (secondsPerLyric ?? 3) * 600));

// ---------------------------------------------------------------- auto-advance

export const MANUAL_HOLD_MS = 10000;

/** How long auto-advance waits per slide. */
export const advanceIntervalMs = (t: TeleprompterSettings | null | undefined) => Math.max(1, num(t?.secondsPerLyric) ?? 8) * 1000;
