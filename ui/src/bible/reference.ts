// Reading a typed reference ("jn 3:16", "1 jo 4:8", "ps 23", "john 3:16-18") and normalising book names.
import { BIBLE_BOOKS, BOOK_ALIASES, WRITTEN_BOOK_FORMS, aliasKey, orderJoFirst } from "./books";
import { parseVerseList } from "./verseFormat";

/** The 66 canonical book names, in order. */
export const CANONICAL_BOOKS: readonly string[] = Object.freeze(BIBLE_BOOKS.map((b) => b.name));

const ALTERNATE_PAIRS: Array<[string, string]> = [
  ["Psalms", "Psalm"], ["Proverbs", "Proverb"], ["Lamentations", "Lamentation"], ["Revelation", "Revelations"],
  ["James", "Jame"], ["Acts", "Act"], ["Romans", "Roman"], ["Hebrews", "Hebrew"], ["Numbers", "Number"],
  ["Judges", "Judge"], ["Kings", "King"], ["Chronicles", "Chronicle"], ["Corinthians", "Corinthian"],
  ["Galatians", "Galatian"], ["Ephesians", "Ephesian"], ["Philippians", "Philippian"], ["Colossians", "Colossian"],
  ["Thessalonians", "Thessalonian"],
];

/** Singular and plural book-name forms that stand for each other, both ways. */
export const BOOK_NAME_ALTERNATES: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries(ALTERNATE_PAIRS.flatMap(([a, b]) => [[a, b], [b, a]])),
);

// Keys of the alias table the service leaves out: ordinal spellings, a few loose forms, and
// "thesalonians", which without its number names no single book (the full table's 1 Thessalonians
// answers it instead).
const ABBREVIATION_EXCLUDED = new Set([
  "1stsam", "2ndsam", "1stkin", "2ndkin", "1stchr", "2ndchr", "1stjn", "2ndjn", "3rdjn", "1stcor", "2ndcor",
  "1stthes", "2ndthes", "1sttim", "2ndtim", "1stpet", "2ndpet",
  "habacup", "habacook", "actsoftheapostles", "actsoftheapostle", "actoftheapostles", "actoftheapostle", "axe",
  "thesalonians",
]);

/** The service's own abbreviation table: the written forms without ordinal and loose spellings. */
export const BOOK_ABBREVIATIONS: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries(
    WRITTEN_BOOK_FORMS.flatMap(([book, forms]) =>
      forms.map((f) => aliasKey(f)).filter((k) => !ABBREVIATION_EXCLUDED.has(k)).map((k) => [k, book]),
    ),
  ),
);

const has = (table: Readonly<Record<string, string>>, key: string) => Object.prototype.hasOwnProperty.call(table, key);

const ORDINAL_PREFIXES: Array<[RegExp, string]> = [
  [/^(?:1st|first)\s+/i, "1 "],
  [/^(?:2nd|second|sequin|sekken|sekond|secon|secken|seckon|seckond|seccon|seccond|secont|sekont|sequon)\s+/i, "2 "],
  [/^(?:3rd|third)\s+/i, "3 "],
  // A Roman numeral counts only as a word of its own: "Isaia", "Iov" and "IJohn" keep their "I".
  [/^III\s+/i, "3 "],
  [/^II\s+/i, "2 "],
  [/^IV\s+/i, "4 "],
  [/^I\s+/i, "1 "],
];

/** The canonical name of a book as people write or say it. */
export function normalizeBookName(name: string): string {
  if (!name) return "";
  const key = aliasKey(name);
  if (key && has(BOOK_ABBREVIATIONS, key)) return BOOK_ABBREVIATIONS[key];
  if (key && has(BOOK_ALIASES, key)) return BOOK_ALIASES[key];
  let s = name.trim();
  for (const [pattern, replacement] of ORDINAL_PREFIXES) {
    if (pattern.test(s)) {
      s = s.replace(pattern, replacement);
      break;
    }
  }
  // Only the first letter is raised: the file's own case stands for the rest
  // ("Revelation of John", "Esther (Greek)").
  if (s) s = s[0].toUpperCase() + s.slice(1);
  const canonical = CANONICAL_BOOKS.find((b) => b.toLowerCase() === s.toLowerCase());
  return canonical ?? s;
}

function alternatesOf(name: string): string[] {
  const m = /^(\d+\s+)?(.*)$/.exec(name)!;
  const prefix = m[1] ?? "";
  const alt = BOOK_NAME_ALTERNATES[m[2]];
  return alt ? [prefix + alt] : [];
}

/** Names to try for a book, in order: normalised, its alternates, the raw name, its alternates. */
export function bookNameCandidates(raw: string): string[] {
  const trimmed = (raw ?? "").trim();
  const normalized = normalizeBookName(trimmed);
  const out: string[] = [];
  for (const n of [normalized, ...alternatesOf(normalized), trimmed, ...alternatesOf(trimmed)]) {
    if (n && !out.includes(n)) out.push(n);
  }
  return out;
}

/** Sort key of a book name: its canonical position, unknown names last. */
export function canonicalPosition(name: string): number {
  const i = CANONICAL_BOOKS.findIndex((b) => b.toLowerCase() === name.toLowerCase());
  return i < 0 ? CANONICAL_BOOKS.length : i;
}

/** Canonical books a typed book part may mean, best first. */
export function referenceBookCandidates(typed: string): string[] {
  const letters = typed.toLowerCase().trim().replace(/\s+/g, " ");
  if (!letters) return [];
  const out: string[] = [];
  const normalized = normalizeBookName(letters);
  if (CANONICAL_BOOKS.includes(normalized)) out.push(normalized);
  for (const book of CANONICAL_BOOKS) {
    const lower = book.toLowerCase();
    if ((lower.startsWith(letters) || lower.replace(/^\d+\s*/, "").startsWith(letters)) && !out.includes(book)) {
      out.push(book);
    }
  }
  return letters === "jo" ? orderJoFirst(out) : out;
}

export type ParsedReference =
  | { kind: "verses"; book: string; chapter: number; verses: number[] }
  | { kind: "chapter"; book: string; chapter: number; verse?: number }
  | { kind: "book"; book: string };

const BOOK = "([\\d\\s]*[a-z][a-z\\s]*?)";
const SEVERAL = new RegExp(`^${BOOK}\\s*(\\d+)\\s*(?::|\\s)\\s*(\\d+(?:[\\s,\\-\\u2013\\u2014]+\\d+)+)$`);
const ONE = new RegExp(`^${BOOK}\\s*(\\d+)(?:\\s*[:;\\s]\\s*(\\d+))?$`);
const BOOK_ONLY = /^([\d\s]*[a-z][a-z\s]*)$/;

/**
 * Reads a lower-case reference query. Several verses ("john 3:16-18", "john 3 16, 18") give the
 * listed numbers exactly as asked; one chapter or verse ("ps 23", "jn 3:16"); or a book alone.
 */
export function parseReferenceQuery(query: string): ParsedReference[] {
  const p = (query ?? "").toLowerCase().trim();
  if (!p) return [];
  const out: ParsedReference[] = [];
  const several = SEVERAL.exec(p);
  if (several) {
    const verses = parseVerseList(several[3]);
    if (verses.length > 1) out.push({ kind: "verses", book: several[1].trim(), chapter: Number(several[2]), verses });
  }
  const one = ONE.exec(p);
  if (one) {
    const ref: ParsedReference = { kind: "chapter", book: one[1].trim(), chapter: Number(one[2]) };
    if (one[3] !== undefined) ref.verse = Number(one[3]);
    out.push(ref);
  }
  const bookOnly = BOOK_ONLY.exec(p);
  if (bookOnly) out.push({ kind: "book", book: bookOnly[1].trim() });
  return out;
}
