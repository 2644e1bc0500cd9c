// The trivia bank against the shipped King James text: its shape, and for every kind of
// made question a check that reads the text itself (not the generator's own helpers).
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import { loadTriviaBank } from "./bank";
import { CLOSING_VERSES } from "./closingVerses";
import { generateTriviaBank, serializeBank, TRIVIA_SEED, type TriviaBankResult } from "./generate";
import { TRIVIA_SOURCES } from "./sources";
import type { KjvBooks, TriviaQuestion } from "./types";

const books: KjvBooks = JSON.parse(
  readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../../resources/bibles/KJV.json"), "utf8"),
).books;
const names = Object.keys(books);
const testament = (b: string) => (names.indexOf(b) < 39 ? "ot" : "nt");
const bookText = (b: string) => Object.values(books[b]).flatMap((c) => Object.values(c)).join("\n");
const everything = names.map(bookText).join("\n");
const fold = (s: string) => s.toLowerCase().replace(/\s+/g, " ").trim();

// "Book c", "Book c:v" or "Book c:v-w" → the verses it names, or null.
function lookUp(ref: string): { book: string; chapter: string; verses: string[] } | null {
  const m = /^(.+) (\d+)(?::(\d+)(?:-(\d+))?)?$/.exec(ref);
  if (!m || !books[m[1]]?.[m[2]]) return null;
  const chapter = books[m[1]][m[2]];
  if (m[3] === undefined) return { book: m[1], chapter: m[2], verses: Object.values(chapter) };
  const out: string[] = [];
  for (let v = Number(m[3]); v <= Number(m[4] ?? m[3]); v++) {
    if (chapter[String(v)] === undefined) return null;
    out.push(chapter[String(v)]);
  }
  return { book: m[1], chapter: m[2], verses: out };
}
const verseAt = (ref: string) => {
  const r = lookUp(ref);
  expect(r, ref).not.toBeNull();
  expect(r!.verses).toHaveLength(1);
  return r!.verses[0];
};

const UNITS: Record<string, number> = {
  an: 1, a: 1, one: 1, two: 2, three: 3, four: 4, five: 5, six: 6, seven: 7, eight: 8, nine: 9, ten: 10,
  twenty: 20, thirty: 30, forty: 40, fifty: 50, sixty: 60, seventy: 70, eighty: 80, ninety: 90,
  eleven: 11, twelve: 12, thirteen: 13, fourteen: 14, fifteen: 15, sixteen: 16, seventeen: 17, eighteen: 18, nineteen: 19,
};
// Every number a verse spells out before "years", in reading order.
function yearNumbers(text: string): number[] {
  const out: number[] = [];
  for (const m of text.matchAll(/((?:(?:an|a|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety|hundred|and) )+)years/g)) {
    let hundreds = 0;
    let rest = 0;
    for (const w of m[1].trim().split(" ")) {
      if (w === "hundred") {
        hundreds = (rest || 1) * 100;
        rest = 0;
      } else if (w !== "and") rest += UNITS[w];
    }
    out.push(hundreds + rest);
  }
  return out;
}

const quoted = (q: string) => /"(.*)"/.exec(q)![1];
// A text's words alone, to find a saying wherever it stands whatever its punctuation.
const wordsOf = (s: string) => s.toLowerCase().replace(/[^a-z]+/g, " ").trim();
const allVerses = names.flatMap((b) => Object.entries(books[b]).flatMap(([c, vs]) => Object.keys(vs).map((v) => ({ b, c, v: Number(v) }))));
const allWords = allVerses.map(({ b, c, v }) => wordsOf(books[b][c][String(v)]));
// A verse and the three before it in its chapter, where a saying's speaker is named.
const windowAt = (b: string, c: string, v: number) => [v - 3, v - 2, v - 1, v].map((n) => books[b][c][String(n)] ?? "").join(" ");
const named = (name: string, text: string) => new RegExp(`\\b${name}\\b`).test(text);

const NUMBER_WORD = "\\d+|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety|hundred|thousand|once|twice|thrice";
const isNumber = (o: string) => new RegExp(`^(?:${NUMBER_WORD})(?:[- ](?:and )?(?:${NUMBER_WORD}))*(?: (?:times|years|days))?$`, "i").test(o);
const isBook = (o: string) => names.includes(o);
// A chapter as the options name one: "Psalm 23", "Hebrews 11".
const isChapter = (o: string) => {
  const m = /^(.+) (\d+)$/.exec(o.replace(/^Psalm /, "Psalms "));
  return !!m && books[m[1]]?.[m[2]] !== undefined;
};
const ANIMALS = new Set("ant ass bee camel cock crow dog donkey dove eagle goat grasshopper horse lamb lion mule ox raven serpent sheep sparrow spider".split(" "));
const isAnimal = (o: string) => ANIMALS.has(o.toLowerCase().split(" ").at(-1)!.replace(/s$/, ""));
const isName = (o: string) => /^[A-Z][a-z]+$/.test(o);

// What a question asks for, by its words, and what every one of its options must then be.
const OPTION_KINDS: { kind: string; asks: RegExp; is: (o: string) => boolean }[] = [
  { kind: "a book", asks: /^(?:Which|What)(?: of these| is the (?:first|last))?(?: short)? (?:book|letter)s?\b/, is: isBook },
  { kind: "a chapter", asks: /^Which (?:psalm|chapter|is the (?:longest|shortest) chapter)\b/, is: isChapter },
  { kind: "a number", asks: /^(?:How many|How old|How long|According to Genesis \d+, how many)\b/, is: isNumber },
  { kind: "an animal", asks: /^(?:Which|What) (?:little )?(?:animal|bird|creature)s?\b|^Which birds\b/, is: isAnimal },
  { kind: "a person's name", asks: /^(?:Who said: |Who was the father of )/, is: isName },
];

// Hand-written answers in words the cited text does not use, each with the text's own words.
const PARAPHRASED: Record<string, string> = {
  "What sign did God put in the sky after the flood?": 'the text says "my bow in the cloud"',
  "How many plagues did God send on Egypt?": "the plagues are told over Exodus 7 to 12 and no verse counts them",
  "Which animal spoke to Balaam?": 'the text says "the ass"',
  "How many times did God call Samuel before Eli knew it was the LORD?": 'the text says "the third time"',
  "What was David's work before he became king?": 'the text says "he keepeth the sheep"',
  "What was the job of Peter and Andrew before they followed Jesus?": 'the text says "they were fishers"',
  "What was Matthew's job before he followed Jesus?": 'the text says he sat "at the receipt of custom"',
  "What prayer did Jesus teach his disciples?": "the prayer's name is not in the text",
  "In the parable, what did the prodigal son end up feeding?": 'the text says "swine"',
  "What animal did Jesus ride into Jerusalem?": 'the text says "an ass"',
  "How many times did Peter deny Jesus?": 'the text says "thrice"',
  "How many books are in the Old Testament?": "a count of books, which no verse gives",
  "How many books are in the New Testament?": "a count of books, which no verse gives",
  "Who does Revelation say stands at the door and knocks?": 'the speaker says "I"; he is named in Revelation 1',
  "Which disciple was a tax collector also called Levi?": "Levi of Mark 2:14 is the Matthew of Matthew 9:9",
  'Who said to Jesus, "Lord, remember me when thou comest into thy kingdom"?': 'the text says "one of the malefactors"',
};

const MINOR_WORDS = new Set(
  "a an the of and to in on his her he she it its they them by for with at from was were is be as into who that this our their him one".split(" "),
);
const contentWords = (s: string) => (s.match(/[A-Za-z]+/g) ?? []).map((w) => w.toLowerCase()).filter((w) => w.length >= 2 && !MINOR_WORDS.has(w));
// A word with its ending loosened ("praying" finds "prayed"), as long as four letters remain.
const stem = (w: string) => {
  const s = w.replace(/(?:ing|ed|es|s|e)$/, "");
  return s.length >= 4 ? s : w;
};

/**
 * Whether the text a hand-written question cites bears out its answer: the answer names the cited
 * book ("Psalm 23", "Galatians"), or one of its words that no wrong option shares stands in the text.
 */
function citedHoldsAnswer(q: TriviaQuestion): boolean {
  const r = lookUp(q.ref!)!;
  const answer = right(q).toLowerCase().replace(/^psalm /, "psalms ");
  const book = r.book.toLowerCase();
  if (answer === book || answer.startsWith(`${book} `)) return true;
  const wrong = new Set(others(q).flatMap(contentWords));
  const own = contentWords(right(q));
  const keys = own.filter((w) => !wrong.has(w));
  const text = r.verses.join(" ").toLowerCase();
  return (keys.length > 0 ? keys : own).some((w) => new RegExp(`\\b${stem(w)}`).test(text));
}

let result: TriviaBankResult;
let bank: TriviaQuestion[];
const ofKind = (kind: string) => bank.filter((_, i) => result.kinds[i] === kind);
const right = (q: TriviaQuestion) => q.opts[q.ans];
const others = (q: TriviaQuestion) => q.opts.filter((_, i) => i !== q.ans);

// Building the bank reads the whole text: on a busy machine that takes longer than a plain test.
const BUILD_TIMEOUT = 180_000;

beforeAll(() => {
  result = generateTriviaBank(books, TRIVIA_SOURCES, TRIVIA_SEED);
  bank = result.bank;
}, BUILD_TIMEOUT);

describe("trivia bank", () => {
  it("holds 1,512 questions, 501 / 500 / 511 by category, every record well formed", () => {
    expect(bank).toHaveLength(1512);
    const count = (c: string) => bank.filter((q) => q.cat === c).length;
    expect([count("ot"), count("nt"), count("people")]).toEqual([501, 500, 511]);
    const labels = { ot: "Old Testament", nt: "New Testament", people: "Bible Heroes" };
    for (const q of bank) {
      expect(q.label).toBe(labels[q.cat]);
      expect(q.pts).toBe(10);
      expect(q.opts).toHaveLength(4);
      expect(new Set(q.opts.map(fold)).size, q.q).toBe(4);
      expect([0, 1, 2, 3]).toContain(q.ans);
      expect(q.hint.length, q.hint).toBeLessThanOrEqual(99);
      expect(q.hint.trim()).not.toBe("");
      expect(fold(q.hint), q.q).not.toContain(fold(right(q)));
      if (q.ref !== undefined) expect(lookUp(q.ref), q.ref).not.toBeNull();
    }
    // Texts that differ only in punctuation are one question.
    expect(new Set(bank.map((q) => q.q.toLowerCase().replace(/[^a-z0-9]+/g, " ").trim())).size).toBe(bank.length);
  });

  it("a hand-written answer stands in the text it cites, unless it is a paraphrase", () => {
    const hand = bank.filter((q, i) => result.kinds[i] === "hand" && q.ref !== undefined);
    expect(hand.length).toBeGreaterThan(400);
    const unsupported = hand.filter((q) => !citedHoldsAnswer(q)).map((q) => q.q);
    expect(unsupported.sort()).toEqual(Object.keys(PARAPHRASED).sort());
  });

  it("offers options of one kind: what the question asks for, in all four", () => {
    const asked = new Map(OPTION_KINDS.map((k) => [k.kind, 0]));
    for (const q of bank) {
      for (const k of OPTION_KINDS) {
        if (!k.asks.test(q.q)) continue;
        asked.set(k.kind, asked.get(k.kind)! + 1);
        expect(q.opts.filter((o) => !k.is(o)), `${q.q} asks for ${k.kind}`).toEqual([]);
      }
      // A number among the options makes them all numbers, whatever the question's words.
      if (q.opts.some(isNumber)) expect(q.opts.filter((o) => !isNumber(o)), q.q).toEqual([]);
    }
    for (const [kind, n] of asked) expect(n, kind).toBeGreaterThanOrEqual(3);
  });

  it("doubles no punctuation in its questions, options and hints", () => {
    const doubled = bank.flatMap((q) => [q.q, ...q.opts, q.hint]).filter((t) => /[.,;:!?]["'”’)]?[.,;:!?]/.test(t));
    expect(doubled).toEqual([]);
  });

  it("never offers another name of the right answer's person, as the text names them", () => {
    for (const a of TRIVIA_SOURCES.aliases) {
      const r = lookUp(a.ref);
      expect(r, a.ref).not.toBeNull();
      for (const n of a.names) expect(named(n, r!.verses.join(" ")), `${n} in ${a.ref}`).toBe(true);
    }
    const otherNames = (name: string) => TRIVIA_SOURCES.aliases.filter((a) => a.names.includes(name)).flatMap((a) => a.names).filter((n) => n !== name);
    for (const q of bank) {
      const alias = otherNames(right(q));
      expect(others(q).filter((o) => alias.includes(o)), q.q).toEqual([]);
    }
  });

  it("a hint that places a book in its group places the right one, in words that read", () => {
    const groupOf = (book: string) => TRIVIA_SOURCES.bookGroups.find((g) => g.books.includes(book))!;
    const placed = (hint: string, book: string) => {
      const g = groupOf(book);
      return hint === (g.books.length > 1 ? `It is one of ${g.name}.` : `It is ${g.name}.`);
    };
    const kinds = ["after", "before", "book", "name"];
    const checked = bank.filter((_, i) => kinds.includes(result.kinds[i]));
    expect(checked.length).toBeGreaterThan(300);
    for (const q of checked) expect(placed(q.hint, right(q)), `${q.q}: ${q.hint}`).toBe(true);
    for (const q of ofKind("quote").filter((q) => q.hint.startsWith("It is in "))) {
      expect(placed(q.hint.replace(/^It is in /, "It is "), lookUp(q.ref!)!.book), `${q.q}: ${q.hint}`).toBe(true);
    }
  });

  it("spreads the right answer evenly over the four places", () => {
    for (const place of [0, 1, 2, 3]) {
      const share = bank.filter((q) => q.ans === place).length / bank.length;
      expect(share).toBeGreaterThanOrEqual(0.2);
      expect(share).toBeLessThanOrEqual(0.3);
    }
  });

  it("is the same, byte for byte, when built again, and changes with the seed", () => {
    const again = generateTriviaBank(books, TRIVIA_SOURCES, TRIVIA_SEED);
    expect(serializeBank(again.bank)).toBe(serializeBank(bank));
    expect(serializeBank(generateTriviaBank(books, TRIVIA_SOURCES, TRIVIA_SEED + 1).bank)).not.toBe(serializeBank(bank));
  }, BUILD_TIMEOUT);

  it("the page build serves the same bank through its lazy module", async () => {
    expect(serializeBank([...(await loadTriviaBank())])).toBe(serializeBank(bank));
  }, BUILD_TIMEOUT);

  it("book order, chapter counts and testaments match the text", () => {
    for (const q of ofKind("after")) expect(names.indexOf(right(q)), q.q).toBe(names.indexOf(/after (.+) in the Bible/.exec(q.q)![1]) + 1);
    for (const q of ofKind("before")) expect(names.indexOf(right(q)), q.q).toBe(names.indexOf(/before (.+) in the Bible/.exec(q.q)![1]) - 1);
    for (const q of ofKind("chapters")) expect(right(q), q.q).toBe(String(Object.keys(books[/book of (.+)\?$/.exec(q.q)![1]]).length));
    for (const q of ofKind("testament")) {
      const t = testament(/testament as (.+)\?$/.exec(q.q)![1]);
      expect(testament(right(q)), q.q).toBe(t);
      for (const o of others(q)) expect(testament(o), q.q).not.toBe(t);
    }
    expect(ofKind("after").length + ofKind("chapters").length + ofKind("testament").length).toBeGreaterThan(100);
  });

  it("fathers and ages are read from the cited verses", () => {
    expect(ofKind("begat").length).toBeGreaterThan(10);
    for (const q of ofKind("begat")) {
      const son = /father of (.+)\?$/.exec(q.q)![1];
      expect(verseAt(q.ref!), q.q).toContain(`${right(q)} begat ${son}`);
    }
    const ages = [...ofKind("age-total"), ...ofKind("age-son")];
    expect(ages.length).toBeGreaterThan(10);
    for (const q of ages) {
      expect(q.ref).toMatch(/^Genesis (5|11):/);
      expect(yearNumbers(verseAt(q.ref!)), q.q).toContain(Number(right(q)));
    }
  });

  it("a quoted verse stands at its reference and in none of the wrong books", () => {
    expect(ofKind("book").length).toBeGreaterThan(100);
    for (const q of ofKind("book")) {
      const quote = quoted(q.q);
      expect(verseAt(q.ref!)).toContain(quote);
      expect(right(q)).toBe(lookUp(q.ref!)!.book);
      for (const o of others(q)) expect(bookText(o), `${q.ref} in ${o}`).not.toContain(quote);
    }
  });

  it("a verse to complete reads as the verse only with the right ending", () => {
    expect(ofKind("complete").length).toBeGreaterThan(100);
    for (const q of ofKind("complete")) {
      const head = /"(.*) …"$/.exec(q.q)![1];
      expect(`${head} ${right(q)}`).toBe(verseAt(q.ref!));
      for (const o of others(q)) expect(everything, `${q.ref}: ${o}`).not.toContain(`${head} ${o}`);
    }
  });

  it("only the right missing word gives King James text", () => {
    expect(ofKind("missing").length).toBeGreaterThan(100);
    for (const q of ofKind("missing")) {
      const shown = quoted(q.q);
      expect(shown.split("_____")).toHaveLength(2);
      expect(shown.replace("_____", right(q))).toBe(verseAt(q.ref!));
      for (const o of others(q)) expect(everything, `${q.ref}: ${o}`).not.toContain(shown.replace("_____", o));
    }
  });

  it("the book named for a person holds most of the mentions, the wrong books none", () => {
    expect(ofKind("name").length).toBeGreaterThan(50);
    for (const q of ofKind("name")) {
      const name = /the most about (.+)\?$/.exec(q.q)![1];
      const re = new RegExp(`\\b${name}\\b`, "g");
      const count = (b: string) => (bookText(b).match(re) ?? []).length;
      const total = names.reduce((n, b) => n + count(b), 0);
      expect(count(right(q)) / total, q.q).toBeGreaterThanOrEqual(0.6);
      for (const o of others(q)) expect(count(o), `${name} in ${o}`).toBe(0);
    }
  });

  it("the speaker of a saying is named in its verse or the three before", () => {
    expect(ofKind("quote").length).toBeGreaterThan(50);
    for (const q of ofKind("quote")) {
      const r = /^(.+) (\d+):(\d+)$/.exec(q.ref!)!;
      const chapter = books[r[1]][r[2]];
      expect(chapter[r[3]]).toContain(quoted(q.q));
      const v = Number(r[3]);
      const window = [v - 3, v - 2, v - 1, v].map((n) => chapter[String(n)] ?? "").join(" ");
      expect(window, q.q).toMatch(new RegExp(`\\b${right(q)}\\b`));
    }
  });

  it("a saying's wrong speakers are named nowhere the saying stands", () => {
    for (const q of ofKind("quote")) {
      const words = wordsOf(quoted(q.q));
      const places = allVerses.filter((_, i) => allWords[i].includes(words));
      expect(places.length, q.q).toBeGreaterThan(0);
      for (const { b, c, v } of places) {
        const window = windowAt(b, c, v);
        expect(others(q).filter((o) => named(o, window)), `${q.q} at ${b} ${c}:${v}`).toEqual([]);
      }
    }
  });
});

describe("closing verses", () => {
  it("are 38 distinct references quoted in King James wording", () => {
    expect(CLOSING_VERSES).toHaveLength(38);
    const refs = CLOSING_VERSES.map((text) => {
      const m = /^"(.+)" — (.+)$/.exec(text);
      expect(m, text).not.toBeNull();
      const [, quote, ref] = m!;
      const found = lookUp(ref.replace(/^Psalm /, "Psalms ").replace("–", "-"));
      expect(found, ref).not.toBeNull();
      const verse = found!.verses.join(" ");
      expect(verse.includes(quote) || verse.includes(quote[0].toLowerCase() + quote.slice(1)) || verse.includes(quote[0].toUpperCase() + quote.slice(1)), text).toBe(true);
      return ref;
    });
    expect(new Set(refs).size).toBe(38);
    expect(CLOSING_VERSES).toContain('"With God all things are possible." — Matthew 19:26');
  });
});
