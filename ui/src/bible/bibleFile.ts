// An uploaded Bible file: the nested JSON format read into verses as the native importer reads it,
// and the checks an upload passes before it is installed.
import { normalizeBookName } from "./reference";
import type { BibleVerse, BibleVersion } from "./types";
import { BUILT_IN_VERSIONS } from "./versions";

export interface UploadFile {
  name: string;
  /** Its size in bytes, when known (a File knows it): a file past the limit is refused unread. */
  size?: number;
  text(): Promise<string>;
}

/** The largest Bible file an upload reads (a study Bible with its notes is some tens of MiB). */
export const MAX_BIBLE_FILE_BYTES = 64 * 1024 * 1024;
/** The most verse text the core takes in one import: the JSON text of the verse list it is sent. */
export const MAX_IMPORT_TEXT_BYTES = 192 * 1024 * 1024;

const mib = (bytes: number) => `${(bytes / 1048576).toFixed(1)} MiB`;

/** The Bible was not installed: the library refused it (nothing of it is kept anywhere). */
export class BibleUploadError extends Error {
  constructor(
    message: string,
    readonly version: BibleVersion | null,
  ) {
    super(message);
    this.name = "BibleUploadError";
  }
}

/** The UTF-8 length of a text, counted without encoding it. */
function utf8Length(text: string): number {
  let n = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) n += 1;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) i++;  // a pair: four bytes for two units
    else n += 2;
  }
  return n;
}

/** The bytes of the verse list as the import sends it (its JSON text), counted from the verses. */
export function importTextBytes(verses: readonly BibleVerse[]): number {
  // Per verse: the record's names, quotes, separators and numbers, then its texts.
  let n = 2;
  for (const v of verses) {
    n += 96 + utf8Length(v.id) + utf8Length(v.version) * 2 + utf8Length(v.book) + utf8Length(v.text);
  }
  return n;
}

/** Leading ASCII-digit run of a trimmed key, as the native importer reads keys; undefined when none. */
export function leadingNumber(key: string): number | undefined {
  const m = /^(\d+)/.exec(String(key).trim());
  if (!m) return undefined;
  const n = Number(m[1]);
  return Number.isSafeInteger(n) ? n : undefined;
}

// Strings are trimmed, numbers and booleans written out; any other value gives an empty text.
function verseText(value: unknown): string {
  if (typeof value === "string") return value.trim();
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

const isObject = (x: unknown): x is Record<string, unknown> => typeof x === "object" && x !== null && !Array.isArray(x);

// Keys in ascending order of their leading number (none counts as 0), ties in code-unit order, so a
// later duplicate (05 after " 5 ", 16-17 after 16) wins as it does in the native importer.
function numericOrder(obj: Record<string, unknown>): Array<[string, unknown]> {
  return Object.entries(obj)
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .sort(([a], [b]) => (leadingNumber(a) ?? 0) - (leadingNumber(b) ?? 0));
}

/** The verses of a nested JSON Bible ({books: {Book: {chapter: {verse: text}}}}); keys without a number are skipped. */
export function readBibleJson(data: unknown, id: string): BibleVerse[] {
  const books = isObject(data) && isObject(data.books) ? data.books : {};
  const byId = new Map<string, BibleVerse>();
  for (const [rawBook, chapters] of Object.entries(books).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
    if (!isObject(chapters)) continue;
    const book = normalizeBookName(rawBook);
    if (!book) continue;
    for (const [chapterKey, versesOfChapter] of numericOrder(chapters)) {
      const chapter = leadingNumber(chapterKey);
      if (chapter === undefined || !isObject(versesOfChapter)) continue;
      for (const [verseKey, value] of numericOrder(versesOfChapter)) {
        const verse = leadingNumber(verseKey);
        if (verse === undefined) continue;
        const vid = `${id}:${book}:${chapter}:${verse}`;
        byId.set(vid, {
          id: vid,
          version: id,
          book,
          chapter,
          verse,
          text: verseText(value),
          translation: id,
        });
      }
    }
  }
  return [...byId.values()];
}

/**
 * An upload named `name` read and checked: its id (the name's letters and digits, upper case),
 * which no built-in or installed version may hold, its verses (at least one) and its version record.
 */
export async function readUpload(
  file: UploadFile,
  name: string,
  installed: () => Promise<readonly BibleVersion[]>,
  now: () => number,
): Promise<{ id: string; record: BibleVersion; verses: BibleVerse[] }> {
  const id = String(name ?? "").toUpperCase().replace(/[^A-Z0-9]/g, "");
  if (!id) throw new Error("The Bible needs a name with at least one letter or digit.");
  if (BUILT_IN_VERSIONS.some((v) => v.id.toUpperCase() === id)) {
    throw new Error(`The name gives the id ${id}, which belongs to a built-in Bible version. Choose another name.`);
  }
  if ((await installed()).some((v) => v.id.toUpperCase() === id)) {
    throw new Error(`A Bible with the id ${id} is already installed. Remove it first or choose another name.`);
  }

  // Refused before anything is read: reading and parsing a file takes several times its size.
  if (typeof file.size === "number" && file.size > MAX_BIBLE_FILE_BYTES) {
    throw new Error(
      `The Bible file ${file.name} is ${mib(file.size)}; a Bible file may be at most ${mib(MAX_BIBLE_FILE_BYTES)}. Nothing was installed.`,
    );
  }

  let parsed: unknown;
  try {
    parsed = JSON.parse(await file.text());
  } catch (e) {
    throw new Error(`The uploaded file is not valid JSON: ${e instanceof Error ? e.message : String(e)}`);
  }
  const verses = readBibleJson(parsed, id);
  if (verses.length === 0) {
    throw new Error("No verses found in the uploaded JSON file. Ensure it uses the high-performance nested structure.");
  }
  // A file of very many short entries grows on the way: its verses with their references may still be too many.
  const sent = importTextBytes(verses);
  if (sent > MAX_IMPORT_TEXT_BYTES) {
    throw new Error(
      `The Bible file ${file.name} holds ${verses.length} verses, ${mib(sent)} with their references; ` +
        `one import may hold at most ${mib(MAX_IMPORT_TEXT_BYTES)}. Nothing was installed.`,
    );
  }
  const record: BibleVersion = {
    id,
    name,
    filename: file.name,
    isDefault: false,
    timestamp: now(),
    bookCount: new Set(verses.map((v) => v.book)).size,
  };
  return { id, record, verses };
}
