import { describe, expect, it } from "vitest";
import {
  BIBLE_BOOKS,
  BOOK_ALIASES,
  MISHEARD_BOOK_NAMES,
  MISHEARD_NAMES_PATTERN,
  WRITTEN_BOOK_FORMS,
  aliasKey,
  buildMisheardPattern,
  escapeRegExp,
} from "./books";

describe("book table", () => {
  it("holds the 66 books in canonical order with their chapter counts", () => {
    expect(BIBLE_BOOKS).toHaveLength(66);
    expect(BIBLE_BOOKS[0]).toEqual({ name: "Genesis", chapters: 50 });
    expect(BIBLE_BOOKS[65]).toEqual({ name: "Revelation", chapters: 22 });
    // 1,189 chapters in all; spot checks of the counts that are easy to get wrong.
    expect(BIBLE_BOOKS.reduce((n, b) => n + b.chapters, 0)).toBe(1189);
    const count = (name: string) => BIBLE_BOOKS.find((b) => b.name === name)?.chapters;
    expect([count("Psalms"), count("Song of Solomon"), count("Obadiah"), count("3 John"), count("Acts")]).toEqual([150, 8, 1, 1, 28]);
    expect(new Set(BIBLE_BOOKS.map((b) => b.name)).size).toBe(66);
  });

  it("has 239 written forms, 131 misheard names, and adds 125 keys from the misheard ones", () => {
    const written = WRITTEN_BOOK_FORMS.flatMap(([, forms]) => forms);
    expect(written).toHaveLength(239);
    expect(new Set(written.map(aliasKey)).size).toBe(239);
    expect(MISHEARD_BOOK_NAMES).toHaveLength(131);
    expect(Object.keys(BOOK_ALIASES)).toHaveLength(239 + 125);
    for (const [book] of WRITTEN_BOOK_FORMS) expect(BIBLE_BOOKS.some((b) => b.name === book)).toBe(true);
    for (const [, book] of MISHEARD_BOOK_NAMES) expect(BIBLE_BOOKS.some((b) => b.name === book)).toBe(true);
  });

  it.each([
    ["jn", "John"],
    ["1jn", "1 John"],
    ["songofsongs", "Song of Solomon"],
    ["thesalonians", "1 Thessalonians"],
    ["habacup", "Habakkuk"],
    ["hagai", "Haggai"],
    ["salms", "Psalms"],
    ["georges", "Judges"],
    ["sekondpeter", "2 Peter"],
    ["firstjohn", "1 John"],
    ["thirdjohn", "3 John"],
    ["dueto runtome".replace(" ", ""), "Deuteronomy"],
  ])("alias %s gives %s", (key, book) => {
    expect(BOOK_ALIASES[aliasKey(key)]).toBe(book);
  });

  it("forms alias keys and escapes pattern characters", () => {
    expect(aliasKey("George's 1st!")).toBe("georges1st");
    expect(escapeRegExp("a.b*(c)|[d]\\")).toBe("a\\.b\\*\\(c\\)\\|\\[d\\]\\\\");
    expect(buildMisheardPattern([])).toBe("(?!)");
    expect(new RegExp(buildMisheardPattern([])).test("anything")).toBe(false);
  });

  it("matches misheard phrases, preferring the longest", () => {
    const re = new RegExp(MISHEARD_NAMES_PATTERN, "i");
    expect(re.exec("turn to sekond   peter chapter 3")?.[0]).toBe("sekond   peter");
    expect(re.exec("read from hab a cook")?.[0]).toBe("hab a cook");
    expect(re.exec("open ecclesiastic ees now")?.[0]).toBe("ecclesiastic ees");
    expect(re.test("george's")).toBe(true);
    expect(re.test("the gospel of mark")).toBe(false);
  });
});
