import { describe, expect, test } from "vitest";
import { CANONICAL_BOOKS } from "../../bible/reference";
import { MemoryLogger } from "../../live/test/services";
import { BOOK_SPELLINGS } from "../../bible/bookNames";
import {
  AICommandParser,
  CONTEXT_TTL_MS,
  buildVerseList,
  buildVerseRange,
  convertNumberWords,
  getWrappedNavContext,
} from "./referenceParser";
import type { ParserContext } from "../types";

function parser(start = 1_000_000) {
  const clock = { t: start };
  const logger = new MemoryLogger();
  const p = new AICommandParser({ logger, now: () => clock.t });
  return { p, clock, logger, advance: (ms: number) => (clock.t += ms) };
}

const pick = (d: ReturnType<AICommandParser["fastLocalParse"]>) =>
  d && {
    ...(d.book !== undefined && { book: d.book, chapter: d.chapter, verse: d.verse }),
    ...(d.verseEnd !== undefined && { verseEnd: d.verseEnd }),
    ...(d.verses !== undefined && { verses: d.verses }),
    ...(d.version !== undefined && { version: d.version }),
    ...(d.command !== undefined && { command: d.command }),
    ...(d.isNavigation && { isNavigation: true }),
    confidence: d.confidence,
  };

describe("fastLocalParse without a context", () => {
  test.each([
    ["John three sixteen", { book: "John", chapter: 3, verse: 16, confidence: 0.9 }],
    ["john three sixteen", null],
    ["Romans chapter eight verse twenty-eight", { book: "Romans", chapter: 8, verse: 28, confidence: 0.98 }],
    ["Romans 8 verses 28 to 40", { book: "Romans", chapter: 8, verse: 28, verseEnd: 35, verses: [28, 29, 30, 31, 32, 33, 34, 35], confidence: 0.98 }],
    ["second Peter one five", { book: "2 Peter", chapter: 1, verse: 5, confidence: 0.9 }],
    ["Sequin Peter chapter 1 verse 5", { book: "2 Peter", chapter: 1, verse: 5, confidence: 0.98 }],
    ["Peter 1 5", { book: "1 Peter", chapter: 1, verse: 5, confidence: 0.9 }],
    ["third John chapter one verse four", { book: "3 John", chapter: 1, verse: 4, confidence: 0.98 }],
    ["John 1 1", { book: "John", chapter: 1, verse: 1, confidence: 0.9 }],
    ["first John 4 8", { book: "1 John", chapter: 4, verse: 8, confidence: 0.9 }],
    ["chapter three of John verse sixteen", { book: "John", chapter: 3, verse: 16, confidence: 0.95 }],
    ["Psalm 119 176", { book: "Psalms", chapter: 119, verse: 176, confidence: 0.9 }],
    ["Psalm one hundred and nineteen verse one hundred and five", { book: "Psalms", chapter: 119, verse: 105, confidence: 0.98 }],
    ["Psalm 151 1", null],
    ["Psalm 23 180", null],
    ["1 Thess 5:17", { book: "1 Thessalonians", chapter: 5, verse: 17, confidence: 0.98 }],
    ["2nd Thess chapter 3 verse 10", { book: "2 Thessalonians", chapter: 3, verse: 10, confidence: 0.98 }],
    ["Ephesians 2 verses 8 and 9", { book: "Ephesians", chapter: 2, verse: 8, verseEnd: 9, verses: [8, 9], confidence: 0.98 }],
    ["Matthew 5 verses 3, 5 and 9", { book: "Matthew", chapter: 5, verse: 3, verseEnd: 9, verses: [3, 5, 9], confidence: 0.98 }],
    ["Isaiah 40 28 to 31", { book: "Isaiah", chapter: 40, verse: 28, verseEnd: 31, verses: [28, 29, 30, 31], confidence: 0.9 }],
    ["the book of Jude verse 24", { book: "Jude", chapter: 1, verse: 24, confidence: 0.95 }],
    ["habacup two verse three", { book: "Habakkuk", chapter: 2, verse: 3, confidence: 0.98 }],
    ["John 3 16 in the NIV", { book: "John", chapter: 3, verse: 16, version: "NIV", confidence: 0.9 }],
    ["verse 16", null],
    ["next verse", null],
    ["let us take our confession", { command: "confession", confidence: 0.98 }],
    ["okay   clear  screen now", { command: "clear", confidence: 0.98 }],
    ["toggle blackout", { command: "blackout", confidence: 0.98 }],
    ["switch to King James version", { version: "KJV", confidence: 0.9 }],
    ["read it in the message", { version: "MSG", confidence: 0.9 }],
    ["KJV", { version: "KJV", confidence: 0.9 }],
    ["God is good all the time", null],
  ])("%s", (text, expected) => {
    expect(pick(parser().p.fastLocalParse(text))).toEqual(expected);
  });

  test("a version phrase that holds a book word leaves the book to the words after it", () => {
    // "james" inside "king james version" names the version; the reference is John's.
    expect(pick(parser().p.fastLocalParse("In the King James version John 3 16"))).toEqual({
      book: "John", chapter: 3, verse: 16, version: "KJV", confidence: 0.9,
    });
  });

  test("every spelling of the book pattern reaches a canonical book", () => {
    for (const spelling of BOOK_SPELLINGS) {
      const got = parser().p.fastLocalParse(`${spelling} chapter 1 verse 1`);
      expect(CANONICAL_BOOKS, spelling).toContain(got?.book);
    }
  });
});

describe("spoken citations", () => {
  // Each row is what a preacher says, one utterance after another, and what each one gives.
  test.each([
    [["Psalm 23, the first verse."], [{ book: "Psalms", chapter: 23, verse: 1, confidence: 0.95 }]],
    [["In John chapter 3, at verse 16"], [{ book: "John", chapter: 3, verse: 16, confidence: 0.95 }]],
    [["Romans 8, and the twenty-eighth verse"], [{ book: "Romans", chapter: 8, verse: 28, confidence: 0.95 }]],
    [["Psalm 23", "verse 4"], [null, { book: "Psalms", chapter: 23, verse: 4, confidence: 0.95 }]],
    [["Turn to Psalm 91", "verse four"], [null, { book: "Psalms", chapter: 91, verse: 4, confidence: 0.95 }]],
    // Genesis has no 51st chapter: the number is not kept as one.
    [["Genesis 51", "verse 2"], [null, null]],
    [["Jude 24"], [{ book: "Jude", chapter: 1, verse: 24, confidence: 0.9 }]],
    [["Philemon 6"], [{ book: "Philemon", chapter: 1, verse: 6, confidence: 0.9 }]],
    [["3 John 2"], [{ book: "3 John", chapter: 1, verse: 2, confidence: 0.9 }]],
    [["Second John twelve"], [{ book: "2 John", chapter: 1, verse: 12, confidence: 0.9 }]],
    [["Jude 24 and 25"], [{ book: "Jude", chapter: 1, verse: 24, verseEnd: 25, verses: [24, 25], confidence: 0.9 }]],
    [["Jude 1 24"], [{ book: "Jude", chapter: 1, verse: 24, confidence: 0.9 }]],
    [["Obadiah three to five"], [{ book: "Obadiah", chapter: 1, verse: 3, verseEnd: 5, verses: [3, 4, 5], confidence: 0.9 }]],
    [["Ephesians two eight and nine"], [{ book: "Ephesians", chapter: 2, verse: 8, verseEnd: 9, verses: [8, 9], confidence: 0.9 }]],
    [["John 3 16, 17 and 18"], [{ book: "John", chapter: 3, verse: 16, verseEnd: 18, verses: [16, 17, 18], confidence: 0.9 }]],
  ])("%j", (utterances, expected) => {
    const { p } = parser();
    expect(utterances.map((u) => pick(p.fastLocalParse(u)))).toEqual(expected);
  });
});

describe("numbers that are not references", () => {
  // What is said in a service besides Scripture: times, counts, pages, years, phone numbers and
  // book names in ordinary speech give nothing; the same numbers joined to a book still cite it.
  test.each([
    ["John, the second service starts at 10:30.", null],
    ["Thank you Mark, the meeting moves to 11:15.", null],
    ["John, we will break for lunch at 12:30.", null],
    ["Esther, can you come back at 4:15?", null],
    ["Genesis youth group meets at 7 15", null],
    ["Genesis youth group meets at seven fifteen", null],
    ["Mark, 11:15 a.m. in the hall", null],
    ["John 10:30 am", null],
    ["Jude, 10 o'clock tomorrow", null],
    ["Esther at 4 pm", null],
    ["we have 3 16-year-olds in the youth group", null],
    ["Mark has 3 16-year-olds this year", null],
    ["please turn to page 10", null],
    ["Luke, turn to page 10 in your bulletin", null],
    ["Mark, back in 2019 20 families joined us", null],
    ["call John on 555 1234", null],
    ["Mark 555 1234", null],
    ["Mark my words", null],
    ["Mark my words, the meeting moves to 11:15", null],
    ["Job well done everyone, see you at 6:30", null],
    // Chapters and verses the book does not have.
    ["Genesis 51 2", null],
    ["John 3:40", null],
    ["John chapter 30 verse 1", null],
    ["Jude 26", null],
    ["3 John 15", null],
    // The same numbers as a reference.
    ["John 10:30", { book: "John", chapter: 10, verse: 30, confidence: 0.98 }],
    ["Mark 11:15", { book: "Mark", chapter: 11, verse: 15, confidence: 0.98 }],
    ["Genesis 7 15", { book: "Genesis", chapter: 7, verse: 15, confidence: 0.9 }],
    ["Esther 4:14", { book: "Esther", chapter: 4, verse: 14, confidence: 0.98 }],
    ["John, 3:16", { book: "John", chapter: 3, verse: 16, confidence: 0.98 }],
    ["John chapter 12 verse 30", { book: "John", chapter: 12, verse: 30, confidence: 0.98 }],
    ["Turn with me to John, in chapter 3 verse 16", { book: "John", chapter: 3, verse: 16, confidence: 0.98 }],
    ["first Corinthians thirteen four", { book: "1 Corinthians", chapter: 13, verse: 4, confidence: 0.9 }],
    ["Genesis 50:26", { book: "Genesis", chapter: 50, verse: 26, confidence: 0.98 }],
    // A range ends at the chapter's last verse; a list loses the verses past it.
    ["John 3 verses 34 to 40", { book: "John", chapter: 3, verse: 34, verseEnd: 36, verses: [34, 35, 36], confidence: 0.98 }],
    ["Jude verses 24, 25 and 26", { book: "Jude", chapter: 1, verse: 24, verseEnd: 25, verses: [24, 25], confidence: 0.95 }],
  ])("%s", (text, expected) => {
    expect(pick(parser().p.fastLocalParse(text))).toEqual(expected);
  });

  test.each([
    [{ book: "John", chapter: 3, verse: 16 }, "the second service starts at 10:30", null],
    [{ book: "Mark", chapter: 4, verse: 3 }, "the meeting moves to 11:15", null],
    [{ book: "Mark", chapter: 4, verse: 3 }, "lunch is at 12 30 today", null],
    [{ book: "John", chapter: 3, verse: 16 }, "verse 40", null],
    [{ book: "John", chapter: 3, verse: 16 }, "chapter 30 verse 1", null],
    [{ book: "John", chapter: 3, verse: 16 }, "verses 34 to 40", { book: "John", chapter: 3, verse: 34, verseEnd: 36, verses: [34, 35, 36], confidence: 0.95 }],
    [{ book: "John", chapter: 3, verse: 16 }, "chapter 10 verse 30", { book: "John", chapter: 10, verse: 30, confidence: 0.95 }],
    [{ book: "John", chapter: 3, verse: 16 }, "10 verse 30", { book: "John", chapter: 10, verse: 30, confidence: 0.95 }],
  ])("in %j: %s", (ctx, text, expected) => {
    const { p } = parser();
    p.setContext(ctx);
    expect(pick(p.fastLocalParse(text))).toEqual(expected);
    // What is not a reference leaves the passage the sermon is on as it was.
    if (expected === null) expect(p.getContext()).toMatchObject(ctx);
  });
});

describe("fastLocalParse with a context", () => {
  const withContext = (ctx: ParserContext) => {
    const t = parser();
    t.p.setContext(ctx);
    return t;
  };

  test.each([
    [{ book: "John", chapter: 3 }, "verse 16", { book: "John", chapter: 3, verse: 16, confidence: 0.95 }],
    [{ book: "John", chapter: 3 }, "and now verses 16 to 18", { book: "John", chapter: 3, verse: 16, verseEnd: 18, verses: [16, 17, 18], confidence: 0.95 }],
    [{ book: "John", chapter: 3 }, "verses 16, 18 and 20", { book: "John", chapter: 3, verse: 16, verseEnd: 20, verses: [16, 18, 20], confidence: 0.95 }],
    [{ book: "John", chapter: 3 }, "go to the seventeenth verse", { book: "John", chapter: 3, verse: 17, confidence: 0.95 }],
    [{ book: "John", chapter: 3, version: "KJV" }, "verse 16 in the NIV", { book: "John", chapter: 3, verse: 16, version: "NIV", confidence: 0.95 }],
    [{ book: "John", chapter: 3, version: "KJV" }, "verse 17", { book: "John", chapter: 3, verse: 17, version: "KJV", confidence: 0.95 }],
    [{ book: "Romans" }, "chapter 8 verse 28", { book: "Romans", chapter: 8, verse: 28, confidence: 0.95 }],
    [{ book: "Psalms", chapter: 23, verse: 6 }, "next verse", { book: "Psalms", chapter: 24, verse: 1, confidence: 0.98, isNavigation: true }],
    [{ book: "Revelation", chapter: 22, verse: 21 }, "next verse", { book: "Revelation", chapter: 22, verse: 21, confidence: 0.98, isNavigation: true }],
    [{ book: "Genesis", chapter: 1, verse: 1 }, "previous verse", { book: "Genesis", chapter: 1, verse: 1, confidence: 0.98, isNavigation: true }],
    [{ book: "Exodus", chapter: 1, verse: 1 }, "previous verse", { book: "Genesis", chapter: 50, verse: 26, confidence: 0.98, isNavigation: true }],
    [{ book: "John", chapter: 3, verse: 16 }, "go on", { book: "John", chapter: 3, verse: 17, confidence: 0.98, isNavigation: true }],
    [{ book: "John", chapter: 3, verse: 16 }, "okay let's move back", { book: "John", chapter: 3, verse: 15, confidence: 0.98, isNavigation: true }],
    [{ book: "John", chapter: 3, verse: 16 }, "yeah continue", { book: "John", chapter: 3, verse: 17, confidence: 0.98, isNavigation: true }],
    [{ book: "John", chapter: 3, verse: 16 }, "we will go on to see what he did", null],
    [{ book: "John", chapter: 3, verse: 16 }, "the next verse in the NIV", { book: "John", chapter: 3, verse: 17, version: "NIV", confidence: 0.98, isNavigation: true }],
  ])("%j: %s", (ctx, text, expected) => {
    expect(pick(withContext(ctx).p.fastLocalParse(text))).toEqual(expected);
  });

  test("a reference becomes the context; a navigation sets exactly the new verse", () => {
    const { p } = withContext({ version: "KJV" });
    p.fastLocalParse("Romans 8 verses 28 to 30");
    expect(p.getContext()).toMatchObject({ book: "Romans", chapter: 8, verse: 28, verseEnd: 30, verses: [28, 29, 30], version: "KJV" });
    p.fastLocalParse("next verse");
    expect(p.getContext()).toEqual({ book: "Romans", chapter: 8, verse: 29 });
  });

  test("navigation in the same direction within 1200 ms is one step", () => {
    const { p, advance } = withContext({ book: "John", chapter: 3, verse: 16 });
    expect(p.fastLocalParse("next verse")?.verse).toBe(17);
    advance(500);
    expect(p.fastLocalParse("next verse")?.verse).toBe(17);
    advance(1500);
    expect(p.fastLocalParse("next verse")?.verse).toBe(18);
    // The other direction is never coalesced.
    advance(100);
    expect(p.fastLocalParse("previous verse")?.verse).toBe(17);
  });

  test("'turn to John chapter 3' returns nothing but sets John 3 for the next verse number", () => {
    const { p } = withContext({ book: "Romans", chapter: 8, verse: 28 });
    expect(p.fastLocalParse("turn to John chapter 3")).toBeNull();
    expect(p.getContext()).toMatchObject({ book: "John", chapter: 3 });
    expect(p.getContext().verse).toBeUndefined();
    expect(pick(p.fastLocalParse("verse 16"))).toEqual({ book: "John", chapter: 3, verse: 16, confidence: 0.95 });
  });

  test("a book named alone becomes the context's book", () => {
    const { p } = withContext({ book: "Romans", chapter: 8, verse: 28 });
    expect(p.fastLocalParse("let us open Galatians")).toBeNull();
    expect(p.getContext()).toMatchObject({ book: "Galatians" });
    expect(p.getContext().chapter).toBeUndefined();
    expect(pick(p.fastLocalParse("chapter 5 verse 22"))).toEqual({ book: "Galatians", chapter: 5, verse: 22, confidence: 0.95 });
  });

  test("a version switch inside a sermon keeps the passage the sermon is on", () => {
    const { p } = withContext({ book: "John", chapter: 3, verse: 16 });
    expect(pick(p.fastLocalParse("switch to King James version"))).toEqual({ version: "KJV", confidence: 0.9 });
    expect(p.getContext()).toMatchObject({ book: "John", chapter: 3, verse: 16 });
  });

  test("the context expires 45 minutes after its last change", () => {
    const { p, advance } = withContext({ book: "John", chapter: 3 });
    advance(CONTEXT_TTL_MS - 1);
    expect(p.getContextBook()).toBe("John");
    advance(2);
    expect(p.getContextBook()).toBe("");
    expect(p.fastLocalParse("verse 3")).toBeNull();
    expect(p.getContext()).toEqual({});
  });

  test("setContext stamps only a change; resetContext clears when forced or old", () => {
    const { p, logger, advance } = withContext({ book: "John", chapter: 3, verse: 16, version: "KJV" });
    const lines = logger.lines.length;
    p.setContext({ book: "John", chapter: 3, verse: 16, version: "KJV" });
    expect(logger.lines.length).toBe(lines);
    p.setContext({ verse: 17 });
    expect(logger.lines.at(-1)?.message).toBe("[AICommandParser] Context updated: John 3:17 (KJV)");
    p.resetContext();
    expect(p.getContextBook()).toBe("John");
    advance(CONTEXT_TTL_MS + 1);
    p.resetContext();
    expect(p.getContext().book).toBeUndefined();
    p.setContext({ book: "Acts" });
    p.resetContext(true);
    expect(p.getContextBook()).toBe("");
  });
});

describe("verse arithmetic", () => {
  test.each([
    ["Psalms", 23, 6, 1, { book: "Psalms", chapter: 24, verse: 1 }],
    ["Genesis", 1, 30, 1, { book: "Genesis", chapter: 1, verse: 31 }],
    ["Malachi", 4, 6, 1, { book: "Matthew", chapter: 1, verse: 1 }],
    ["Revelation", 22, 21, 1, { book: "Revelation", chapter: 22, verse: 21 }],
    ["Genesis", 1, 1, -1, { book: "Genesis", chapter: 1, verse: 1 }],
    ["Exodus", 1, 1, -1, { book: "Genesis", chapter: 50, verse: 26 }],
    ["Psalms", 120, 1, -1, { book: "Psalms", chapter: 119, verse: 176 }],
    ["Unknown", 3, 9, 1, { book: "Unknown", chapter: 3, verse: 10 }],
    ["John", 40, 2, 1, { book: "John", chapter: 40, verse: 3 }],
  ] as const)("%s %i:%i %i", (book, chapter, verse, delta, expected) => {
    expect(getWrappedNavContext(book, chapter, verse, delta)).toEqual(expected);
  });

  test("ranges and lists hold at most eight verses", () => {
    expect(buildVerseRange(5, 5)).toEqual({ verse: 5 });
    expect(buildVerseRange(16, 30)).toEqual({ verse: 16, verseEnd: 23, verses: [16, 17, 18, 19, 20, 21, 22, 23] });
    expect(buildVerseList([])).toEqual({ verse: 1 });
    expect(buildVerseList([0, 4, 4])).toEqual({ verse: 4 });
    expect(buildVerseList([9, 1, 3, 2, 5, 8, 7, 6, 4, 10])).toEqual({ verse: 1, verseEnd: 8, verses: [1, 2, 3, 4, 5, 6, 7, 8] });
  });

  test.each([
    ["3rd chapter", "3 chapter"],
    ["twenty-first verse", "21 verse"],
    ["forty two", "42"],
    ["seventy", "70"],
    ["one hundred and nineteen", "119"],
    ["hundred and three", "103"],
    ["two hundred", "200"],
    ["someone said one thing", "someone said 1 thing"],
    ["sekond", "2"],
  ])("%s → %s", (text, expected) => {
    expect(convertNumberWords(text)).toBe(expected);
  });
});
