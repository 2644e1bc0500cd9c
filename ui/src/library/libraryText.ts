// Text rules shared by the library's services and panels: file names, plain text of note HTML,
// and the note file and download format.

/**
 * What no song or note name may hold: control characters (C0, DEL and C1), the text-direction
 * embeddings, overrides and isolates that make a name read otherwise than it is stored, and the
 * byte-order mark. The left-to-right and right-to-left marks stay: mixed-direction titles need them.
 */
const REFUSED_IN_NAMES: readonly { chars: RegExp; what: string }[] = [
  { chars: /[\u0000-\u001f\u007f-\u009f]/gu, what: "a control character" },
  { chars: /[\u202a-\u202e\u2066-\u2069]/gu, what: "a text-direction override" },
  { chars: /\ufeff/gu, what: "a byte-order mark" },
];

const codePoint = (c: string) => `U+${c.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}`;

/** Why a typed name cannot be saved ("The title holds a text-direction override (U+202E)."), or null. */
export function nameProblem(name: string | undefined, label: string): string | null {
  for (const { chars, what } of REFUSED_IN_NAMES) {
    const found = (name ?? "").match(new RegExp(chars.source, "u"));
    if (found) return `The ${label} holds ${what} (${codePoint(found[0])}).`;
  }
  return null;
}

/** A name as it is stored and compared: composed (NFC), so that look-alikes are one name, and trimmed. */
export function storedName(name: string | undefined): string {
  return (name ?? "").normalize("NFC").trim();
}

/** A name read from a file: what nameProblem refuses taken out, then stored form. */
export function cleanName(name: string | undefined): string {
  return storedName(REFUSED_IN_NAMES.reduce((s, { chars }) => s.replace(chars, ""), name ?? ""));
}

/** A text as searches compare it: composed and lower case. */
export function searchForm(text: string): string {
  return text.normalize("NFC").toLowerCase();
}

/** A text file's text without the byte-order mark an editor may have put before it. */
export function withoutByteOrderMark(text: string): string {
  return text.startsWith("\ufeff") ? text.slice(1) : text;
}

/** Every character other than A-Z, a-z and 0-9 becomes "_", then lower case. */
export function titleSlug(title: string): string {
  return (title ?? "").replace(/[^A-Za-z0-9]/g, "_").toLowerCase();
}

/** The library file of a song or note: its id, "_", its title slug and ".txt". */
export function libraryFileName(record: { id: string; title?: string }): string {
  return `${record.id}_${titleSlug(record.title ?? "")}.txt`;
}

const ENTITIES: Record<string, string> = { nbsp: " ", amp: "&", lt: "<", gt: ">", quot: '"', "#39": "'", apos: "'" };

/**
 * The plain text of note HTML: paragraph and line breaks kept as line breaks, every other tag
 * removed, the common entities decoded, trimmed. Plain text passes through unchanged but trimmed.
 */
export function htmlToPlainText(html: string): string {
  return (html ?? "")
    .replace(/\r\n/g, "\n")
    .replace(/<br\s*\/?>/gi, "\n")
    .replace(/<\/(p|div|h[1-6]|li|blockquote|pre)>\s*/gi, "\n")
    .replace(/<[^>]*>/g, "")
    .replace(/&(nbsp|amp|lt|gt|quot|#39|apos);/g, (_, name: string) => ENTITIES[name])
    .split("\n")
    .map((l) => l.replace(/\s+$/, ""))
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

/** A note's text file (and its download): "Title: ", the title, a blank line and the plain text. */
export function noteFileText(note: { title?: string; content?: string }): string {
  return `Title: ${note.title ?? ""}\n\n${htmlToPlainText(note.content ?? "")}`;
}

/** The first characters of a note's text with its tags removed, for list rows and bookmarks. */
export function notePreview(content: string, chars: number): string {
  return Array.from((content ?? "").replace(/<[^>]*>/g, "").replace(/&nbsp;/g, " ")).slice(0, chars).join("").trim();
}

/** A random version-4 UUID. */
export function newId(): string {
  const c = globalThis.crypto;
  if (c?.randomUUID) return c.randomUUID();
  const b = new Uint8Array(16);
  c.getRandomValues(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

export const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e ?? ""));
