import { describe, expect, it } from "vitest";
import {
  BOOK_ABBREVIATIONS,
  bookNameCandidates,
  normalizeBookName,
  parseReferenceQuery,
  referenceBookCandidates,
} from "./reference";
import { BUILT_IN_VERSIONS, FULL_NAMES, resolveVersionAlias, splitVersionFromQuery } from "./versions";
import {
  compositeReference,
  compressVerseList,
  displayReference,
  findVerseForNumber,
  parseVerseList,
  verseNumberLabel,
} from "./verseFormat";

describe("normalizeBookName", () => {
  it.each([
    ["jn", "John"],
    ["Ps", "Psalms"],
    ["psalm", "Psalms"],
    ["song of songs", "Song of Solomon"],
    ["SONG OF SOLOMON", "Song of Solomon"],
    ["1 jn", "1 John"],
    ["First Corinthians", "1 Corinthians"],
    ["2nd Kings", "2 Kings"],
    ["Sekond Peter", "2 Peter"],
    ["III John", "3 John"],
    ["II Timothy", "2 Timothy"],
    ["IJohn", "IJohn"],
    ["IV Maccabees", "4 Maccabees"],
    ["Isaia", "Isaia"],
    ["Ioan", "Ioan"],
    ["Iov", "Iov"],
    ["Iuda", "Iuda"],
    ["Revelation of John", "Revelation of John"],
    ["Esther (Greek)", "Esther (Greek)"],
    ["genesis", "Genesis"],
    ["Isaiah", "Isaiah"],
    ["isa", "Isaiah"],
    ["thesalonians", "1 Thessalonians"],
    ["revelations", "Revelation"],
    ["unknown book", "Unknown book"],
    ["", ""],
  ])("%s → %s", (name, expected) => {
    expect(normalizeBookName(name)).toBe(expected);
  });

  it("leaves the ordinal and loose spellings out of its own table", () => {
    for (const key of ["1stsam", "3rdjn", "axe", "habacook", "actsoftheapostles"]) expect(key in BOOK_ABBREVIATIONS).toBe(false);
    // They still resolve through the full alias table.
    expect(normalizeBookName("Acts of the Apostles")).toBe("Acts");
    expect(normalizeBookName("1st sam")).toBe("1 Samuel");
  });

  it("lists name candidates with singular and plural alternates", () => {
    expect(bookNameCandidates("1 kings")).toEqual(["1 Kings", "1 King", "1 kings"]);
    expect(bookNameCandidates("Psalm")).toEqual(["Psalms", "Psalm"]);
    expect(bookNameCandidates("John")).toEqual(["John"]);
  });
});

describe("parseReferenceQuery", () => {
  it.each<[string, unknown]>([
    ["jn 3:16", { kind: "chapter", book: "jn", chapter: 3, verse: 16 }],
    ["1 jo 4:8", { kind: "chapter", book: "1 jo", chapter: 4, verse: 8 }],
    ["ps 23", { kind: "chapter", book: "ps", chapter: 23 }],
    ["song of songs 2:1", { kind: "chapter", book: "song of songs", chapter: 2, verse: 1 }],
    ["john 3 16", { kind: "chapter", book: "john", chapter: 3, verse: 16 }],
    ["rom 8;28", { kind: "chapter", book: "rom", chapter: 8, verse: 28 }],
    ["john 3:16-18", { kind: "verses", book: "john", chapter: 3, verses: [16, 17, 18] }],
    ["john 3:16 \u2013 18", { kind: "verses", book: "john", chapter: 3, verses: [16, 17, 18] }],
    ["1 cor 13:4, 7, 13", { kind: "verses", book: "1 cor", chapter: 13, verses: [4, 7, 13] }],
    ["john 1:2-3", { kind: "verses", book: "john", chapter: 1, verses: [2, 3] }],
    ["john 1 2 3", { kind: "verses", book: "john", chapter: 1, verses: [2, 3] }],
    ["genesis", { kind: "book", book: "genesis" }],
  ])("%s", (query, first) => {
    expect(parseReferenceQuery(query)[0]).toEqual(first);
  });

  it("reads nothing from text that is no reference shape", () => {
    expect(parseReferenceQuery("love is patient, 4")).toEqual([]);
    expect(parseReferenceQuery("3:16")).toEqual([]);
    expect(parseReferenceQuery("")).toEqual([]);
  });

  it("finds candidate books with jo ordered John first", () => {
    expect(referenceBookCandidates("jn")).toEqual(["John"]);
    expect(referenceBookCandidates("john")).toEqual(["John", "1 John", "2 John", "3 John"]);
    expect(referenceBookCandidates("1 jo")).toEqual(["1 John"]);
    expect(referenceBookCandidates("jo")).toEqual(["John", "Jonah", "Joshua", "Joel", "Job", "1 John", "2 John", "3 John"]);
    expect(referenceBookCandidates("song of songs")).toEqual(["Song of Solomon"]);
    expect(referenceBookCandidates("love")).toEqual([]);
  });
});

describe("versions in a query", () => {
  it("has 36 built-in versions with ISV and PCM after MSG", () => {
    expect(BUILT_IN_VERSIONS).toHaveLength(36);
    expect(BUILT_IN_VERSIONS.slice(7, 12).map((v) => v.id)).toEqual(["KJV", "MSG", "ISV", "PCM", "ABC"]);
    expect(BUILT_IN_VERSIONS.find((v) => v.id === "NIV-UK")?.url).toBe("bibles/NIV_UK.json");
    expect(FULL_NAMES.KJV).toBe("King James Version (KJV)");
  });

  it.each([
    ["King James", "KJV"],
    [" the message ", "MSG"],
    ["niv-uk", "NIV-UK"],
    ["douay", "DOUAY"],
    ["john", undefined],
    ["", undefined],
  ])("resolveVersionAlias(%s)", (text, id) => {
    expect(resolveVersionAlias(text)).toBe(id);
  });

  it.each<[string, [string, string, boolean]]>([
    ["john 3:16 niv", ["john 3:16", "NIV", false]],
    ["john 3:16 in niv", ["john 3:16", "NIV", false]],
    ["john 3:16 (kjv)", ["john 3:16", "KJV", false]],
    ["john 3:16 in (esv)", ["john 3:16", "ESV", false]],
    ["John 3:16(KJV)", ["John 3:16", "KJV", false]],
    ["niv john 3:16", ["john 3:16", "NIV", false]],
    ["niv", ["", "NIV", true]],
    ["new king james version", ["", "NKJV", true]],
    ["ps 23", ["ps 23", "NKJV", false]],
    ["love your neighbour", ["love your neighbour", "NKJV", false]],
    ["   ", ["", "NKJV", false]],
  ])("splitVersionFromQuery(%s)", (query, [cleanQuery, targetVersion, isBareVersion]) => {
    expect(splitVersionFromQuery(query, "NKJV")).toEqual({ cleanQuery, targetVersion, isBareVersion });
  });
});

describe("verse formatting", () => {
  it.each<[string, number[]]>([
    ["3-1", []],
    ["5-200", Array.from({ length: 51 }, (_, i) => 5 + i)],
    ["1, 3-4, 3", [1, 3, 4]],
    ["16 \u2014 18", [16, 17, 18]],
    ["2 x 7b", [2, 7]],
    ["0, 1-", []],
  ])("parseVerseList(%s)", (text, expected) => {
    expect(parseVerseList(text)).toEqual(expected);
  });

  it("compresses verse lists and forms references", () => {
    expect(compressVerseList([1, 2, 3, 5])).toBe("1-3, 5");
    expect(compressVerseList([7])).toBe("7");
    expect(compressVerseList([])).toBe("");
    expect(compositeReference("John", 3, [16, 17, 18, 20], "KJV")).toBe("John 3:16-18, 20 (KJV)");
    expect(verseNumberLabel({ verse: 16, verseEnd: 17 })).toBe("16-17");
    expect(verseNumberLabel({ verse: 16, verseEnd: 16 })).toBe("16");
  });

  it("finds a wanted verse inside a merged one, and none past the chapter", () => {
    const verses = [{ verse: 15 }, { verse: 16, verseEnd: 17 }, { verse: 18 }];
    expect(findVerseForNumber(verses, 17)).toBe(verses[1]);
    expect(findVerseForNumber(verses, 18)).toBe(verses[2]);
    expect(findVerseForNumber(verses, 19)).toBeUndefined();
    expect(findVerseForNumber(verses, 0)).toBeUndefined();
    expect(findVerseForNumber([], 1)).toBeUndefined();
  });

  it("shows references for any verse-like item", () => {
    expect(displayReference(null)).toBe("");
    expect(displayReference({ reference: "Psalm 23 (KJV)" })).toBe("Psalm 23 (KJV)");
    expect(displayReference({ book: "John", chapter: 3, verse: 16, verseEnd: 17, version: "NIV" })).toBe("John 3:16-17 (NIV)");
    expect(displayReference({ bookName: "Romans", chapterNumber: 8, verseNumber: 28 })).toBe("Romans 8:28 (KJV)");
    expect(displayReference({ book: "Apostles' Creed", version: "Confession" })).toBe("Apostles' Creed");
    expect(displayReference({ book: "John", chapter: 3, verse: 16, translation: "KJV", verses: [{ verse: 16 }, { verse: 17 }] })).toBe(
      "John 3:16-17 (KJV)",
    );
  });
});
