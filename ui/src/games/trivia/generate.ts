// The trivia bank: one pure function of the shipped King James text, the sources in
// ./sources and a seed. Hand-written questions are kept whole; the rest are made from the
// text (book order, chapter counts, testaments, fathers, ages) and from curated lists of
// verses, names and sayings, with distractors checked against the text so that exactly
// one option is right. The same inputs always give the same bank, byte for byte.
import { seededRandom, shuffled, type RandomSource } from "../random";
import {
  TRIVIA_CATEGORY_LABELS,
  type BookGroup,
  type HandQuestion,
  type KjvBooks,
  type TriviaCategory,
  type TriviaQuestion,
  type TriviaSources,
} from "./types";

export const TRIVIA_SEED = 0x5eed1a;
export const TRIVIA_POINTS = 10;
export const HINT_MAX = 99;
export const BLANK = "_____";

export type TriviaKind =
  | "hand" | "after" | "before" | "chapters" | "testament" | "begat" | "age-total" | "age-son"
  | "book" | "complete" | "missing" | "name" | "quote";

export class TriviaBankError extends Error {}

const CATEGORIES: TriviaCategory[] = ["ot", "nt", "people"];
const OT_BOOKS = 39;

interface Candidate {
  cat: TriviaCategory;
  kind: TriviaKind;
  q: string;
  right: string;
  wrong: string[];
  hint: string;
  ref?: string;
}

export interface VerseRef {
  book: string;
  chapter: number;
  verse?: number;
  last?: number;
}

/** The shipped text indexed for the generator (and for checks against it). */
export class Bible {
  readonly names: string[];
  private readonly index = new Map<string, number>();
  private readonly bookTexts = new Map<string, string>();
  readonly fullText: string;

  constructor(readonly books: KjvBooks) {
    this.names = Object.keys(books);
    if (this.names.length !== 66) throw new TriviaBankError(`expected 66 books, found ${this.names.length}`);
    this.names.forEach((n, i) => this.index.set(n, i));
    for (const n of this.names) this.bookTexts.set(n, this.verses(n).map((v) => v.text).join("\n"));
    this.fullText = this.names.map((n) => this.bookTexts.get(n)).join("\n");
  }

  has(book: string): boolean {
    return this.index.has(book);
  }
  position(book: string): number {
    const i = this.index.get(book);
    if (i === undefined) throw new TriviaBankError(`unknown book "${book}"`);
    return i;
  }
  testament(book: string): "ot" | "nt" {
    return this.position(book) < OT_BOOKS ? "ot" : "nt";
  }
  chapters(book: string): number {
    return Object.keys(this.books[book]).length;
  }
  bookText(book: string): string {
    return this.bookTexts.get(book) ?? "";
  }
  /** Every verse of a book in order, or of the whole text. */
  verses(book?: string): { book: string; chapter: number; verse: number; text: string }[] {
    const out: { book: string; chapter: number; verse: number; text: string }[] = [];
    for (const b of book ? [book] : this.names) {
      for (const [c, vs] of Object.entries(this.books[b])) {
        for (const [v, text] of Object.entries(vs)) out.push({ book: b, chapter: Number(c), verse: Number(v), text });
      }
    }
    return out;
  }
  verse(book: string, chapter: number, verse: number): string | undefined {
    return this.books[book]?.[String(chapter)]?.[String(verse)];
  }
  /** The text a reference names (a range joined by spaces), or undefined when it names nothing. */
  text(ref: string): string | undefined {
    const r = parseRef(ref);
    if (!r || !this.books[r.book]?.[String(r.chapter)]) return undefined;
    if (r.verse === undefined) return Object.values(this.books[r.book][String(r.chapter)]).join(" ");
    const parts: string[] = [];
    for (let v = r.verse; v <= (r.last ?? r.verse); v++) {
      const t = this.verse(r.book, r.chapter, v);
      if (t === undefined) return undefined;
      parts.push(t);
    }
    return parts.join(" ");
  }
}

const REF_RE = /^((?:[1-3] )?[A-Z][A-Za-z]*(?: of [A-Z][a-z]+)?) (\d+)(?::(\d+)(?:-(\d+))?)?$/;

/** "John 3:16", "Proverbs 3:5-6" or "Psalms 23" as its parts; null when it has another form. */
export function parseRef(ref: string): VerseRef | null {
  const m = REF_RE.exec(ref);
  if (!m) return null;
  const r: VerseRef = { book: m[1], chapter: Number(m[2]) };
  if (m[3] !== undefined) r.verse = Number(m[3]);
  if (m[4] !== undefined) {
    r.last = Number(m[4]);
    if (r.last <= (r.verse ?? 0)) return null;
  }
  return r;
}

const fold = (s: string) => s.toLowerCase().replace(/\s+/g, " ").trim();
/** A text's words alone, for finding a saying wherever it stands whatever its punctuation. */
const wordsOf = (s: string) => s.toLowerCase().replace(/[^a-z]+/g, " ").trim();
/** A question's words alone: two texts that differ only in punctuation ask the same thing. */
const questionKey = (q: string) => q.toLowerCase().replace(/[^a-z0-9]+/g, " ").trim();
const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const wordRe = (w: string, flags = "") => new RegExp(`\\b${escapeRe(w)}\\b`, flags);

const NUMBER_WORDS: Record<string, number> = {
  one: 1, two: 2, three: 3, four: 4, five: 5, six: 6, seven: 7, eight: 8, nine: 9, ten: 10,
  eleven: 11, twelve: 12, thirteen: 13, fourteen: 14, fifteen: 15, sixteen: 16, seventeen: 17,
  eighteen: 18, nineteen: 19, twenty: 20, thirty: 30, forty: 40, fifty: 50, sixty: 60,
  seventy: 70, eighty: 80, ninety: 90,
};

/** The value of a King James number such as "an hundred eighty and seven" or "five and thirty"; NaN if it is none. */
export function numberFromWords(text: string): number {
  let total = 0;
  let current = 0;
  let any = false;
  for (const w of text.trim().split(/\s+/)) {
    if (w === "and") continue;
    if (w === "an" || w === "a") current += 1;
    else if (w === "hundred") current = (current || 1) * 100;
    else if (w === "thousand") {
      total += (current || 1) * 1000;
      current = 0;
    } else if (w in NUMBER_WORDS) current += NUMBER_WORDS[w];
    else return NaN;
    any = true;
  }
  return any ? total + current : NaN;
}

const STOP_WORDS = new Set(
  ("that this with from they them their there which when what whom shall will unto upon have hath " +
    "were your thee thou thine also into even than then been being over every them these those " +
    "said saith because before after neither nor shalt wilt doth dost ever where while should would " +
    "could such very much more most many made make like only come came")
    .split(" "));

class Builder {
  readonly out: Candidate[] = [];
  private readonly groupOf = new Map<string, BookGroup>();
  private readonly otherNames = new Map<string, Set<string>>();

  constructor(readonly bible: Bible, readonly src: TriviaSources, readonly random: RandomSource) {
    for (const g of src.bookGroups) {
      for (const b of g.books) {
        if (!bible.has(b)) throw new TriviaBankError(`book group "${g.name}": unknown book "${b}"`);
        if (this.groupOf.has(b)) throw new TriviaBankError(`book "${b}" is in two groups`);
        this.groupOf.set(b, g);
      }
    }
    for (const b of bible.names) if (!this.groupOf.has(b)) throw new TriviaBankError(`book "${b}" is in no group`);
    for (const a of src.aliases) {
      const text = bible.text(a.ref);
      if (text === undefined) throw new TriviaBankError(`names ${a.names.join(", ")}: no "${a.ref}" in the text`);
      for (const n of a.names) {
        if (!wordRe(n).test(text)) throw new TriviaBankError(`names ${a.names.join(", ")}: ${a.ref} does not name ${n}`);
        const others = this.otherNames.get(n) ?? new Set<string>();
        for (const m of a.names) if (m !== n) others.add(m);
        this.otherNames.set(n, others);
      }
    }
  }

  /** The hint that places a book among the others: "It is one of the minor prophets.", "It is the story of the early church." */
  groupHint(book: string): string {
    const g = this.groupOf.get(book)!;
    return g.books.length > 1 ? `It is one of ${g.name}.` : `It is ${g.name}.`;
  }

  /** Whether two names are one person's (Abram and Abraham, Saul and Paul). */
  samePerson(a: string, b: string): boolean {
    return a === b || (this.otherNames.get(a)?.has(b) ?? false);
  }

  pick<T>(items: readonly T[], count: number): T[] {
    return shuffled(items, this.random).slice(0, count);
  }

  // Like pick, testing candidates in shuffled order only until enough pass (the test is costly).
  pickWhere<T>(items: readonly T[], count: number, ok: (item: T, chosen: T[]) => boolean): T[] {
    const chosen: T[] = [];
    for (const item of shuffled(items, this.random)) {
      if (chosen.length === count) break;
      if (ok(item, chosen)) chosen.push(item);
    }
    return chosen;
  }

  add(c: Candidate): void {
    this.out.push(c);
  }

  verseOf(where: string, ref: string): { ref: string; text: string; book: string; chapter: number; verse: number } {
    const r = parseRef(ref);
    if (!r || r.verse === undefined || r.last !== undefined) throw new TriviaBankError(`${where}: "${ref}" is not one verse`);
    const text = this.bible.verse(r.book, r.chapter, r.verse);
    if (text === undefined) throw new TriviaBankError(`${where}: no verse "${ref}" in the text`);
    return { ref, text, book: r.book, chapter: r.chapter, verse: r.verse };
  }

  // Books nearest to a position, for order questions.
  near(center: number, exclude: number[], count: number): string[] {
    const idx = this.bible.names.map((_, i) => i).filter((i) => !exclude.includes(i));
    idx.sort((a, b) => Math.abs(a - center) - Math.abs(b - center) || a - b);
    return this.pick(idx.slice(0, 6), count).map((i) => this.bible.names[i]);
  }

  bookOrder(): void {
    const names = this.bible.names;
    names.forEach((book, i) => {
      const cat = this.bible.testament(book);
      if (i + 1 < names.length) {
        const right = names[i + 1];
        this.add({ cat, kind: "after", q: `Which book comes right after ${book} in the Bible?`, right,
          wrong: this.near(i + 1, [i, i + 1], 3), hint: this.groupHint(right) });
      }
      if (i > 0) {
        const right = names[i - 1];
        this.add({ cat, kind: "before", q: `Which book comes just before ${book} in the Bible?`, right,
          wrong: this.near(i - 1, [i, i - 1], 3), hint: this.groupHint(right) });
      }
    });
  }

  chapterCounts(): void {
    for (const book of this.bible.names) {
      const n = this.bible.chapters(book);
      const step = n < 10 ? 1 : n < 30 ? 2 : n < 60 ? 3 : 10;
      const offsets = this.pick([-3, -2, -1, 1, 2, 3, 4], 7);
      const wrong: string[] = [];
      for (const o of offsets) {
        const v = n + o * step;
        if (v >= 1 && wrong.length < 3) wrong.push(String(v));
      }
      const hint = n <= 10 ? "It has ten chapters or fewer." : `It has more than ${Math.floor((n - 1) / 10) * 10} chapters.`;
      this.add({ cat: this.bible.testament(book), kind: "chapters", q: `How many chapters are in the book of ${book}?`,
        right: String(n), wrong, hint });
    }
  }

  testaments(): void {
    const names = this.bible.names;
    for (const book of names) {
      const t = this.bible.testament(book);
      const same = names.filter((b) => b !== book && this.bible.testament(b) === t && !b.includes(book) && !book.includes(b));
      const other = names.filter((b) => this.bible.testament(b) !== t);
      const [right] = this.pick(same, 1);
      this.add({ cat: t, kind: "testament", q: `Which of these books is in the same testament as ${book}?`, right,
        wrong: this.pick(other, 3), hint: `${book} is in the ${t === "ot" ? "Old" : "New"} Testament.` });
    }
  }

  fathers(): void {
    const pairs = new Map<string, { father: string; ref: string }[]>();
    for (const v of this.bible.verses()) {
      for (const m of v.text.matchAll(/\b([A-Z][a-z]+) begat ([A-Z][a-z]+)\b/g)) {
        const list = pairs.get(m[2]) ?? [];
        list.push({ father: m[1], ref: `${v.book} ${v.chapter}:${v.verse}` });
        pairs.set(m[2], list);
      }
    }
    const chosen: { son: string; father: string; ref: string }[] = [];
    for (const entry of this.src.begat) {
      const [son, at] = entry.split("@");
      let found = pairs.get(son) ?? [];
      if (at) found = found.filter((p) => p.ref === at);
      if (found.length === 0) throw new TriviaBankError(`father of "${entry}": no "… begat ${son}" verse`);
      const fathers = new Set(found.map((p) => p.father));
      if (fathers.size > 1) throw new TriviaBankError(`father of "${entry}": the text names ${[...fathers].join(", ")}`);
      chosen.push({ son, father: found[0].father, ref: found[0].ref });
    }
    const allFathers = [...new Set(chosen.map((c) => c.father))];
    for (const c of chosen) {
      const r = parseRef(c.ref)!;
      this.add({ cat: "people", kind: "begat", q: `Who was the father of ${c.son}?`, right: c.father,
        wrong: this.pick(allFathers.filter((f) => !this.samePerson(f, c.father) && !this.samePerson(f, c.son)), 3), hint: `Read ${r.book} chapter ${r.chapter}.`, ref: c.ref });
    }
  }

  ages(): void {
    const totals: { name: string; n: number; ref: string }[] = [];
    const sons: { name: string; son: string; n: number; ref: string }[] = [];
    for (const chapter of [5, 11]) {
      for (const [v, text] of Object.entries(this.bible.books.Genesis[String(chapter)])) {
        const ref = `Genesis ${chapter}:${v}`;
        const t = /\bthe days of ([A-Z][a-z]+) were ([a-z ]+?) years/.exec(text);
        if (t) totals.push({ name: t[1], n: numberFromWords(t[2]), ref });
        const s = /\b([A-Z][a-z]+) (?:lived ([a-z ]+?) years|was ([a-z ]+?) years old)[,:]? and (?:[A-Z][a-z]+ )?begat ([A-Z][a-z]+)/.exec(text);
        if (s) sons.push({ name: s[1], son: s[4], n: numberFromWords(s[2] ?? s[3]), ref });
      }
    }
    const numeric = (n: number, pool: number[]) => {
      const others = [...new Set(pool)].filter((x) => x !== n).sort((a, b) => Math.abs(a - n) - Math.abs(b - n) || a - b);
      return this.pick(others.slice(0, 5), 3).map(String);
    };
    for (const t of totals) {
      if (!Number.isFinite(t.n)) throw new TriviaBankError(`${t.ref}: unreadable number`);
      const c = parseRef(t.ref)!.chapter;
      this.add({ cat: "people", kind: "age-total", q: `According to Genesis ${c}, how many years did ${t.name} live in all?`,
        right: String(t.n), wrong: numeric(t.n, totals.map((x) => x.n)), hint: `Read ${t.ref}.`, ref: t.ref });
    }
    for (const s of sons) {
      if (!Number.isFinite(s.n)) throw new TriviaBankError(`${s.ref}: unreadable number`);
      this.add({ cat: "people", kind: "age-son", q: `How old was ${s.name} when his son ${s.son} was born?`,
        right: String(s.n), wrong: numeric(s.n, sons.map((x) => x.n)), hint: `Read ${s.ref}.`, ref: s.ref });
    }
  }

  whichBook(): void {
    for (const entry of this.src.whichBook) {
      const v = this.verseOf("which book", entry);
      const t = this.bible.testament(v.book);
      const holdsNot = (b: string) => !this.bible.bookText(b).includes(v.text);
      const free = this.bible.names.filter((b) => b !== v.book && this.bible.testament(b) === t);
      const first = this.pickWhere(free.filter((b) => this.groupOf.get(b) === this.groupOf.get(v.book)), 1, holdsNot);
      const wrong = [...first, ...this.pickWhere(free.filter((b) => !first.includes(b)), 3 - first.length, holdsNot)];
      this.add({ cat: t, kind: "book", q: `Which book of the Bible is this verse from? "${v.text}"`, right: v.book, wrong,
        hint: this.groupHint(v.book), ref: v.ref });
    }
  }

  // Where a verse splits into the shown head and the ending to choose.
  static split(text: string): number {
    const spots: number[] = [];
    for (const m of text.matchAll(/[,;:] /g)) spots.push(m.index! + 1);
    const good = spots.filter((i) => i >= 15 && text.length - i - 1 >= 10 && text.length - i - 1 <= 70);
    if (good.length > 0) return good[good.length - 1];
    const words: number[] = [];
    for (const m of text.matchAll(/ /g)) words.push(m.index!);
    const fit = words.filter((i) => i >= 15 && text.length - i - 1 >= 15 && text.length - i - 1 <= 45);
    return fit.length > 0 ? fit[Math.floor(fit.length / 2)] : -1;
  }

  completions(): void {
    const parts = this.src.complete.map((entry) => {
      const v = this.verseOf("complete", entry);
      const at = Builder.split(v.text);
      if (at < 0) throw new TriviaBankError(`complete "${entry}": no place to split the verse`);
      return { ...v, head: v.text.slice(0, at), ending: v.text.slice(at + 1) };
    });
    const endings = parts.map((p) => p.ending);
    for (const p of parts) {
      const upper = (s: string) => s[0] === s[0].toUpperCase();
      const pool = endings.filter((e) => fold(e) !== fold(p.ending) && upper(e) === upper(p.ending)
        && e.length >= p.ending.length / 2 && e.length <= p.ending.length * 2);
      const wrong = this.pickWhere(pool, 3, (e, chosen) => !chosen.some((w) => fold(w) === fold(e)) && !this.bible.fullText.includes(`${p.head} ${e}`));
      this.add({ cat: this.bible.testament(p.book), kind: "complete", q: `Complete the verse: "${p.head} …"`, right: p.ending, wrong,
        hint: `Find it in ${p.ref}.`, ref: p.ref });
    }
  }

  missingWords(): void {
    const parts = this.src.missing.map((entry) => {
      const [ref, given] = splitEntry(entry);
      const v = this.verseOf("missing word", ref);
      let word = given;
      if (!word) {
        const words = [...new Set(v.text.match(/[A-Za-z]{4,}/g) ?? [])]
          .filter((w) => !STOP_WORDS.has(w.toLowerCase()) && w !== w.toUpperCase() && (v.text.match(wordRe(w, "g")) ?? []).length === 1);
        words.sort((a, b) => b.length - a.length || (a < b ? -1 : 1));
        word = words[0];
      }
      if (!word || (v.text.match(wordRe(word, "g")) ?? []).length !== 1) throw new TriviaBankError(`missing word "${entry}": the word must stand once in the verse`);
      return { ...v, word, shown: v.text.replace(wordRe(word), BLANK) };
    });
    const pool = [...new Set(parts.map((p) => p.word))];
    for (const p of parts) {
      const cap = (s: string) => s[0] === s[0].toUpperCase();
      const candidates = pool.filter((w) => fold(w) !== fold(p.word) && cap(w) === cap(p.word));
      const wrong = this.pickWhere(candidates, 3, (w) => !this.bible.fullText.includes(p.shown.replace(BLANK, w)));
      this.add({ cat: this.bible.testament(p.book), kind: "missing", q: `Fill in the missing word: "${p.shown}"`, right: p.word,
        wrong, hint: `Find it in ${p.ref}.`, ref: p.ref });
    }
  }

  names(): void {
    // Word counts per book, read once: a name counts wherever it stands as a whole word.
    const words = this.bible.names.map((b) => {
      const m = new Map<string, number>();
      for (const [w] of this.bible.bookText(b).matchAll(/[A-Za-z]+/g)) m.set(w, (m.get(w) ?? 0) + 1);
      return m;
    });
    for (const name of this.src.names) {
      if (!/^[A-Za-z]+$/.test(name)) throw new TriviaBankError(`name "${name}": one word of letters`);
      const counts = words.map((m) => m.get(name) ?? 0);
      const total = counts.reduce((a, b) => a + b, 0);
      const top = counts.indexOf(Math.max(...counts));
      const book = this.bible.names[top];
      if (total < 3 || counts[top] / total < 0.6) throw new TriviaBankError(`name "${name}": no one book holds most of its ${total} mentions`);
      if (wordRe(name).test(book)) throw new TriviaBankError(`name "${name}": the book is named after the person`);
      const t = this.bible.testament(book);
      const free = this.bible.names.filter((b, i) => counts[i] === 0 && this.bible.testament(b) === t);
      this.add({ cat: "people", kind: "name", q: `Which book of the Bible tells the most about ${name}?`, right: book,
        wrong: this.pick(free, 3), hint: this.groupHint(book) });
    }
  }

  sayings(): void {
    const testamentOf = new Map<string, Set<string>>();
    for (const q of this.src.quotes) {
      const t = this.bible.testament(parseRef(q.ref)?.book ?? "Genesis");
      testamentOf.set(q.speaker, (testamentOf.get(q.speaker) ?? new Set()).add(t));
    }
    const speakers = [...testamentOf.keys()];
    const verses = this.bible.verses().map((v) => ({ ...v, words: wordsOf(v.text) }));
    for (const entry of this.src.quotes) {
      const v = this.verseOf("who said", entry.ref);
      const quote = entry.quote ?? v.text;
      if (!v.text.includes(quote)) throw new TriviaBankError(`who said "${entry.ref}": the quote is not in the verse`);
      if (wordRe(entry.speaker).test(quote)) throw new TriviaBankError(`who said "${entry.ref}": the quote names ${entry.speaker}`);
      const window = quoteWindow(this.bible, v.book, v.chapter, v.verse);
      if (!wordRe(entry.speaker).test(window)) throw new TriviaBankError(`who said "${entry.ref}": ${entry.speaker} is not named there`);
      // Wherever else the saying stands, someone named beside it may have said it too.
      const words = wordsOf(quote);
      const around = verses.filter((o) => o.words.includes(words)).map((o) => quoteWindow(this.bible, o.book, o.chapter, o.verse)).join(" ");
      const free = speakers.filter((s) => !this.samePerson(s, entry.speaker) && !wordRe(s).test(around) && !s.includes(entry.speaker) && !entry.speaker.includes(s));
      // People of the same testament first, so that the options belong together.
      const near = free.filter((s) => testamentOf.get(s)!.has(this.bible.testament(v.book)));
      const first = this.pick(near, 3);
      const wrong = [...first, ...this.pick(free.filter((s) => !first.includes(s)), 3 - first.length)];
      // A book named after the speaker would give the answer away.
      const hint = wordRe(entry.speaker).test(v.book) ? this.groupHint(v.book).replace(/^It is /, "It is in ") : `Find it in ${v.book} ${v.chapter}.`;
      // A saying that asks or cries out ends the question with its own mark; any other loses its last stop.
      const q = /[?!]$/.test(quote) ? `Who said: "${quote}"` : `Who said: "${quote.replace(/[.,;:]+$/, "")}"?`;
      this.add({ cat: "people", kind: "quote", q, right: entry.speaker, wrong, hint, ref: v.ref });
    }
  }

  hand(): void {
    for (const cat of CATEGORIES) {
      this.src.hand[cat].forEach((h: HandQuestion, i) => {
        if (h.ref !== undefined && this.bible.text(h.ref) === undefined) throw new TriviaBankError(`${cat} question ${i + 1} ("${h.q}"): no "${h.ref}" in the text`);
        this.add({ cat, kind: "hand", q: h.q, right: h.a, wrong: [...h.w], hint: h.hint, ...(h.ref ? { ref: h.ref } : {}) });
      });
    }
  }
}

function splitEntry(entry: string): [string, string | undefined] {
  const m = /^(.*\d)(?: ([A-Za-z]+))?$/.exec(entry);
  return m ? [m[1], m[2]] : [entry, undefined];
}

/** The verse and up to three before it in its chapter, where a saying's speaker must be named. */
export function quoteWindow(bible: Bible, book: string, chapter: number, verse: number): string {
  const parts: string[] = [];
  for (let v = Math.max(1, verse - 3); v <= verse; v++) parts.push(bible.verse(book, chapter, v) ?? "");
  return parts.join(" ");
}

function makeAll(books: KjvBooks, sources: TriviaSources, random: RandomSource): Builder {
  const b = new Builder(new Bible(books), sources, random);
  b.hand();
  b.bookOrder();
  b.chapterCounts();
  b.testaments();
  b.fathers();
  b.ages();
  b.whichBook();
  b.completions();
  b.missingWords();
  b.names();
  b.sayings();
  return b;
}

/** Two marks of punctuation in a row, as in `keeper?"?` (a closing quote or bracket between them counts as none). */
const DOUBLED_PUNCTUATION = /[.,;:!?]["'”’)]?[.,;:!?]/;

/** Why a candidate cannot stand in the bank, or null. */
function problem(c: Candidate, b: Builder): string | null {
  if (!c.q.trim()) return "empty question";
  if (c.wrong.length !== 3) return `${c.wrong.length} wrong options instead of 3`;
  const opts = [c.right, ...c.wrong];
  if (opts.some((o) => typeof o !== "string" || !o.trim())) return "an empty option";
  if (new Set(opts.map(fold)).size !== 4) return `options not distinct: ${opts.join(" | ")}`;
  if (!c.hint.trim() || c.hint.length > HINT_MAX) return `hint of ${c.hint.length} characters`;
  if (fold(c.hint).includes(fold(c.right))) return `the hint gives the answer "${c.right}"`;
  const other = c.wrong.find((w) => b.samePerson(w, c.right));
  if (other) return `"${other}" is another name of "${c.right}"`;
  const doubled = [c.q, ...opts, c.hint].find((t) => DOUBLED_PUNCTUATION.test(t));
  if (doubled) return `doubled punctuation in "${doubled}"`;
  return null;
}

export interface TriviaBankResult {
  bank: TriviaQuestion[];
  /** How each question was made, index for index (not part of the bank). */
  kinds: TriviaKind[];
}

/**
 * The bank for the given text, sources and seed. Every hand-written question is kept; each
 * category is filled up to its total from the made questions, chosen by the seed. Throws a
 * TriviaBankError naming the source at fault when a question breaks a rule or a category falls short.
 */
export function generateTriviaBank(books: KjvBooks, sources: TriviaSources, seed: number = TRIVIA_SEED): TriviaBankResult {
  const random = seededRandom(seed);
  const b = makeAll(books, sources, random);

  const seen = new Set<string>();
  const kept: Candidate[] = [];
  for (const c of b.out) {
    const why = problem(c, b);
    if (why) throw new TriviaBankError(`${c.kind} question "${c.q.slice(0, 80)}": ${why}`);
    const key = questionKey(c.q);
    if (seen.has(key)) {
      if (c.kind === "hand") throw new TriviaBankError(`question asked twice: "${c.q}"`);
      continue;
    }
    seen.add(key);
    kept.push(c);
  }

  const chosen: Candidate[] = [];
  for (const cat of CATEGORIES) {
    const total = sources.totals[cat];
    const hand = kept.filter((c) => c.cat === cat && c.kind === "hand");
    const made = kept.filter((c) => c.cat === cat && c.kind !== "hand");
    if (hand.length > total) throw new TriviaBankError(`${cat}: ${hand.length} hand-written questions for ${total} places`);
    if (hand.length + made.length < total) throw new TriviaBankError(`${cat}: only ${hand.length + made.length} questions for ${total} places`);
    const pickedMade = new Set(shuffled(made, random).slice(0, total - hand.length));
    chosen.push(...hand, ...made.filter((c) => pickedMade.has(c)));
  }

  // The right option's place: an even deal of 0-3 over the bank, in seeded order.
  const places = shuffled(chosen.map((_, i) => i % 4), random);
  const bank = chosen.map((c, i): TriviaQuestion => {
    const ans = places[i] as 0 | 1 | 2 | 3;
    const opts = shuffled(c.wrong, random);
    opts.splice(ans, 0, c.right);
    const rec: TriviaQuestion = { cat: c.cat, label: TRIVIA_CATEGORY_LABELS[c.cat], q: c.q, opts: opts as TriviaQuestion["opts"], ans, hint: c.hint, pts: TRIVIA_POINTS };
    if (c.ref) rec.ref = c.ref;
    return rec;
  });
  return { bank, kinds: chosen.map((c) => c.kind) };
}

/** The bank as the build stores it. */
export function serializeBank(bank: TriviaQuestion[]): string {
  return JSON.stringify(bank);
}

/** Candidate counts per category and kind before the totals are applied (for tuning the sources). */
export function countCandidates(books: KjvBooks, sources: TriviaSources): Record<string, number> {
  const b = makeAll(books, sources, seededRandom(TRIVIA_SEED));
  const out: Record<string, number> = {};
  for (const c of b.out) out[`${c.cat}.${c.kind}`] = (out[`${c.cat}.${c.kind}`] ?? 0) + 1;
  return out;
}
