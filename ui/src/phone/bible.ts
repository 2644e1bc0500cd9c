// The phone page's Bible data: books and chapter counts, the versions it offers, how it reads the
// console's verse answers and which version it uses.
import { BIBLE_BOOKS } from "../bible/books";

export const PHONE_BOOKS: readonly string[] = BIBLE_BOOKS.map((b) => b.name);

/** Short forms the chapter-count lookup knows, after names and prefixes have failed. */
export const PHONE_ABBREVIATIONS: Readonly<Record<string, string>> = Object.freeze({
  gn: "Genesis", ex: "Exodus", lv: "Leviticus", nm: "Numbers", dt: "Deuteronomy", js: "Joshua", jg: "Judges",
  rt: "Ruth", "1sm": "1 Samuel", "2sm": "2 Samuel", "1ki": "1 Kings", "2ki": "2 Kings", "1ch": "1 Chronicles",
  "2ch": "2 Chronicles", ez: "Ezra", ne: "Nehemiah", est: "Esther", jb: "Job", ps: "Psalms", pr: "Proverbs",
  ec: "Ecclesiastes", ca: "Song of Solomon", is: "Isaiah", jr: "Jeremiah", lm: "Lamentations", ezk: "Ezekiel",
  dn: "Daniel", hs: "Hosea", jl: "Joel", am: "Amos", ob: "Obadiah", jn: "Jonah", mi: "Micah", na: "Nahum",
  hb: "Habakkuk", zp: "Zephaniah", hg: "Haggai", zc: "Zechariah", ml: "Malachi", mt: "Matthew", mk: "Mark",
  lk: "Luke", jo: "John", jhn: "John", ac: "Acts", rm: "Romans", "1co": "1 Corinthians", "2co": "2 Corinthians",
  gl: "Galatians", ep: "Ephesians", ph: "Philippians", cl: "Colossians", "1th": "1 Thessalonians",
  "2th": "2 Thessalonians", "1ti": "1 Timothy", "2ti": "2 Timothy", tt: "Titus", phm: "Philemon",
  jm: "James", "1pe": "1 Peter", "2pe": "2 Peter", "1jo": "1 John", "2jo": "2 John", "3jo": "3 John",
  jd: "Jude", rv: "Revelation",
});

const squash = (name: string) => name.toLowerCase().replace(/\s+/g, "");
const CHAPTERS = new Map(BIBLE_BOOKS.map((b) => [squash(b.name), b.chapters]));

/** The number of chapters of a book named loosely (any case and spacing, a prefix or a short form); 1 when unknown. */
export function chaptersForBook(name: string): number {
  const key = squash(name ?? "");
  if (!key) return 1;
  const exact = CHAPTERS.get(key);
  if (exact !== undefined) return exact;
  for (const b of BIBLE_BOOKS) {
    const n = squash(b.name);
    if (n.startsWith(key) || key.startsWith(n)) return b.chapters;
  }
  const short = PHONE_ABBREVIATIONS[key];
  return short ? (CHAPTERS.get(squash(short)) ?? 1) : 1;
}

export interface PhoneVersion {
  id: string;
  name?: string;
}

/** The versions offered until the console sends the ones it has. */
export const DEFAULT_VERSIONS: readonly PhoneVersion[] = Object.freeze(
  ([
    ["NKJV", "New King James Version (NKJV)"], ["NIV", "New International Version (NIV)"],
    ["ESV", "English Standard Version (ESV)"], ["NASB", "New American Standard Bible (NASB)"],
    ["NLT", "New Living Translation (NLT)"], ["AMP", "Amplified Bible (AMP)"], ["TPT", "The Passion Translation (TPT)"],
    ["KJV", "King James Version (KJV)"], ["MSG", "The Message (MSG)"], ["ABC", "African Bible Commentary"],
    ["ACV", "A Conservative Version"], ["BISHOPS", "Bishops' Bible"], ["CEV", "Contemporary English Version"],
    ["DOUAY", "Douay-Rheims Bible"], ["EE", "EasyEnglish Bible"], ["ERV-EN", "Easy-to-Read Version (English)"],
    ["ERV", "Easy-to-Read Version"], ["GNB", "Good News Bible"], ["GW", "GOD'S WORD Translation"],
    ["ICB", "International Children's Bible"], ["JUB", "Jubilee Bible 2000"], ["KJ21", "21st Century King James Version"],
    ["MKJV", "Modern King James Version"], ["NET", "New English Translation"], ["NIV-UK", "New International Version (UK)"],
    ["NJB", "New Jerusalem Bible"], ["RNKJV", "Restored Name King James Version"], ["RSV", "Revised Standard Version"],
    ["RV", "Revised Version"], ["RWB", "Revised Webster Bible"], ["TMB", "Third Millennium Bible"],
    ["TNIV", "Today's New International Version"], ["VW", "Voice in the Wilderness"], ["AFV", "Amplified Free Version"],
    ["AMPC", "Amplified Bible, Classic Edition"], ["ISV", "International Standard Version"],
    ["PCM", "Nigerian Pidgin English Bible"],
  ] as const).map(([id, name]) => Object.freeze({ id, name })),
);

export interface VersionChoice {
  selected: string;
  userPicked: boolean;
  desktop: string;
  versions: readonly PhoneVersion[];
}

const offers = (versions: readonly PhoneVersion[], id: string) => versions.some((v) => v.id === id);

/** The choice after the console listed its versions; an empty or malformed list changes nothing. */
export function adoptAvailable(choice: VersionChoice, list: unknown): VersionChoice {
  if (!Array.isArray(list)) return choice;
  const versions = list
    .filter((v): v is Record<string, unknown> => !!v && typeof v === "object" && typeof (v as { id?: unknown }).id === "string")
    .map((v) => ({ id: v.id as string, name: typeof v.name === "string" ? v.name : undefined }));
  if (versions.length === 0) return choice;
  let selected = choice.selected;
  if (!choice.userPicked && choice.desktop && offers(versions, choice.desktop) && choice.desktop !== selected) selected = choice.desktop;
  else if (!offers(versions, selected)) selected = versions[0].id;
  return { ...choice, versions, selected };
}

/** The choice after a live state named the console's version; `changed` when the phone now uses another. */
export function adoptDesktop(choice: VersionChoice, desktop: unknown): { choice: VersionChoice; changed: boolean } {
  if (typeof desktop !== "string" || !desktop) return { choice, changed: false };
  const next = { ...choice, desktop };
  if (!choice.userPicked && desktop !== choice.selected && offers(choice.versions, desktop)) {
    return { choice: { ...next, selected: desktop }, changed: true };
  }
  return { choice: next, changed: false };
}

export interface PhoneVerse {
  verse: number;
  text: string;
}

const firstOf = (o: Record<string, unknown>, keys: string[]) => keys.map((k) => o[k]).find((v) => v !== undefined && v !== null);

/** One verse record read leniently; null when it has no positive verse number. */
export function normalizeVerse(entry: unknown): PhoneVerse | null {
  if (!entry || typeof entry !== "object") return null;
  const o = entry as Record<string, unknown>;
  const verse = Number(firstOf(o, ["verse", "verseNumber", "verse_number", "number", "v"]));
  if (!Number.isFinite(verse) || verse <= 0) return null;
  const text = firstOf(o, ["text", "content", "body", "scripture", "verseText"]);
  return { verse, text: text === undefined ? "" : String(text) };
}

export interface VerseSelection {
  book: string;
  chapter: number;
  version: string;
}

/**
 * The verses of a `verses-list` answer, or null when it names another book, chapter or version than
 * the one selected (a late answer to an earlier request).
 */
export function versesFromAnswer(payload: unknown, sel: VerseSelection): PhoneVerse[] | null {
  let list: unknown = payload;
  if (payload && typeof payload === "object" && !Array.isArray(payload)) {
    const o = payload as Record<string, unknown>;
    if (o.book !== undefined && o.book !== null && String(o.book) !== sel.book) return null;
    if (o.chapter !== undefined && o.chapter !== null && Number(o.chapter) !== sel.chapter) return null;
    if (o.version !== undefined && o.version !== null && String(o.version) !== sel.version) return null;
    list = o.verses ?? o.results ?? o.list ?? o.data ?? [];
  }
  if (!Array.isArray(list)) return [];
  return list.map(normalizeVerse).filter((v): v is PhoneVerse => v !== null);
}
