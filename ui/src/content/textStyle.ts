// Slide text styling: the operator's style settings and an item's overrides become the CSS
// declarations every surface draws its text with. One set of rules for the outputs (full size)
// and the console panels (half scale), so what the operator prepares is what the audience sees.
import type { CSSProperties } from "react";
import { FAMILIES, familyOf, offsetsRecordOf, type ContentFamily } from "./contentTypes";

/** The style settings record as stored; every field may be missing in an old record. */
export type StyleSettings = Record<string, any>;

/** Per-item overrides of one live or preview item. */
export interface StyleOverrides {
  fontSize?: number;
  fontWeight?: string | number;
  fontColor?: string;
  hAlign?: string;
  vAlign?: string;
  lineHeight?: number;
  highlightColor?: string;
  shadowIntensity?: number;
  shadowColor?: string;
  outlineWidth?: number;
  outlineColor?: string;
}

export type ContentType = ContentFamily;
export const TEXT_CONTENT_TYPES: readonly ContentType[] = ["bible", "songs", "notes", "powerpoint"];

export interface AutoTextSize {
  textSize: string;
  refSize: string;
  marginTop: string;
  horizontalPadding: string;
}

export interface TransitionSpec {
  inTransition: string;
  outTransition: string;
  transitionDuration: number;
}

export const REFERENCE_FONT_SIZE = 73;

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const rec = (v: unknown): Record<string, any> | undefined => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, any>) : undefined);

// ---------------------------------------------------------------- words and automatic size

/** Words of a slide text, markup left out. */
export function countWords(html: string): number {
  return String(html ?? "").replace(/<[^>]*>/g, " ").split(/\s+/).filter((w) => w !== "").length;
}

type SizeRow = readonly [maxWords: number, text: number, ref: number, margin: string];
const FULL_ROWS: readonly SizeRow[] = [
  [10, 80, 80, "1.2rem"], [28, 70, 70, "1.1rem"], [35, 65, 65, "1.0rem"], [42, 60, 60, "0.9rem"], [50, 55, 55, "0.85rem"],
  [65, 45, 45, "0.8rem"], [80, 40, 40, "0.75rem"], [100, 35, 35, "0.7rem"], [Infinity, 30, 30, "0.65rem"],
];
const PANEL_ROWS: readonly SizeRow[] = [
  [10, 45, 30, "1rem"], [28, 38, 28, "0.8rem"], [35, 30, 24, "0.6rem"], [42, 26, 22, "0.5rem"], [50, 24, 22, "0.4rem"],
  [75, 20, 20, "0.35rem"], [Infinity, 18, 18, "0.3rem"],
];

function sizeRow(html: string, fullSize: boolean): SizeRow {
  const words = countWords(html);
  return (fullSize ? FULL_ROWS : PANEL_ROWS).find((r) => words <= r[0])!;
}

/** The size a slide text gets when the operator set none: fewer words, larger text. */
export function autoTextSize(html: string, fullSize = true): AutoTextSize {
  const [, text, ref, margin] = sizeRow(html, fullSize);
  return { textSize: `${text}px`, refSize: `${ref}px`, marginTop: margin, horizontalPadding: "0px" };
}

/** How much a configured size enlarges the automatic sizes (never below half). */
export function scaleFactor(configured: unknown): number {
  const size = num(configured);
  return Math.max(0.5, (size && size > 0 ? size : REFERENCE_FONT_SIZE) / REFERENCE_FONT_SIZE);
}

const px = (n: number) => `${Math.round(n)}px`;
const overrideSize = (ov: StyleOverrides | undefined, fullSize: boolean): string | undefined => {
  const f = num(ov?.fontSize);
  if (f === undefined) return undefined;
  return px(fullSize ? f : f / 2);
};
/** The automatic size of a text, scaled by the configured size on the outputs only. */
const scaledAuto = (html: string, fullSize: boolean, configured: unknown, row: "text" | "ref" = "text"): string => {
  const r = sizeRow(html, fullSize);
  const base = row === "text" ? r[1] : r[2];
  return fullSize ? px(base * scaleFactor(configured)) : px(base);
};

// ---------------------------------------------------------------- content types and transitions

export function normalizeContentType(type: unknown): ContentType | undefined {
  return familyOf(type);
}

/** The style record of a content type (songs and notes have their own), if the style has one. */
function typeStyle(style: StyleSettings, type: ContentType | undefined): Record<string, any> | undefined {
  const own = type && FAMILIES[type].style;
  return own ? rec(style[own]) : undefined;
}

function typeTransition(style: StyleSettings, type: ContentType | undefined): Record<string, any> | undefined {
  if (!type) return undefined;
  const { in: where, field } = FAMILIES[type].transition;
  return rec(where === "own" ? typeStyle(style, type)?.[field] : style[field]);
}

/** The in and out animations and their length for a content type. An explicit 0 ms stays 0. */
export function resolveTransition(style: StyleSettings | null | undefined, type: unknown): TransitionSpec {
  const s = style ?? {};
  const out: TransitionSpec = {
    inTransition: str(s.inTransition) || "fadeIn",
    outTransition: str(s.outTransition) || "fadeOut",
    transitionDuration: num(s.transitionDuration) ?? 500,
  };
  const t = typeTransition(s, normalizeContentType(type));
  if (t) {
    if (str(t.inTransition)) out.inTransition = t.inTransition;
    if (str(t.outTransition)) out.outTransition = t.outTransition;
    if (num(t.transitionDuration) !== undefined) out.transitionDuration = t.transitionDuration;
  }
  return out;
}

/** An animation name that animates: set and not "none". */
export const isAnimated = (name: string | undefined) => !!name && name !== "none";

/** The length an animation runs for: the given duration, 500 ms when it is 0 or absent. */
export const runLength = (ms: number | undefined) => (ms && ms > 0 ? ms : 500);

// ---------------------------------------------------------------- placement

export type HAlign = "left" | "right" | "center" | "justify";
export type VAlign = "top" | "bottom" | "middle";

export interface Alignment {
  hAlign: HAlign;
  vAlign: VAlign;
  /** The text block's placement in a column flex container. */
  container: CSSProperties;
  textAlign: HAlign;
}

const first = (...values: unknown[]): string | undefined => values.map(str).find((v) => v !== "");

/** Where the text block sits in its box, and how its lines are aligned. */
export function resolveAlignment(style: StyleSettings | null | undefined, overrides: StyleOverrides | null | undefined, type: unknown): Alignment {
  const s = style ?? {};
  const t = normalizeContentType(type);
  const own = typeStyle(s, t);
  const fallback = t ? FAMILIES[t].align : undefined;
  const h = first(overrides?.hAlign, own?.hAlign, s.hAlign) ?? fallback?.h ?? "";
  const v = first(overrides?.vAlign, own?.vAlign, s.vAlign) ?? fallback?.v ?? "";
  const hAlign: HAlign = h === "left" || h === "right" || h === "center" ? h : "justify";
  const vAlign: VAlign = v === "top" || v === "bottom" ? v : "middle";
  const alignItems = hAlign === "left" ? "flex-start" : hAlign === "right" ? "flex-end" : hAlign === "center" ? "center" : "stretch";
  const justifyContent = vAlign === "top" ? "flex-start" : vAlign === "bottom" ? "flex-end" : "center";
  return {
    hAlign,
    vAlign,
    textAlign: hAlign,
    container: { display: "flex", flexDirection: "column", alignItems, justifyContent, textAlign: hAlign },
  };
}

/**
 * The drag offset as relative positioning. The full-size outputs pass `ignoreHorizontal`, so
 * only the console panels show the horizontal offset.
 */
export function resolveOffset(style: StyleSettings | null | undefined, isSong: boolean, ignoreHorizontal = false): CSSProperties {
  const s = style ?? {};
  const from = isSong ? rec(s.songStyle) ?? {} : s;
  const x = ignoreHorizontal ? 0 : num(from.offsetX) ?? 0;
  const y = num(from.offsetY) ?? 0;
  if (x === 0 && y === 0) return {};
  const out: CSSProperties = { position: "relative", top: `${y}%` };
  if (x !== 0) out.left = `${x}%`;
  return out;
}

// ---------------------------------------------------------------- shadow and outline

function parseColour(colour: unknown): [number, number, number] {
  const c = str(colour).trim();
  const hex = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(c);
  if (hex) {
    const h = hex[1].length === 3 ? [...hex[1]].map((x) => x + x).join("") : hex[1];
    return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)) as [number, number, number];
  }
  const fn = /^rgba?\(\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)/i.exec(c);
  if (fn) return [fn[1], fn[2], fn[3]].map((n) => Math.min(255, Math.round(Number(n)))) as [number, number, number];
  return [0, 0, 0];
}

/** Four stacked shadows in the colour, their strength k from 0 to 1. */
export function layeredTextShadow(intensity = 1, colour?: string): string {
  const k = Number.isFinite(intensity) ? intensity : 1;
  if (k <= 0) return "none";
  const [r, g, b] = parseColour(colour);
  const a = (f: number) => `rgba(${r}, ${g}, ${b}, ${(k * f).toFixed(2)})`;
  return `2px 2px 0px ${a(1)}, 4px 4px 8px ${a(1)}, 8px 8px 16px ${a(0.6)}, 0px 0px 30px ${a(0.4)}`;
}

/** The first of the values that is present (numbers: 0 counts). */
const firstNumber = (...values: unknown[]): number | undefined => values.map(num).find((v) => v !== undefined);

/** Background, shadow and outline shared by every text resolver. */
function surface(style: StyleSettings, own: Record<string, any> | undefined, ov: StyleOverrides | undefined): CSSProperties {
  const highlight = str(ov?.highlightColor);
  const intensity = firstNumber(ov?.shadowIntensity, own?.shadowIntensity, style.shadowIntensity);
  const shadowColour = first(ov?.shadowColor, own?.shadowColor, style.shadowColor);
  const width = firstNumber(ov?.outlineWidth, own?.outlineWidth, style.outlineWidth) ?? 0;
  const outline = first(ov?.outlineColor, own?.outlineColor, style.outlineColor) ?? "#000000";
  const out: CSSProperties = {
    width: "100%",
    backgroundColor: highlight || "transparent",
    textShadow: highlight ? "none" : layeredTextShadow(intensity === undefined ? undefined : intensity / 100, shadowColour),
  };
  if (width > 0) {
    out.WebkitTextStroke = `${width}px ${outline}`;
    out.paintOrder = "stroke fill";
  }
  return out;
}

const WEIGHT_NAMES: Record<string, string> = { medium: "500", semibold: "600", black: "900" };
const weight = (v: unknown, fallback: string): string => {
  const w = typeof v === "number" ? String(v) : str(v);
  return w ? WEIGHT_NAMES[w] ?? w : fallback;
};

/** Inter-word justification unless the lines are set flush or centred; long words break. */
function justification(align: string): CSSProperties {
  const flush = align === "left" || align === "right" || align === "center";
  return {
    textJustify: flush ? undefined : "inter-word",
    textAlignLast: align === "left" ? "left" : align === "right" ? "right" : "center",
    overflowWrap: "break-word",
    wordBreak: "normal",
  } as CSSProperties;
}

const lineHeight = (ov: StyleOverrides | undefined, ...chain: unknown[]) => firstNumber(ov?.lineHeight, ...chain) ?? 1.1;
const sidePadding = (p: string): CSSProperties => ({ paddingLeft: p, paddingRight: p });

// ---------------------------------------------------------------- the text resolvers

/** Any text, styled by its content type when it has one. */
export function genericTextStyle(
  style: StyleSettings | null | undefined,
  overrides?: StyleOverrides | null,
  fullSize = true,
  text = "",
  contentType?: unknown,
): CSSProperties {
  const s = style ?? {};
  const ov = overrides ?? undefined;
  const t = normalizeContentType(contentType);
  const own = typeStyle(s, t);
  const size =
    overrideSize(ov, fullSize) ??
    (text ? autoTextSize(text, fullSize).textSize : fullSize ? "120px" : px(num(s.fontSize) ?? REFERENCE_FONT_SIZE));
  const fontWeight =
    ov?.fontWeight !== undefined && ov.fontWeight !== "" ? String(ov.fontWeight) :
    t && FAMILIES[t].weight ? weight(own?.fontWeight, FAMILIES[t].weight!) :
    text ? "800" : weight(s.fontWeight, "800");
  const align = resolveAlignment(s, ov, t).hAlign;
  return {
    ...surface(s, own, ov),
    fontSize: size,
    fontFamily: first(own?.fontName, s.fontName),
    fontWeight,
    color: first(ov?.fontColor, own?.fontColor, s.fontColor) ?? "#FFFFFF",
    lineHeight: lineHeight(ov, own?.lineSpacing, s.lineSpacing),
    textAlign: align,
    ...justification(align),
    ...(text ? sidePadding("0px") : {}),
    ...resolveOffset(s, offsetsRecordOf(t) !== undefined, fullSize),
  };
}

/** A Bible verse's text. */
export function bibleTextStyle(style: StyleSettings | null | undefined, verseText: string, overrides?: StyleOverrides | null, fullSize = true): CSSProperties {
  const s = style ?? {};
  const ov = overrides ?? undefined;
  const align = first(ov?.hAlign, s.hAlign) ?? "justify";
  return {
    ...surface(s, undefined, ov),
    fontSize: overrideSize(ov, fullSize) ?? scaledAuto(verseText, fullSize, s.fontSize),
    fontFamily: first(s.fontName),
    fontWeight: ov?.fontWeight !== undefined && ov.fontWeight !== "" ? String(ov.fontWeight) : weight(s.fontWeight, "800"),
    color: first(ov?.fontColor, s.fontColor) ?? "#FFFFFF",
    lineHeight: lineHeight(ov, s.lineSpacing),
    textAlign: align as CSSProperties["textAlign"],
    whiteSpace: "normal",
    ...justification(align),
    ...sidePadding(autoTextSize(verseText, fullSize).horizontalPadding),
    ...resolveOffset(s, false, fullSize),
  };
}

/** The reference line under (or over) a verse. */
export function bibleReferenceStyle(style: StyleSettings | null | undefined, verseText: string, overrides?: StyleOverrides | null, fullSize = true): CSSProperties {
  const s = style ?? {};
  const ov = overrides ?? undefined;
  const auto = autoTextSize(verseText, fullSize);
  const refSize = num(s.refFontSize);
  const size = refSize !== undefined && refSize > 0 ? px(fullSize ? refSize : refSize / 2) : scaledAuto(verseText, fullSize, s.fontSize, "ref");
  const top = str(s.refPosition) === "top";
  const h = first(ov?.hAlign, s.hAlign);
  const { width: _w, backgroundColor: _b, ...look } = surface(s, undefined, ov);
  return {
    ...look,
    ...resolveOffset(s, false, fullSize),
    fontFamily: first(s.refFontName, s.fontName),
    fontWeight: weight(s.refFontWeight, "800"),
    fontStyle: first(s.refFontStyle) ?? "normal",
    color: first(s.refFontColor) ?? "#FACC15",
    fontSize: size,
    order: top ? -1 : 1,
    marginTop: top ? 0 : `calc(${auto.marginTop} + 20px)`,
    marginBottom: top ? `calc(${auto.marginTop} + 20px)` : 0,
    letterSpacing: "0.05em",
    textTransform: "capitalize",
    whiteSpace: "nowrap",
    flexShrink: 0,
    display: "block",
    visibility: "visible",
    ...sidePadding(auto.horizontalPadding),
    textAlign: h === "left" || h === "right" ? h : "center",
  };
}

/** A song lyric. */
export function songTextStyle(style: StyleSettings | null | undefined, overrides?: StyleOverrides | null, fullSize = true, text = ""): CSSProperties {
  const s = style ?? {};
  const ov = overrides ?? undefined;
  const song = rec(s.songStyle) ?? {};
  const configured = num(song.fontSize);
  const size =
    overrideSize(ov, fullSize) ??
    (text ? scaledAuto(text, fullSize, configured) : px(fullSize ? configured || 120 : (configured || 120) / 2));
  return {
    ...surface(s, song, ov),
    fontSize: size,
    fontFamily: first(song.fontName, s.fontName),
    fontWeight: ov?.fontWeight !== undefined && ov.fontWeight !== "" ? String(ov.fontWeight) : weight(song.fontWeight, "800"),
    color: first(ov?.fontColor, song.fontColor, s.fontColor) ?? "#FFFFFF",
    lineHeight: lineHeight(ov, song.lineSpacing, s.lineSpacing),
    textAlign: first(ov?.hAlign, song.hAlign, s.hAlign) as CSSProperties["textAlign"],
    whiteSpace: "pre-wrap",
    ...(text ? sidePadding("0px") : {}),
    ...resolveOffset(s, true, fullSize),
  };
}

/** A note slide; `noteFontSize` is the note's own size when it has one. */
export function noteTextStyle(
  style: StyleSettings | null | undefined,
  overrides?: StyleOverrides | null,
  fullSize = true,
  text = "",
  noteFontSize?: number,
): CSSProperties {
  const s = style ?? {};
  const ov = overrides ?? undefined;
  const note = rec(s.noteStyle) ?? {};
  const configured = num(note.fontSize);
  const own = num(noteFontSize);
  const size =
    overrideSize(ov, fullSize) ??
    (own !== undefined && own > 0 ? px(fullSize ? own : own / 2) :
      text ? scaledAuto(text, fullSize, configured) :
      px(fullSize ? configured || 100 : configured || num(s.fontSize) || REFERENCE_FONT_SIZE));
  const align = first(ov?.hAlign, note.hAlign, s.hAlign) ?? "justify";
  return {
    ...surface(s, note, ov),
    fontSize: size,
    fontFamily: first(note.fontName, s.fontName),
    fontWeight: ov?.fontWeight !== undefined && ov.fontWeight !== "" ? String(ov.fontWeight) : text ? "800" : weight(note.fontWeight, "normal"),
    color: first(ov?.fontColor, note.fontColor, s.fontColor) ?? "#FFFFFF",
    lineHeight: lineHeight(ov, note.lineSpacing, s.lineSpacing),
    textAlign: align as CSSProperties["textAlign"],
    whiteSpace: "pre-wrap",
    ...justification(align),
    ...(text ? sidePadding("0px") : {}),
  };
}

// ---------------------------------------------------------------- note HTML

export { stripBackgrounds } from "./richText";
