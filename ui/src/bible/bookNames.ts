// Book names in speech: the spellings the parser looks for, and the canonical name of whatever a
// detection track calls a book. The written forms and misheard names themselves are the tables of
// books.ts; this file only finds and reads them in speech.
import { BOOK_ALIASES, MISHEARD_BOOK_NAMES, aliasKey } from "./books";
import { CANONICAL_BOOKS } from "./reference";
import { phraseTrieSource } from "./phraseTrie";
import { MISHEARD_SECOND } from "./spokenSecond";

/** The written and spoken book spellings the parser finds in speech (besides the misheard names). */
export const BOOK_SPELLINGS: readonly string[] = [
  "Genesis", "Genisis", "Gen", "Exodus", "Exo", "Leviticus", "Lev", "Numbers", "Num", "Deuteronomy", "Deutoronomy",
  "Deuteromy", "Deut", "Joshua", "Josh", "Judges", "Judg", "Ruth",
  "1 Samuel", "2 Samuel", "1st Samuel", "2nd Samuel", "First Samuel", "Second Samuel", "1Samuel", "2Samuel",
  "1 Sam", "2 Sam", "1st Sam", "2nd Sam", "1Sam", "2Sam", "Samuel",
  "1 Kings", "2 Kings", "1st Kings", "2nd Kings", "First Kings", "Second Kings", "1Kings", "2Kings",
  "1 Kin", "2 Kin", "1st Kin", "2nd Kin", "1Kin", "2Kin", "Kings",
  "1 Chronicles", "2 Chronicles", "1st Chronicles", "2nd Chronicles", "First Chronicles", "Second Chronicles",
  "1Chronicles", "2Chronicles", "1 Chr", "2 Chr", "1st Chr", "2nd Chr", "1Chr", "2Chr", "Chronicles",
  "Ezra", "Nehemiah", "Nehemia", "Neh", "Esther", "Est", "Job", "Psalms", "Psalm", "Psa", "Proverbs", "Proverb",
  "Prov", "Ecclesiastes", "Eclesiastes", "Eccl", "Songs of Solomon", "Song of Solomon", "Songs of Songs",
  "Song of Songs", "Songs", "Song", "Isaiah", "Isiah", "Isa", "Jeremiah", "Jer", "Lamentations", "Lam", "Ezekiel",
  "Ezek", "Daniel", "Dan", "Hosea", "Hos", "Joel", "Amos", "Obadiah", "Obad", "Jonah", "Jona", "Micah", "Mica",
  "Mika", "Mic", "Nahum", "Nah", "Habakkuk", "Habakuk", "Habacup", "Habacook", "Hab", "Zephaniah", "Zeph",
  "Zephaniel", "Haggai", "Hag", "Zechariah", "Zachariah", "Zech", "Malachi", "Malachy", "Mal", "Matthew", "Matt",
  "Mark", "Luke", "John", "Acts of the Apostles", "Acts of the Apostle", "Act of the Apostles", "Act of the Apostle",
  "Acts", "Axe", "Romans", "Rom",
  "1 Corinthians", "2 Corinthians", "1st Corinthians", "2nd Corinthians", "First Corinthians", "Second Corinthians",
  "1Corinthians", "2Corinthians", "1 Cor", "2 Cor", "1st Cor", "2nd Cor", "1Cor", "2Cor", "Corinthians",
  "Galatians", "Gal", "Ephesians", "Eph", "Philippians", "Philipians", "Phillippians", "Phil", "Colossians",
  "Colosians", "Collosians", "Col",
  "1 Thessalonians", "2 Thessalonians", "1st Thessalonians", "2nd Thessalonians", "1 Thesalonians", "2 Thesalonians",
  "First Thessalonians", "Second Thessalonians", "First Thesalonians", "Second Thesalonians", "1Thessalonians",
  "2Thessalonians", "1 Thess", "2 Thess", "1st Thess", "2nd Thess", "1Thess", "2Thess", "1Thesalonians",
  "2Thesalonians", "Thessalonians", "Thesalonians",
  "1 Timothy", "2 Timothy", "1st Timothy", "2nd Timothy", "First Timothy", "Second Timothy", "1Timothy", "2Timothy",
  "1 Tim", "2 Tim", "1st Tim", "2nd Tim", "1Tim", "2Tim", "Timothy", "Titus", "Philemon", "Hebrews", "Heb", "James",
  "Jas", "1 Peter", "2 Peter", "1st Peter", "2nd Peter", "First Peter", "Second Peter", "1Peter", "2Peter", "1 Pet",
  "2 Pet", "1st Pet", "2nd Pet", "1Pet", "2Pet", "Peter",
  "1 John", "2 John", "3 John", "1st John", "2nd John", "3rd John", "First John", "Second John", "Third John",
  "1John", "2John", "3John", "1 Jn", "2 Jn", "3 Jn", "1st Jn", "2nd Jn", "3rd Jn", "1Jn", "2Jn", "3Jn",
  "Jude", "Revelations", "Revelation", "Rev",
];

const BOOK_PHRASES = [...BOOK_SPELLINGS, ...MISHEARD_BOOK_NAMES.map(([heard]) => heard)].map((p) => p.toLowerCase());
/** Any book spelling or misheard name, as a pattern source. */
export const BOOK_ALTERNATION = phraseTrieSource(BOOK_PHRASES);

/**
 * Any book spelling or misheard book name as whole words, any case; at the earliest place where
 * one matches, the longest one.
 */
export const BIBLE_BOOKS_REGEX: RegExp = new RegExp(`\\b(?:${BOOK_ALTERNATION})\\b`, "i");

/** The same for text already in lower case (the parser's own scans). */
export const BOOK_NAME_LOWER: RegExp = new RegExp(`\\b(?:${BOOK_ALTERNATION})\\b`);

/** The first book name in a text, or null. */
export function findBookName(text: string): RegExpExecArray | null {
  return BOOK_NAME_LOWER.exec(text.toLowerCase());
}

const CANONICAL_BY_LOWER = new Map(CANONICAL_BOOKS.map((b) => [b.toLowerCase(), b]));
const has = (table: Readonly<Record<string, string>>, key: string) => Object.prototype.hasOwnProperty.call(table, key);

/** The canonical book a name stands for when it is a canonical name or a key of the alias table. */
export function knownBook(name: string | undefined): string | undefined {
  const trimmed = String(name ?? "").trim();
  if (!trimmed) return undefined;
  const canonical = CANONICAL_BY_LOWER.get(trimmed.toLowerCase());
  if (canonical) return canonical;
  const key = aliasKey(trimmed);
  return key && has(BOOK_ALIASES, key) ? BOOK_ALIASES[key] : undefined;
}

const ROMAN_SPACED = /^(III|II|I)\s+/i;
const ROMAN_JOINED = /^(III|II|I)(?=[a-z])/i;
const ISAIAH_START = /^(?:isaiah|isiah|isa|isi)\b/i;
const ROMAN_VALUE: Record<string, string> = { i: "1", ii: "2", iii: "3" };
const ORDINAL_WORDS: ReadonlyArray<readonly [RegExp, string]> = [
  [/^(?:first|1st)\s+/i, "1 "],
  [new RegExp(`^(?:second|2nd|${MISHEARD_SECOND.join("|")})\\s+`, "i"), "2 "],
  [/^(?:third|3rd)\s+/i, "3 "],
];

/** The canonical name of a book however a detection track wrote it ("II Kings", "1cor", "song of songs"). */
export function normalizeBookName(name: string): string {
  let s = String(name ?? "").trim();
  s = s.replace(ROMAN_SPACED, (_, r: string) => `${ROMAN_VALUE[r.toLowerCase()]} `);
  if (!ISAIAH_START.test(s)) s = s.replace(ROMAN_JOINED, (r: string) => `${ROMAN_VALUE[r.toLowerCase()]} `);
  for (const [pattern, number] of ORDINAL_WORDS) s = s.replace(pattern, number);
  s = s.replace(/^([1-3])(?=[a-z])/i, "$1 ").replace(/\s+/g, " ");
  const key = aliasKey(s);
  if (key && has(BOOK_ALIASES, key)) return BOOK_ALIASES[key];
  return s
    .split(" ")
    .map((w, i) => (w === "of" || (i === 0 && /^\d/.test(w)) ? w.toLowerCase() : w.charAt(0).toUpperCase() + w.slice(1).toLowerCase()))
    .join(" ");
}
