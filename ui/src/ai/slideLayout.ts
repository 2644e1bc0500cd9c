// Where the headline and subtitle of an AI slide go: the wrapping, the headline size that fits,
// the block's baselines and the overlay colours. Pure: the canvas's text measure is passed in.
import type { CaptionPosition, CaptionStyle, Scrim } from "./slideTemplates";

/** The width of a text in a CSS font shorthand. */
export type MeasureText = (font: string, text: string) => number;

export const SIDE_MARGIN = 140;
const LOWER_MARGIN = 110;
const LARGEST = 150;
const SMALLEST = 56;
const STEP = 8;
const MAX_HEADLINE_LINES = 4;
const MAX_SUBTITLE_LINES = 2;

export const fontShorthand = (weight: number, size: number, family: string) => `${weight} ${size}px ${family}`;

/** Greedy wrapping at white space; a word wider than the limit stands alone on its line. */
export function wrapText(text: string, limit: number, width: (s: string) => number): string[] {
  const words = text.split(/\s+/).filter(Boolean);
  const lines: string[] = [];
  let line = "";
  for (const w of words) {
    if (!line) {
      line = w;
      continue;
    }
    const wider = `${line} ${w}`;
    if (width(wider) <= limit) line = wider;
    else {
      lines.push(line);
      line = w;
    }
  }
  if (line) lines.push(line);
  return lines;
}

export interface GradientStop {
  offset: number;
  color: string;
}

const GRADIENTS: Record<CaptionPosition, Record<Scrim, GradientStop[]>> = {
  lower: {
    dark: [{ offset: 0, color: "rgba(0,0,0,0)" }, { offset: 0.5, color: "rgba(0,0,0,0.05)" }, { offset: 1, color: "rgba(0,0,0,0.78)" }],
    light: [{ offset: 0, color: "rgba(255,255,255,0)" }, { offset: 0.5, color: "rgba(255,255,255,0.05)" }, { offset: 1, color: "rgba(255,255,255,0.82)" }],
  },
  center: {
    dark: [{ offset: 0, color: "rgba(0,0,0,0.45)" }, { offset: 1, color: "rgba(0,0,0,0.55)" }],
    light: [{ offset: 0, color: "rgba(255,255,255,0.5)" }, { offset: 1, color: "rgba(255,255,255,0.6)" }],
  },
};

export const SCRIM_FILL: Record<Scrim, string> = { dark: "#111214", light: "#ececec" };
const SHADOW: Record<Scrim, { color: string; offsetY: number }> = {
  dark: { color: "rgba(0,0,0,0.55)", offsetY: 2 },
  light: { color: "rgba(255,255,255,0.5)", offsetY: 0 },
};

export interface TextBlock {
  font: string;
  size: number;
  lines: string[];
  /** How far the baseline moves down after each line. */
  lineHeight: number;
  color: string;
  shadowBlur: number;
}

export interface SlideLayout {
  gradient: GradientStop[];
  shadow: { color: string; offsetY: number };
  x: number;
  textAlign: "left" | "center";
  /** The first headline baseline (alphabetic). */
  baseline: number;
  headline: TextBlock;
  /** Absent without a subtitle line. */
  subtitle?: TextBlock & { gap: number };
}

export interface LayoutInput {
  width: number;
  height: number;
  caption: string;
  subtitle?: string;
  style: CaptionStyle;
  position?: CaptionPosition;
  upper?: boolean;
}

export function layoutSlide(input: LayoutInput, measure: MeasureText): SlideLayout {
  const { width, height, style } = input;
  const position = input.position ?? style.position;
  const upper = input.upper ?? style.upper;
  const text = upper ? input.caption.toUpperCase() : input.caption;
  const limit = width - 2 * SIDE_MARGIN;

  let size = SMALLEST;
  let lines: string[] | null = null;
  for (let s = LARGEST; s >= SMALLEST; s -= STEP) {
    const font = fontShorthand(style.weight, s, style.font);
    const wrapped = wrapText(text, limit, (t) => measure(font, t));
    if (wrapped.length <= MAX_HEADLINE_LINES) {
      size = s;
      lines = wrapped;
      break;
    }
  }
  const headFont = fontShorthand(style.weight, size, style.font);
  lines ??= wrapText(text, limit, (t) => measure(headFont, t));
  const lineHeight = size * 1.1;

  const subSize = Math.round(size * 0.4);
  let subtitle: SlideLayout["subtitle"];
  if (input.subtitle) {
    const subFont = fontShorthand(Math.max(400, style.weight - 300), subSize, style.font);
    const subLines = wrapText(input.subtitle, limit, (t) => measure(subFont, t)).slice(0, MAX_SUBTITLE_LINES);
    if (subLines.length > 0) {
      subtitle = {
        font: subFont, size: subSize, lines: subLines, lineHeight: subSize * 1.2, color: style.subColor ?? style.color,
        shadowBlur: 12, gap: size * 0.2,
      };
    }
  }
  const subtitleBlock = subtitle ? subtitle.lines.length * subSize * 1.2 + size * 0.35 : 0;
  const block = lines.length * lineHeight + subtitleBlock;
  const baseline = position === "lower" ? height - LOWER_MARGIN - block + lineHeight * 0.8 : (height - block) / 2 + lineHeight * 0.8;
  const center = style.align === "center";
  return {
    gradient: GRADIENTS[position][style.scrim],
    shadow: SHADOW[style.scrim],
    x: center ? width / 2 : SIDE_MARGIN,
    textAlign: center ? "center" : "left",
    baseline,
    headline: { font: headFont, size, lines, lineHeight, color: style.color, shadowBlur: 24 },
    subtitle,
  };
}
