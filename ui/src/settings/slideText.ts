// Text rules of the slide editor: the allow-list for edited HTML, numbering, case and size steps.
// Background clean-up, numbers and shadows follow the outputs' own text rules.
import { sanitizeRichText } from "../core/richText";
import { formatNumberMarker, parseNumberedLine } from "../content/numbering";
import { layeredTextShadow, stripBackgrounds } from "../content/textStyle";

/** The edited slide HTML reduced to the pages' one rich-text allow-list; slides hold no links. */
export function sanitizeSlideHtml(html: string): string {
  return sanitizeRichText(html, { links: false });
}

/** Removes background and background-color from every inline style; empty style attributes go. */
export const stripBackgroundColors = stripBackgrounds;

/** Numbers every non-empty line, or removes the numbers when every non-empty line has one. */
export function toggleNumberingLines(lines: string[]): string[] {
  const filled = lines.filter((l) => l.trim() !== "");
  if (filled.length === 0) return ["1. "];
  if (filled.every((l) => parseNumberedLine(l))) return lines.map((l) => (l.trim() ? parseNumberedLine(l)!.remainder : l));
  let n = 0;
  return lines.map((l) => (l.trim() ? `${++n}. ${l}` : l));
}

/** Enter on a numbered line: the next line's prefix, or the removal of an empty number. */
export function continueNumberedLine(line: string): { insert: string } | { clear: true } | null {
  const m = parseNumberedLine(line);
  if (!m) return null;
  if (m.remainder.trim() === "") return { clear: true };
  return { insert: formatNumberMarker(m.num + 1, m.format, m.delimiter) };
}

/** The case toggle: all upper case with a letter goes to lower case, anything else to upper. */
export function toggledCase(text: string): "lower" | "upper" {
  return /\p{L}/u.test(text) && text === text.toUpperCase() ? "lower" : "upper";
}

export const applyCase = (text: string, to: "lower" | "upper") => (to === "lower" ? text.toLowerCase() : text.toUpperCase());

export const SIZE_SHOWN_WHEN_ABSENT = 80;
export const sizeDown = (size: number | undefined) => Math.max(10, (size ?? SIZE_SHOWN_WHEN_ABSENT) - 5);
export const sizeUp = (size: number | undefined) => Math.min(300, (size ?? SIZE_SHOWN_WHEN_ABSENT) + 5);
export function typedSize(text: string): number {
  const n = parseInt(text, 10);
  return Number.isFinite(n) ? Math.max(1, n) : SIZE_SHOWN_WHEN_ABSENT;
}

/** The canvas scale for a content box of that size, or undefined while it has none. */
export function canvasScale(width: number, height: number): number | undefined {
  if (width <= 0 || height <= 0) return undefined;
  return Math.min((width * 0.97) / 1920, (height * 0.97) / 1080, 1);
}

/** The output's text-shadow rule for an intensity (fraction) and a colour. */
export const textShadowFor = (intensity: number, colour?: string) => layeredTextShadow(intensity, colour);
