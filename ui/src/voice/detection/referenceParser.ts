// The local, rule-based reading of one line of speech: a Bible reference, a step to the next or
// previous verse, a fixed screen command or a switch of version, with no network call. It keeps the
// passage the sermon is on, so that "verse 16" or "next verse" can be resolved.
import { BIBLE_BOOKS } from "../../bible/books";
import type { LiveLogger } from "../../live/services";
import { BOOK_VERSE_COUNTS } from "../../bible/bookVerseCounts";
import { BOOK_ALTERNATION, BOOK_NAME_LOWER, knownBook, normalizeBookName } from "../../bible/bookNames";
import { MISHEARD_SECOND } from "../../bible/spokenSecond";
import type { DetectedScripture, ParserContext, VoiceCommandName } from "../types";
import { PHRASE_ALTERNATION, findVersionRequest, type VersionRequest } from "../../bible/versionNames";

export const CONTEXT_TTL_MS = 2_700_000;
export const NAV_COALESCE_MS = 1200;
export const MAX_VOICE_RANGE_VERSES = 8;
export const NARRATIVE_WINDOW_COOLDOWN_MS = 4000;

const TAG = "[AICommandParser]";

// ---------------------------------------------------------------- numbers in words

export const UNITS: Readonly<Record<string, number>> = Object.freeze({
  one: 1, two: 2, three: 3, four: 4, five: 5, six: 6, seven: 7, eight: 8, nine: 9, ten: 10, eleven: 11, twelve: 12,
  thirteen: 13, fourteen: 14, fifteen: 15, sixteen: 16, seventeen: 17, eighteen: 18, nineteen: 19,
});
export const TENS: Readonly<Record<string, number>> = Object.freeze({
  twenty: 20, thirty: 30, forty: 40, fifty: 50, sixty: 60, seventy: 70, eighty: 80, ninety: 90,
});
const FIRST_NINE_ORDINALS: Record<string, number> = {
  first: 1, second: 2, third: 3, fourth: 4, fifth: 5, sixth: 6, seventh: 7, eighth: 8, ninth: 9,
};
export const WORD_ORDINALS: Readonly<Record<string, number>> = Object.freeze({
  ...FIRST_NINE_ORDINALS,
  tenth: 10, eleventh: 11, twelfth: 12, thirteenth: 13, fourteenth: 14, fifteenth: 15, sixteenth: 16,
  seventeenth: 17, eighteenth: 18, nineteenth: 19, twentieth: 20, thirtieth: 30, fortieth: 40, fiftieth: 50,
  ...Object.fromEntries(MISHEARD_SECOND.map((w) => [w, 2])),
});

const words = (table: Record<string, number>) => Object.keys(table).sort((a, b) => b.length - a.length).join("|");
const UNIT_1_9 = "one|two|three|four|five|six|seven|eight|nine";
const NUMBER_RULES: ReadonlyArray<readonly [RegExp, (...m: string[]) => string]> = [
  [/\b(\d+)(?:st|nd|rd|th)\b/g, (_, n) => n],
  [new RegExp(`\\b(${words(TENS)})[\\s-](${words(FIRST_NINE_ORDINALS)})\\b`, "g"), (_, t, o) => String(TENS[t] + FIRST_NINE_ORDINALS[o])],
  [new RegExp(`\\b(${words(WORD_ORDINALS)})\\b`, "g"), (w) => String(WORD_ORDINALS[w])],
  [new RegExp(`\\b(${words(TENS)})[\\s-](${UNIT_1_9})\\b`, "g"), (_, t, u) => String(TENS[t] + UNITS[u])],
  [new RegExp(`\\b(${words(TENS)})\\b`, "g"), (t) => String(TENS[t])],
  [new RegExp(`\\b(${words(UNITS)})\\b`, "g"), (u) => String(UNITS[u])],
  [/\b(\d+)\s+hundred\s+(?:and\s+)?(\d+)\b/g, (_, n, m) => String(Number(n) * 100 + Number(m))],
  [/\b(\d+)\s+hundred\b/g, (_, n) => String(Number(n) * 100)],
  [/\b(?:1\s+)?hundred\s+(?:and\s+)?(\d+)\b/g, (_, m) => String(100 + Number(m))],
  [/\b(?:1\s+)?hundred\b/g, () => "100"],
];

/** A digit or a number word: without one there is nothing to convert. */
const ANY_NUMBER = new RegExp(`\\d|\\b(?:${words(UNITS)}|${words(TENS)}|${words(WORD_ORDINALS)}|hundred)`);

/** Number words and ordinals written as numbers ("twenty-first" → 21, "one hundred and nineteen" → 119). */
export function convertNumberWords(text: string): string {
  if (!ANY_NUMBER.test(text)) return text;
  let out = text;
  for (const [pattern, replace] of NUMBER_RULES) out = out.replace(pattern, replace as (...args: string[]) => string);
  return out;
}

// ---------------------------------------------------------------- fixed phrases and patterns

// The fixed screen commands, one group per command, tried in this order.
const FIXED_COMMAND_NAMES: readonly VoiceCommandName[] = ["confession", "clear", "blackout"];
const FIXED_COMMANDS = new RegExp(
  [
    "let\\s+us\\s+take\\s+our\\s+confession|let's\\s+take\\s+our\\s+confession|take\\s+our\\s+confession|confession\\s+time",
    "clear\\s+screen|wipe\\s+screen|hide\\s+text|remove\\s+text|clear\\s+slides",
    "blackout\\s+screen|blackout\\s+slides|toggle\\s+blackout|turn\\s+off\\s+screen",
  ]
    .map((group) => `\\b(${group})\\b`)
    .join("|"),
);

// Tested on the text in lower case.
const CITATION_CUE = /\b(?:chapter|verse|ch|v|st|nd|rd|th)\b|:|\bfrom\s+\S+\s+(?:to|through|thru)\b/;
const CITATION_WORDS = /\b(?:chapter|verse|ch|v)\b|:/i;

const RANGE = "\\s*(?:-|\\u2013|\\bto\\b|\\bthrough\\b|\\bthru\\b|\\bdash\\b|\\buntil\\b)\\s*";
const LIST = "(\\d+(?:\\s*(?:,\\s*and|and|,)\\s*(?:verses?\\s*)?\\d+)+)";
const OPT_CHAPTER = "(?:\\bchapter\\s*)?";
const AFTER_CHAPTER = "[\\s,]*(?:and\\s+)?";

/** A number right after the book: "Turn to Psalm 91", "Jude 24". */
const LEADING_NUMBER = /^[\s,]*(\d+)\b/;
/** A clock word: "am", "p.m.", "o'clock". */
const CLOCK_WORD = "(?:[ap]\\.?m\\b\\.?|o['\\u2019]?\\s?clock\\b)";
/** A clock word right after a reading's numbers: "11:15 am", "7 15 p.m.". */
const CLOCK_WORD_AFTER = new RegExp(`^\\s*${CLOCK_WORD}`);
const clockWordAfter = (text: string, end: number) => CLOCK_WORD_AFTER.test(text.slice(end));
/** The number right after the book, or a time with a colon, and a clock word: "John, 10 o'clock". */
const CLOCK_AFTER_NUMBER = new RegExp(`^[\\s,]*\\d+(?::\\d+)?\\s*${CLOCK_WORD}`);

interface BookPattern {
  label: string;
  re: RegExp;
  confidence: number;
  /**
   * Where the chapter comes from: the first number; the chapter said after or before the book, the
   * context's or 1; or chapter 1 of a book that has only one.
   */
  chapter: "first" | "implied" | "only";
  kind: "range" | "list" | "single";
}

const BOOK_PATTERNS: readonly BookPattern[] = [
  {
    label: "full-range",
    re: new RegExp(`${OPT_CHAPTER}(\\d+)${AFTER_CHAPTER}(?::|\\bverses?\\b|\\bfrom(?:\\s+verses?)?\\b|(?:\\bfrom\\s+)?\\bverses?\\b)\\s*(?:from\\s+verses?\\s*)?(\\d+)${RANGE}(?:verses?\\s*)?(\\d+)`, "i"),
    confidence: 0.98, chapter: "first", kind: "range",
  },
  {
    label: "full-list",
    re: new RegExp(`${OPT_CHAPTER}(\\d+)${AFTER_CHAPTER}(?::\\s*|\\bverses?\\s+)${LIST}`, "i"),
    confidence: 0.98, chapter: "first", kind: "list",
  },
  {
    label: "full",
    re: new RegExp(`${OPT_CHAPTER}(\\d+)${AFTER_CHAPTER}(?::|\\bverses?\\b)[\\s,]*(\\d+)`, "i"),
    confidence: 0.98, chapter: "first", kind: "single",
  },
  {
    label: "book-range",
    re: new RegExp(`(?:\\band\\s+)?(?:\\bfrom\\s+)?\\bverses?\\s*(\\d+)${RANGE}(?:verses?\\s*)?(\\d+)`, "i"),
    confidence: 0.95, chapter: "implied", kind: "range",
  },
  {
    label: "book-verse",
    // "the 16th verse"; "30 verse 1" is chapter 30's first verse, not verse 30.
    re: /(?:\band\s+)?(?:\bverse\s*(\d+)|(?:\bthe\s+)?\b(\d+)(?:st|nd|rd|th)?\s*verse\b(?!\s*\d))/i,
    confidence: 0.95, chapter: "implied", kind: "single",
  },
  {
    label: "book-list",
    re: new RegExp(`(?:\\band\\s+)?\\bverses?\\s*${LIST}`, "i"),
    confidence: 0.95, chapter: "implied", kind: "list",
  },
  {
    label: "implicit-range",
    re: new RegExp(`\\b(\\d+)[\\s,]+(\\d+)${RANGE}(?:verses?\\s*)?(\\d+)`, "i"),
    confidence: 0.9, chapter: "first", kind: "range",
  },
  {
    label: "implicit-list",
    re: new RegExp(`\\b(\\d+)[\\s,]+${LIST}`, "i"),
    confidence: 0.9, chapter: "first", kind: "list",
  },
  {
    label: "implicit",
    re: /\b(\d+)[\s,]+(?:and\s+)?(\d+)/i,
    confidence: 0.9, chapter: "first", kind: "single",
  },
  // A book of one chapter is cited by its verses alone: "Jude 24", "3 John 2", "Philemon 4 to 7".
  {
    label: "verse-range",
    re: new RegExp(`^[\\s,]*(\\d+)${RANGE}(?:verses?\\s*)?(\\d+)`, "i"),
    confidence: 0.9, chapter: "only", kind: "range",
  },
  {
    label: "verse-list",
    re: new RegExp(`^[\\s,]*${LIST}`, "i"),
    confidence: 0.9, chapter: "only", kind: "list",
  },
  {
    label: "verse-only",
    re: LEADING_NUMBER,
    confidence: 0.9, chapter: "only", kind: "single",
  },
];

/**
 * Numbers read as chapter and verse without the word "chapter" or "verse" ("10:30", "7 15") cite the
 * book only when they follow its name, with nothing but spaces, commas or "chapter" between. Further
 * on in the sentence they are a time of day or a count: "John, the second service starts at 10:30".
 */
const JOINED_TO_BOOK = /^[\s,]*(?:chapter[\s,]*)?$/;
const SAYS_CHAPTER_OR_VERSE = /\b(?:chapter|verses?)\b/;

/** The chapter said between the book and its verse: "John chapter 3, at verse 16", "Psalm 23, the first verse". */
const CHAPTER_AFTER_BOOK = /^[\s,]*(?:chapter\s*)?(\d+)\b|\bchapter\s+(\d+)/;

/** The spoken chapter before the book: "chapter 3 of John", "third chapter of the book of John". */
const CHAPTER_BEFORE = /(?:\bchapter\s+(\d+)|\b(\d+)(?:st|nd|rd|th)?\s+chapter)(?:\s+(?:of|in))?(?:\s+(?:the\s+)?book\s+of)?$/;
const CHAPTER_IN_TAIL = /\bchapter\s+(\d+)/;

const SECOND_BEFORE = new RegExp(`(?:^|\\s)(?:2|2nd|second|${MISHEARD_SECOND.join("|")})\\s*$`);
const THIRD_BEFORE = /(?:^|\s)(?:3|3rd|third)\s*$/;
const FIRST_BEFORE = /(?:^|\s)(?:1|1st|first)\s*$/;
const NUMBERED: Readonly<Record<string, string>> = {
  peter: "Peter", samuel: "Samuel", kings: "Kings", chronicles: "Chronicles", corinthians: "Corinthians",
  thessalonians: "Thessalonians", thesalonians: "Thessalonians", timothy: "Timothy", john: "John",
};

/** One-word names that are also ordinary words or first names. */
const ORDINARY_NAMES = new Set(["Job", "Mark", "Luke", "Ruth", "Acts", "Joel", "Amos", "Jude", "John"]);

const FORWARD = /\b(?:next|ext|forward(?:\s+a)?|read\s+the\s+next)\s+(?:verse|one)\b/;
const BACKWARD = /\b(?:previous|last|prior|go\s+back(?:\s+a)?|go\s+up(?:\s+a)?)\s+(?:verse|one)\b/;
const SHORT_FILLERS = /\b(?:please|now|okay|ok|alright|yeah|yes|uh|um|lets|let's|let\s+us|we|will|shall\s+we|then|so|just)\b/g;
const WORD_FILLERS = /\b(?:please|now|okay|ok|alright|yeah|yes|uh|um)\b/g;
const SHORT_FORWARD = new Set([
  "go on", "go ahead", "go forward", "move on", "move forward", "carry on", "proceed", "keep going", "keep reading",
  "read on", "continue reading", "next one", "go to next", "go to the next",
]);
const SHORT_BACKWARD = new Set(["go back", "back up", "step back", "go to previous", "go to the previous", "previous one", "move back"]);
const AT_MOST_SIX_WORDS = /^\S+(?:\s+\S+){0,5}$/;
/** One of the single step words: without one, the single-word rule cannot hold. */
const SINGLE_STEP_WORD = /\b(?:go|next|continue|back|previous)\b/;
const WORD_FORWARD = new Set(["go", "next", "continue"]);
const WORD_BACKWARD = new Set(["back", "previous"]);

const LEAD_IN = "(?:(?:\\b(?:go|jump|turn|switch|move|read|take\\s+(?:me|us)|look)(?:\\s+(?:to|at))?|\\band|\\bnow)\\s+)?";
const CTX_RANGE = new RegExp(`${LEAD_IN}(?:(?:\\bfrom\\s+)?\\bverses?(?:\\s+number)?|\\bfrom)\\s*(\\d+)${RANGE}(?:verses?\\s*)?(\\d+)`);
const CTX_LIST = new RegExp(`${LEAD_IN}\\bverses?(?:\\s+number)?\\s*${LIST}`);
const CTX_VERSE = new RegExp(`${LEAD_IN}(?:\\bverse(?:\\s+number)?\\s*(\\d+)|(?:\\bthe\\s+)?\\b(\\d+)(?:st|nd|rd|th)?\\s+verse\\b(?!\\s*\\d))`);
const CTX_REF = /(?:\bchapter\s*)?\b(\d+)[\s,]*(?:and\s+)?(?::|\bverse\s)\s*(\d+)/;
/** A chapter said along with a verse and no book: "chapter 10 verse 30", "10 verse 30". */
const CHAPTER_SAID = /\bchapter\s+(\d+)|\b(\d+)\s+verses?\s*\d/;
const BOOK_ONLY_CUE = /\bturn\s+to\b|\bopen\b|\bgo\s+to\b|\bswitch\s+to\b|\blook\s+at\b/;

/**
 * Every step below needs one of these in the lower-case text: a digit or colon, a word that starts a
 * command, a citation, a step or a version request, a book, or a version name. Sermon text without
 * any of them is answered at once.
 */
const ANYTHING_TO_READ = new RegExp(
  "\\d|:|\\b(?:" +
    [
      "confession|clear|wipe|hide|remove|blackout|toggle|turn|chapter|verses?|ch|v|st|nd|rd|th|from",
      "switch|change|read|put|set|show|going|go|give|bring|open|try|next|ext|forward|previous|last|prior",
      "move|carry|proceed|keep|continue|back|step",
      BOOK_ALTERNATION,
      PHRASE_ALTERNATION,
    ].join("|") +
    ")\\b",
);

const clean = (n: string | undefined) => (n === undefined ? NaN : Number(n));

// ---------------------------------------------------------------- verse arithmetic

export interface VerseSpan {
  verse: number;
  verseEnd?: number;
  verses?: number[];
}

/** A spoken range: at most eight verses from the first. */
export function buildVerseRange(first: number, last: number): VerseSpan {
  if (!(last > first)) return { verse: first };
  const end = Math.min(last, first + MAX_VOICE_RANGE_VERSES - 1);
  return { verse: first, verseEnd: end, verses: Array.from({ length: end - first + 1 }, (_, i) => first + i) };
}

/** A spoken list: the positive numbers, once each, ascending, at most eight. */
export function buildVerseList(numbers: readonly number[]): VerseSpan {
  const list = [...new Set(numbers.filter((n) => Number.isFinite(n) && n > 0))].sort((a, b) => a - b);
  if (list.length === 0) return { verse: 1 };
  if (list.length === 1) return { verse: list[0] };
  const kept = list.slice(0, MAX_VOICE_RANGE_VERSES);
  return { verse: kept[0], verseEnd: kept[kept.length - 1], verses: kept };
}

const listNumbers = (text: string) => (text.match(/\d+/g) ?? []).map(Number);

/** How many verses a chapter of a book has in the shipped table; 0 when the book has no such chapter. */
function versesInChapter(book: string, chapter: number): number {
  return Number.isInteger(chapter) && chapter >= 1 ? (BOOK_VERSE_COUNTS[book]?.[chapter - 1] ?? 0) : 0;
}

/**
 * A span kept to the verses its chapter has: a range ends at the chapter's last verse and a list
 * loses the numbers past it. Null when the first verse is not in the chapter (or the chapter not in
 * the book): such numbers are not a reference, and a wrong verse on the screen is worse than none.
 */
function keepInChapter(book: string, chapter: number, span: VerseSpan): VerseSpan | null {
  const last = versesInChapter(book, chapter);
  if (!(Number.isInteger(span.verse) && span.verse >= 1 && span.verse <= last)) return null;
  if (!span.verses) return span;
  const verses = span.verses.filter((n) => n <= last);
  return verses.length > 1 ? { verse: verses[0], verseEnd: verses[verses.length - 1], verses } : { verse: span.verse };
}

const BOOK_ORDER = BIBLE_BOOKS.map((b) => b.name);
const lastVerseOf = (book: string, chapter: number) => BOOK_VERSE_COUNTS[book]?.[chapter - 1];

/** One verse forward or back, across chapters and books; held at Genesis 1:1 and Revelation 22:21. */
export function getWrappedNavContext(book: string, chapter: number, verse: number, delta: 1 | -1): { book: string; chapter: number; verse: number } {
  const counts = BOOK_VERSE_COUNTS[book];
  const at = BOOK_ORDER.indexOf(book);
  if (delta > 0) {
    const next = verse + 1;
    if (!counts || chapter < 1 || chapter > counts.length) return { book, chapter, verse: Math.max(1, next) };
    if (next <= counts[chapter - 1]) return { book, chapter, verse: next };
    if (chapter < counts.length) return { book, chapter: chapter + 1, verse: 1 };
    if (at >= 0 && at + 1 < BOOK_ORDER.length) return { book: BOOK_ORDER[at + 1], chapter: 1, verse: 1 };
    return { book, chapter, verse: counts[chapter - 1] };
  }
  const prev = verse - 1;
  if (prev >= 1) return { book, chapter, verse: prev };
  if (chapter > 1) return { book, chapter: chapter - 1, verse: lastVerseOf(book, chapter - 1) ?? 1 };
  if (at > 0) {
    const before = BOOK_ORDER[at - 1];
    const chapters = BOOK_VERSE_COUNTS[before]?.length ?? BIBLE_BOOKS[at - 1].chapters;
    return { book: before, chapter: chapters, verse: lastVerseOf(before, chapters) ?? 1 };
  }
  return { book, chapter: 1, verse: 1 };
}

// ---------------------------------------------------------------- the parser

export interface ParserOptions {
  logger: LiveLogger;
  now?: () => number;
}

interface BookMatch {
  /** The canonical book. */
  book: string;
  /** Where the matched words start in O, and the words themselves. */
  index: number;
  text: string;
  plausible: boolean;
}

/** Finds a whole word in a text, any case; the index in the text or -1. */
function firstWholeWord(text: string, word: string): number {
  const lower = text.toLowerCase();
  const w = word.toLowerCase();
  for (let at = lower.indexOf(w); at >= 0; at = lower.indexOf(w, at + 1)) {
    const before = at === 0 || !/\w/.test(lower[at - 1]);
    const after = at + w.length >= lower.length || !/\w/.test(lower[at + w.length]);
    if (before && after) return at;
  }
  return -1;
}

const titleCase = (text: string) =>
  text
    .split(/\s+/)
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1).toLowerCase())
    .join(" ");

/** The local parser and its context: one instance lives as long as the voice hub. */
export class AICommandParser {
  static readonly CONTEXT_TTL_MS = CONTEXT_TTL_MS;
  static readonly NAV_COALESCE_MS = NAV_COALESCE_MS;
  static readonly MAX_VOICE_RANGE_VERSES = MAX_VOICE_RANGE_VERSES;
  static readonly NARRATIVE_WINDOW_COOLDOWN_MS = NARRATIVE_WINDOW_COOLDOWN_MS;

  lastContext: ParserContext = {};
  lastContextTime = 0;
  lastNavTime = 0;
  lastNavDelta: 1 | -1 | 0 = 0;
  lastNavResult: DetectedScripture | null = null;

  protected readonly logger: LiveLogger;
  protected readonly now: () => number;

  constructor(options: ParserOptions) {
    this.logger = options.logger;
    this.now = options.now ?? Date.now;
  }

  // ---- context

  protected expired(): boolean {
    return this.lastContextTime > 0 && this.now() - this.lastContextTime > CONTEXT_TTL_MS;
  }

  private clearExpired(): void {
    this.lastContext = {};
    this.lastContextTime = 0;
  }

  protected stamp(): void {
    this.lastContextTime = this.now();
  }

  setContext(partial: ParserContext): void {
    const c = this.lastContext;
    const merged: ParserContext = { ...c };
    for (const key of ["book", "chapter", "verse", "version"] as const) {
      if (partial[key] !== undefined) (merged as Record<string, unknown>)[key] = partial[key];
    }
    if (merged.book === c.book && merged.chapter === c.chapter && merged.verse === c.verse && merged.version === c.version) return;
    this.lastContext = merged;
    this.stamp();
    this.logger.info(
      `${TAG} Context updated: ${merged.book ?? "?"} ${merged.chapter ?? "?"}:${merged.verse ?? "?"} (${merged.version ?? "default"})`,
    );
  }

  getContext(): ParserContext {
    const copy = { ...this.lastContext };
    if (copy.verses) copy.verses = [...copy.verses];
    return copy;
  }

  resetContext(force = false): void {
    if (!force && !this.expired()) return;
    this.lastContext = {};
    this.lastContextTime = 0;
    this.logger.info(`${TAG} Context cleared`);
  }

  getContextBook(): string {
    return this.expired() ? "" : (this.lastContext.book ?? "");
  }

  // ---- the parse

  fastLocalParse(text: string): DetectedScripture | null {
    try {
      return this.parse(String(text ?? ""));
    } catch (e) {
      this.logger.warn(`${TAG} Track 1 error:`, e instanceof Error ? e.message : String(e));
      return null;
    }
  }

  private parse(t: string): DetectedScripture | null {
    let o = t.trim().toLowerCase();
    if (!o) return null;
    if (!ANYTHING_TO_READ.test(o)) {
      if (this.expired()) this.clearExpired();
      return null;
    }

    const fixed = FIXED_COMMANDS.exec(o);
    if (fixed) {
      const command = FIXED_COMMAND_NAMES[fixed.slice(1).findIndex((g) => g !== undefined)];
      this.logger.info(`${TAG} Track 1 command: ${command}`);
      return { command, confidence: 0.98, track: 1 };
    }

    // Numbers in words count only where the text is citing. O in lower case is T for the book scan.
    const bookInT = BOOK_NAME_LOWER.exec(o);
    const spoken = o;
    if (bookInT || CITATION_CUE.test(o)) o = convertNumberWords(o);
    const firstBook = o === spoken ? bookInT : BOOK_NAME_LOWER.exec(o);

    const request = findVersionRequest(o, firstBook !== null);
    const v = request?.version;

    if (this.expired()) this.clearExpired();

    const match = firstBook ? this.resolveBook(t, o, firstBook, request) : null;
    let chapterFromThisText = false;
    if (match?.plausible) {
      const r = o.slice(0, match.index);
      const before = CHAPTER_BEFORE.exec(r.trim());
      const c0 = before ? Number(before[1] ?? before[2]) : undefined;
      const tail = o.slice(match.index + match.text.length).trim().split(/\s+/).slice(0, 10).join(" ");
      const found = this.bookPatterns(match.book, tail, c0, v);
      if (found) return found;
      const chapter = this.chapterOnly(match.book, tail) ?? c0;
      if (chapter !== undefined) {
        const { verse: _v, verseEnd: _e, verses: _l, ...rest } = this.lastContext;
        this.lastContext = { ...rest, book: match.book, chapter };
        this.stamp();
        chapterFromThisText = true;
      }
    }

    const nav = this.navigation(o, v);
    if (nav) return nav;

    if (!match) {
      const relative = this.contextReference(o, v);
      if (relative) return relative;
    }

    if (match) this.bookOnlyMention(t, o, match, chapterFromThisText);

    // A book word inside the version phrase was not taken as a book (resolveBook).
    if (v && !match) {
      this.logger.info(`${TAG} Track 1 version switch: ${v}`);
      return { version: v, confidence: 0.9, track: 1 };
    }
    return null;
  }

  private insidePhrase(match: { index: number; text: string }, request: VersionRequest | undefined): boolean {
    return !!request && match.index >= request.index && match.index + match.text.length <= request.index + request.phrase.length;
  }

  /** The canonical book of a match in O, its numbered form and whether it counts as a book here. */
  private resolveBook(t: string, o: string, m: RegExpExecArray, request: VersionRequest | undefined): BookMatch | null {
    // A book word inside the version phrase ("king james version") names the version, not a book.
    if (this.insidePhrase({ index: m.index, text: m[0] }, request)) {
      const after = request!.index + request!.phrase.length;
      const rest = BOOK_NAME_LOWER.exec(o.slice(after));
      if (!rest) return null;
      rest.index += after;
      m = rest;
    }
    const text = m[0];
    const bare = text.toLowerCase();
    let book = titleCase(text);
    book = knownBook(book) ?? book;
    if (/thesalonians/i.test(book)) book = book.replace(/thesalonians/i, "Thessalonians");

    const r = o.slice(0, m.index);
    const numbered = NUMBERED[bare];
    if (numbered) {
      if (SECOND_BEFORE.test(r)) book = `2 ${numbered}`;
      else if (THIRD_BEFORE.test(r)) {
        if (bare === "john") book = "3 John";
      } else if (FIRST_BEFORE.test(r)) book = `1 ${numbered}`;
      else book = bare === "john" ? "John" : `1 ${numbered}`;
    }
    book = book.replace(/^(\d)([a-z])/i, (_, d: string, l: string) => `${d} ${l.toUpperCase()}`);
    // A spelling the alias table lacks ("1 Thess") still reaches its book.
    if (!knownBook(book)) book = normalizeBookName(book);
    book = knownBook(book) ?? book;

    let plausible = true;
    if (!book.includes(" ") && ORDINARY_NAMES.has(book)) {
      const at = firstWholeWord(t, book);
      const capital = at >= 0 && /[A-Z]/.test(t[at]);
      plausible = capital || CITATION_WORDS.test(t);
    }
    return { book, index: m.index, text, plausible };
  }

  private bookPatterns(book: string, tail: string, c0: number | undefined, v: string | undefined): DetectedScripture | null {
    const oneChapter = BOOK_VERSE_COUNTS[book]?.length === 1;
    // Once a reading is refused, only a book of one chapter may still be cited by its verses alone:
    // the looser patterns after it would read the same numbers another way.
    let refused = false;
    for (const p of BOOK_PATTERNS) {
      if (p.chapter === "only" ? !oneChapter : refused) continue;
      const m = p.re.exec(tail);
      if (!m) continue;
      if ((!SAYS_CHAPTER_OR_VERSE.test(m[0]) && !JOINED_TO_BOOK.test(tail.slice(0, m.index))) || clockWordAfter(tail, m.index + m[0].length)) {
        this.logger.info(`${TAG} Track 1 (${p.label}) refused: "${m[0].trim()}" is not joined to ${book} as a reference`);
        refused = true;
        continue;
      }
      const nums = m.slice(1).map(clean);
      let chapter: number;
      let span: VerseSpan;
      if (p.chapter === "first") {
        chapter = nums[0];
        if (p.kind === "range") span = buildVerseRange(nums[1], nums[2]);
        else if (p.kind === "list") span = buildVerseList(listNumbers(m[2]));
        else span = { verse: nums[1] };
      } else {
        const said = p.chapter === "implied" ? CHAPTER_AFTER_BOOK.exec(tail.slice(0, m.index)) : null;
        const ctx = this.lastContext;
        if (p.chapter === "only") chapter = 1;
        else if (said) chapter = Number(said[1] ?? said[2]);
        else chapter = c0 ?? (ctx.book === book && ctx.chapter !== undefined ? ctx.chapter : 1);
        if (p.kind === "range") span = buildVerseRange(nums[0], nums[1]);
        else if (p.kind === "list") span = buildVerseList(listNumbers(m[1]));
        else span = { verse: Number.isFinite(nums[0]) ? nums[0] : nums[1] };
      }
      // Every pattern is held to the book's own chapters and verses: "Genesis 51 2" is no reference.
      const kept = keepInChapter(book, chapter, span);
      if (!kept) {
        this.logger.info(`${TAG} Track 1 (${p.label}) refused: ${book} has no ${chapter}:${span.verse}`);
        refused = true;
        continue;
      }
      span = kept;
      const version = v ?? this.lastContext.version;
      this.lastContext = { book, chapter, ...span, version };
      this.stamp();
      this.logger.info(`${TAG} Track 1 (${p.label}): ${book} ${chapter}:${spanLabel(span, p.kind)}`);
      return { book, chapter, ...span, version: v, confidence: p.confidence, track: 1 };
    }
    return null;
  }

  /**
   * The chapter a book is named with when no verse was said: "chapter N" anywhere in the words after
   * it, or a number right after the name when that book has such a chapter ("Psalm 23").
   */
  private chapterOnly(book: string, tail: string): number | undefined {
    const chapters = BOOK_VERSE_COUNTS[book]?.length ?? 0;
    const fits = (n: number) => (n >= 1 && n <= chapters ? n : undefined);
    const spoken = CHAPTER_IN_TAIL.exec(tail);
    if (spoken) return fits(Number(spoken[1]));
    const bare = LEADING_NUMBER.exec(tail);
    // "John, 10 o'clock" and "John 10:30 am" name a time, not chapter 10.
    if (!bare || chapters < 2 || CLOCK_AFTER_NUMBER.test(tail)) return undefined;
    return fits(Number(bare[1]));
  }

  private direction(o: string): 1 | -1 | 0 {
    if (FORWARD.test(o)) return 1;
    if (BACKWARD.test(o)) return -1;
    const c = this.lastContext;
    if (!c.book || c.chapter === undefined || c.verse === undefined) return 0;
    if (AT_MOST_SIX_WORDS.test(o)) {
      const short = o.replace(SHORT_FILLERS, " ").replace(/\s+/g, " ").trim();
      if (SHORT_FORWARD.has(short)) return 1;
      if (SHORT_BACKWARD.has(short)) return -1;
    }
    if (!SINGLE_STEP_WORD.test(o)) return 0;
    const single = o.replace(WORD_FILLERS, " ").replace(/\s+/g, " ").trim();
    if (WORD_FORWARD.has(single)) return 1;
    if (WORD_BACKWARD.has(single)) return -1;
    return 0;
  }

  private navigation(o: string, v: string | undefined): DetectedScripture | null {
    const delta = this.direction(o);
    const c = this.lastContext;
    if (delta === 0 || !c.book || c.chapter === undefined || c.verse === undefined) return null;
    const t = this.now();
    if (this.lastNavResult && this.lastNavDelta === delta && t - this.lastNavTime < NAV_COALESCE_MS) {
      this.lastNavTime = t;
      return { ...this.lastNavResult, version: v };
    }
    const next = getWrappedNavContext(c.book, c.chapter, c.verse, delta);
    this.lastContext = { ...next };
    this.stamp();
    const result: DetectedScripture = { ...next, version: v, confidence: 0.98, track: 1, isNavigation: true };
    this.lastNavResult = result;
    this.lastNavTime = t;
    this.lastNavDelta = delta;
    this.logger.info(`${TAG} Track 1 navigation: ${next.book} ${next.chapter}:${next.verse}`);
    return result;
  }

  private contextReference(o: string, v: string | undefined): DetectedScripture | null {
    const c = this.lastContext;
    // "chapter 10 verse 30" is not verse 30 of the chapter on screen: a chapter said with the verse
    // leaves the reading to ctx-ref.
    const said = CHAPTER_SAID.exec(o);
    const otherChapter = said !== null && Number(said[1] ?? said[2]) !== c.chapter;
    if (c.book && c.chapter !== undefined && !otherChapter) {
      const range = CTX_RANGE.exec(o);
      const list = range ? null : CTX_LIST.exec(o);
      const single = range || list ? null : CTX_VERSE.exec(o);
      const found = range ?? list ?? single;
      if (found) {
        const label = range ? "ctx-range" : list ? "ctx-list" : "ctx-verse";
        if (clockWordAfter(o, found.index + found[0].length)) return null;
        const heard: VerseSpan = range
          ? buildVerseRange(Number(range[1]), Number(range[2]))
          : list
            ? buildVerseList(listNumbers(list[1]))
            : { verse: Number(single![1] ?? single![2]) };
        const span = keepInChapter(c.book, c.chapter, heard);
        if (!span) {
          this.logger.info(`${TAG} Track 1 ${label} refused: ${c.book} has no ${c.chapter}:${heard.verse}`);
          return null;
        }
        const { verse: _v, verseEnd: _e, verses: _l, ...rest } = c;
        this.lastContext = { ...rest, ...span, ...(v ? { version: v } : {}) };
        this.stamp();
        const version = v ?? this.lastContext.version;
        this.logger.info(
          `${TAG} Track 1 ${label}: ${c.book} ${c.chapter}:${spanLabel(span, list ? "list" : "range")} (${version ?? "default"})`,
        );
        return { book: c.book, chapter: c.chapter, ...span, version, confidence: 0.95, track: 1 };
      }
    }
    if (c.book) {
      const ref = CTX_REF.exec(o);
      // With no book said, "11:15" is a time of day: only "chapter 11 verse 15" or "11 verse 15" cite.
      if (ref && SAYS_CHAPTER_OR_VERSE.test(ref[0]) && !clockWordAfter(o, ref.index + ref[0].length)) {
        const chapter = Number(ref[1]);
        const verse = Number(ref[2]);
        if (!keepInChapter(c.book, chapter, { verse })) {
          this.logger.info(`${TAG} Track 1 ctx-ref refused: ${c.book} has no ${chapter}:${verse}`);
          return null;
        }
        this.lastContext = { ...c, chapter };
        this.stamp();
        this.logger.info(`${TAG} Track 1 ctx-ref: ${c.book} ${chapter}:${verse} (${v ?? "default"})`);
        return { book: c.book, chapter, verse, version: v, confidence: 0.95, track: 1 };
      }
    }
    return null;
  }

  private bookOnlyMention(t: string, o: string, match: BookMatch, chapterSet: boolean): void {
    if (!match.book) return;
    const at = firstWholeWord(t, match.text.split(/\s+/)[0]);
    const named = match.book.includes(" ") || (at >= 0 && /[A-Z]/.test(t[at] ?? "") && /[a-z]/.test(t[at + 1] ?? ""));
    if (!named) return;
    const cue = BOOK_ONLY_CUE.test(o);
    const c = this.lastContext;
    if (!cue && c.book && c.chapter !== undefined) return;
    const next: ParserContext = { ...c, book: match.book };
    if (cue) {
      delete next.verse;
      delete next.verseEnd;
      delete next.verses;
      if (!chapterSet) delete next.chapter;
    }
    this.lastContext = next;
    this.stamp();
  }
}

function spanLabel(span: VerseSpan, kind: "range" | "list" | "single"): string {
  if (span.verses && span.verses.length > 1) {
    return kind === "list" ? span.verses.join(",") : `${span.verse}-${span.verseEnd}`;
  }
  return String(span.verse);
}
