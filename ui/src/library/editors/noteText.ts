// The note editor's rules that need no editing surface: metrics, links, alignment words and the
// content as it is saved.
import { sanitizeRichText } from "../../core/richText";
import { stripBackgroundColors } from "../../settings/slideText";

export type NoteAlign = "left" | "center" | "right" | "justify";

/** Words, characters without line breaks, and the read time at 200 words a minute. */
export function noteMetrics(text: string): { words: number; characters: number; readTime: string } {
  const words = (text ?? "").trim().split(/\s+/).filter((w) => w.length > 0).length;
  const characters = (text ?? "").replace(/[\r\n]/g, "").length;
  return { words, characters, readTime: `${Math.max(1, Math.ceil(words / 200))} min read` };
}

/** A typed link address: web, mail and phone addresses stay; anything else becomes a web address. */
export function linkAddress(typed: string): string {
  const t = typed.trim();
  return /^(https?:|mailto:|tel:)/i.test(t) ? t : `https://${t}`;
}

/** The name an alignment goes by in the toast. */
export const alignWord = (a: NoteAlign) => (a === "center" ? "middle" : a);

const textOf = (html: string) => html.replace(/<[^>]*>/g, "").replace(/&nbsp;/g, " ").trim();

/** The content a note is saved with: backgrounds gone, reduced to the allow-list, empty when it holds no text. */
export function savedNoteContent(html: string): string {
  const out = sanitizeRichText(stripBackgroundColors(html ?? ""));
  return textOf(out) ? out : "";
}

/** Plain text as paragraphs: blank lines part them, the lines of each are trimmed and kept with line breaks. */
export function plainParagraphs(text: string): string {
  const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  const paras = (text ?? "")
    .replace(/\r\n/g, "\n")
    .split(/\n\s*\n/)
    .map((p) => p.split("\n").map((l) => l.trim()).filter((l) => l.length > 0))
    .filter((lines) => lines.length > 0);
  if (paras.length === 0) return "<p><br></p>";
  return paras.map((lines) => `<p>${lines.map(esc).join("<br>")}</p>`).join("");
}
