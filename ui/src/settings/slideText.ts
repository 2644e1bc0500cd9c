// Text rules of the slide editor: the allow-list for edited HTML, numbering, case and size steps.
import { sanitizeRichText } from "../core/richText";

/** The edited slide HTML reduced to the pages' one rich-text allow-list; slides hold no links. */
export function sanitizeSlideHtml(html: string): string {
  return sanitizeRichText(html, { links: false });
}

/** Removes background and background-color from every inline style; empty style attributes go. */
export function stripBackgroundColors(html: string): string {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  for (const el of doc.body.querySelectorAll<HTMLElement>("[style]")) {
    const kept = (el.getAttribute("style") ?? "")
      .split(";")
      .filter((d) => {
        const name = d.split(":")[0].trim().toLowerCase();
        return d.trim() !== "" && name !== "background" && name !== "background-color";
      })
      .map((d) => d.trim());
    if (kept.length) el.setAttribute("style", kept.join("; ") + ";");
    else el.removeAttribute("style");
  }
  return doc.body.innerHTML;
}

const NUMBER_FORMS: { re: RegExp; make: (n: number) => string }[] = [
  { re: /^(\d+)\.\s?/, make: (n) => `${n}. ` },
  { re: /^(\d+)\)\s?/, make: (n) => `${n}) ` },
  { re: /^\((\d+)\)\s?/, make: (n) => `(${n}) ` },
  { re: /^\[(\d+)\]\s?/, make: (n) => `[${n}] ` },
];

const numberOf = (line: string) => {
  for (const f of NUMBER_FORMS) {
    const m = f.re.exec(line);
    if (m) return { form: f, n: Number(m[1]), rest: line.slice(m[0].length) };
  }
  return null;
};

/** Numbers every non-empty line, or removes the numbers when every non-empty line has one. */
export function toggleNumberingLines(lines: string[]): string[] {
  const filled = lines.filter((l) => l.trim() !== "");
  if (filled.length === 0) return ["1. "];
  if (filled.every((l) => numberOf(l.trimStart()))) return lines.map((l) => (l.trim() ? numberOf(l.trimStart())!.rest : l));
  let n = 0;
  return lines.map((l) => (l.trim() ? `${++n}. ${l}` : l));
}

/** Enter on a numbered line: the next line's prefix, or the removal of an empty number. */
export function continueNumberedLine(line: string): { insert: string } | { clear: true } | null {
  const m = numberOf(line);
  if (!m) return null;
  if (m.rest.trim() === "") return { clear: true };
  return { insert: m.form.make(m.n + 1) };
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
export function textShadowFor(intensity: number, colour?: string): string {
  if (!(intensity > 0)) return "none";
  let [r, g, b] = [0, 0, 0];
  const c = (colour ?? "").trim();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(c);
  const rgb = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)/i.exec(c);
  if (hex) {
    const h = hex[1].length === 3 ? [...hex[1]].map((x) => x + x).join("") : hex[1];
    [r, g, b] = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
  } else if (rgb) [r, g, b] = [rgb[1], rgb[2], rgb[3]].map(Number);
  const a = (k: number) => `rgba(${r}, ${g}, ${b}, ${(intensity * k).toFixed(2)})`;
  return `2px 2px 0px ${a(1)}, 4px 4px 8px ${a(1)}, 8px 8px 16px ${a(0.6)}, 0px 0px 30px ${a(0.4)}`;
}
