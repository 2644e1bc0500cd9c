import { describe, expect, it } from "vitest";
import { isValidElement, type ReactElement } from "react";
import { highlightMatches, highlightPieces, highlightTerms, suggestReferences } from "./suggestions";

const texts = (q: string) => suggestReferences(q).map((s) => s.text);

describe("suggestReferences", () => {
  it.each<[string, string[]]>([
    ["jn 3", ["John 3", "John 3:1", "John 3:2", "John 3:3", "John 3:4", "John 3:5"]],
    ["jn 3:1", ["John 3:1", ...Array.from({ length: 10 }, (_, i) => `John 3:1${i}`)]],
    ["jn 3:16", ["John 3:16"]],
    ["1 jo 4:8", ["1 John 4:8", ...Array.from({ length: 10 }, (_, i) => `1 John 4:8${i}`)]],
    ["ps", ["Psalms", "Psalms 1", "Psalms 2", "Psalms 3", "Psalms 4", "Psalms 5"]],
    ["obadiah", ["Obadiah", "Obadiah 1"]],
    ["obadiah 2", []],
    ["ps 151", []],
    ["jn 0", []],
    ["xyz", []],
    ["4", []],
    ["", []],
    ["song of solomon 2:1", ["Song of Solomon 2:1", ...Array.from({ length: 10 }, (_, i) => `Song of Solomon 2:1${i}`)]],
    ["1 cor 13:4-7", ["1 Corinthians 13:4-7"]],
  ])("%s", (query, expected) => {
    expect(texts(query)).toEqual(expected);
  });

  it("offers the eight numbered books for a bare 1, with types and numbers", () => {
    const list = suggestReferences("1");
    expect(list.map((s) => s.text)).toEqual([
      "1 Samuel", "1 Kings", "1 Chronicles", "1 Corinthians", "1 Thessalonians", "1 Timothy", "1 Peter", "1 John",
    ]);
    expect(list.every((s) => s.type === "book")).toBe(true);
    expect(suggestReferences("jn 3:16")[0]).toEqual({ text: "John 3:16", type: "verse", book: "John", chapter: 3, verse: 16 });
    expect(suggestReferences("jn 3")[0]).toEqual({ text: "John 3", type: "chapter", book: "John", chapter: 3 });
  });

  it("lists John, Jonah, Joshua, Joel and Job first for jo", () => {
    expect(texts("jo")).toEqual(["John", "Jonah", "Joshua", "Joel", "Job", "1 John", "2 John", "3 John"]);
    // With a chapter, only the books that have it, in the same order.
    expect(texts("jo 5")).toEqual(["John 5", "Joshua 5", "Job 5", "1 John 5"]);
    expect(texts("jo 3:16")).toEqual(["John 3:16", "Jonah 3:16", "Joshua 3:16", "Joel 3:16", "Job 3:16", "1 John 3:16"]);
  });

  it("gives at most ten suggestions when several books match", () => {
    // Twelve names start with j (with or without their number).
    expect(texts("j")).toEqual(["Joshua", "Judges", "Job", "Jeremiah", "Joel", "Jonah", "John", "James", "1 John", "2 John"]);
    expect(texts("j 1")).toHaveLength(10);
    expect(texts("j 1:2")[0]).toBe("Joshua 1:2");
  });

  it("falls back to the first book when no candidate has the chapter", () => {
    // "ma" starts Malachi, Matthew, Mark; none has 30 chapters.
    expect(texts("ma 30")).toEqual([]);
    expect(texts("ma 4")).toEqual(["Malachi 4", "Matthew 4", "Mark 4"]);
  });

  it("gives nothing in text mode", () => {
    expect(suggestReferences("jn 3", "text")).toEqual([]);
  });
});

describe("highlighting", () => {
  it("takes the query's words without edge punctuation, longest first", () => {
    expect(highlightTerms("  love, God's  love ")).toEqual(["God's", "love"]);
    expect(highlightTerms("«Ἀγάπη»")).toEqual(["Ἀγάπη"]);
    expect(highlightTerms("   ")).toEqual([]);
  });

  it("marks every case of a term and leaves punctuation plain", () => {
    expect(highlightPieces("Love is patient, love is kind.", "love,")).toEqual([
      { text: "Love", marked: true },
      { text: " is patient, ", marked: false },
      { text: "love", marked: true },
      { text: " is kind.", marked: false },
    ]);
    expect(highlightPieces("a (b) c", "(b)")).toEqual([
      { text: "a (", marked: false },
      { text: "b", marked: true },
      { text: ") c", marked: false },
    ]);
  });

  it("returns the text itself when nothing is to be marked", () => {
    expect(highlightMatches("For God so loved", "")).toBe("For God so loved");
    expect(highlightMatches("", "god")).toBe("");
    const node = highlightMatches("For God so loved", "god") as ReactElement<{ children: unknown[] }>;
    expect(isValidElement(node)).toBe(true);
  });
});
