// The song editor's text rules: slides are separated by three or more line breaks; pasted text
// may bring its title and artist on its first lines.

const SLIDE_BREAK = "\n\n\n";

/** The slides of a lyric text: CRLF as LF, split at three or more LF, each trimmed, empty ones dropped. */
export function splitLyrics(text: string): string[] {
  if (!text || !text.trim()) return [];
  return text
    .replace(/\r\n/g, "\n")
    .split(/\n{3,}/)
    .map((s) => s.trim())
    .filter((s) => s.length > 0);
}

/** Regroups the non-empty lines n at a time, one slide per group. */
export function autoSplit(text: string, n: number): string {
  if (!text || !text.trim()) return "";
  const lines = text.replace(/\r\n/g, "\n").split("\n").map((l) => l.trim()).filter((l) => l.length > 0);
  const size = Math.max(1, Math.floor(n));
  const groups: string[] = [];
  for (let i = 0; i < lines.length; i += size) groups.push(lines.slice(i, i + size).join("\n"));
  return groups.join(SLIDE_BREAK);
}

/** Removes tags and common entities, trailing spaces, and over-long runs of line breaks. */
export function cleanLyrics(text: string): string {
  return (text ?? "")
    .replace(/<[^>]*>/g, "")
    .replace(/&nbsp;/g, " ")
    .replace(/&amp;/g, "&")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/\r\n/g, "\n")
    .split("\n")
    .map((l) => l.replace(/\s+$/, ""))
    .join("\n")
    .replace(/\n{4,}/g, SLIDE_BREAK)
    .trim();
}

export interface EditorFields {
  title: string;
  artist: string;
  lyrics: string;
}

/** What bringing a text in does to the fields, and the toast that says so; null for blank text. */
export function bringTextIn(text: string, fields: EditorFields): { fields: EditorFields; toast: string } | null {
  if (!text || !text.trim()) return null;
  if (fields.title.trim() && fields.lyrics.trim()) return { fields: { ...fields, lyrics: text }, toast: "Lyrics updated from clipboard" };
  const lines = text.replace(/\r\n/g, "\n").split("\n").map((l) => l.trim()).filter((l) => l.length > 0);
  if (lines.length > 2 && !fields.title.trim()) {
    if (lines[1].length < 50 && lines.length > 3) {
      return {
        fields: { title: lines[0], artist: lines[1], lyrics: lines.slice(2).join(SLIDE_BREAK) },
        toast: `Imported: ${lines[0]}`,
      };
    }
    return { fields: { ...fields, title: lines[0], lyrics: lines.slice(1).join(SLIDE_BREAK) }, toast: "Pasted with Title" };
  }
  return { fields: { ...fields, lyrics: text }, toast: "Pasted into lyrics" };
}

/** All capitals, with at least one letter. */
export const isAllCaps = (text: string) => /\p{L}/u.test(text) && text === text.toUpperCase();

/** Each non-empty line's first character in capitals and the rest in small letters. */
export function sentenceCase(text: string): string {
  return text
    .split("\n")
    .map((l) => (l.trim() ? l.charAt(0).toUpperCase() + l.slice(1).toLowerCase() : l))
    .join("\n");
}

/** The line count of a slide, for the live deck. */
export const lineCount = (slide: string) => slide.split("\n").filter((l) => l.trim()).length;
