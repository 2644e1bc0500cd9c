import { describe, expect, it } from "vitest";
import {
  ClickTracker,
  EMPTY_SELECTION,
  formatCount,
  formatElapsed,
  importProgressPercent,
  isLiveVerse,
  liveChapterOf,
  loadPins,
  missingBookCount,
  missingBooks,
  goLiveLabel,
  nextSelection,
  nextVerseSelection,
  parseContext,
  removeQuickVersion,
  selectionItem,
  verseViewState,
} from "./helpers";
import { compressVerseList } from "../verseFormat";
import { CANONICAL_BOOKS } from "../reference";

describe("panel helpers", () => {
  it.each([
    ["John|3", { book: "John", chapter: 3 }],
    ["Song of Solomon|2|4", { book: "Song of Solomon", chapter: 2 }],
    ["KJV:John:3:16", { book: "John", chapter: 3 }],
    ["NKJV_1 John_4_8", { book: "1 John", chapter: 4 }],
    ["bible:KJV:Genesis:1:16", { book: "Genesis", chapter: 1 }],
    ["composite:KJV:John:3:16,17", { book: "John", chapter: 3 }],
    ["Psalm:23:1", { book: "Psalm", chapter: 23 }],
    ["John", null],
    ["song-1", null],
    ["", null],
  ])("the live item %j is in the chapter %j", (item, chapter) => expect(liveChapterOf(item)).toEqual(chapter));

  it("a verse is live by its id, or by its number in the live item's chapter only", () => {
    const gen16 = { id: "KJV:Genesis:1:16", book: "Genesis", chapter: 1, verse: 16 };
    const john16 = { id: "KJV:John:3:16", book: "John", chapter: 3, verse: 16 };
    const live = { item: "KJV:John:3:16", slide: 16 };
    expect([isLiveVerse(gen16, live), isLiveVerse(john16, live)]).toEqual([false, true]);
    // The same passage in the version shown here, and a chapter that went live at its verse.
    expect(isLiveVerse({ ...john16, id: "NKJV:John:3:16" }, live)).toBe(true);
    expect(isLiveVerse(john16, { item: "John|3", slide: 16 })).toBe(true);
    expect(isLiveVerse(gen16, { item: "John|3", slide: 16 })).toBe(false);
  });

  it.each([
    [{ current: 1, total: 36 }, 0],
    [{ current: 36, total: 36 }, 97],
    [{ current: 99, total: 36 }, 100],
    [{ current: 5, total: 0 }, 0],
    [{ stage: "indexing", current: 0, total: 0 }, 100],
  ])("import percent of %o is %d", (p, pct) => expect(importProgressPercent(p)).toBe(pct));

  it("formats counts, elapsed times and book gaps", () => {
    expect([31102, 0, -3, NaN, 12.9].map(formatCount)).toEqual(["31,102", "0", "0", "0", "12"]);
    expect([0, NaN, 1499, 59_600, 61_000, 125_400].map(formatElapsed)).toEqual(["0s", "0s", "1s", "1m 0s", "1m 1s", "2m 5s"]);
    expect([0, -1, 66, 70, 60].map((bookCount) => missingBookCount({ bookCount }))).toEqual([0, 0, 0, 0, 6]);
    expect(missingBooks(CANONICAL_BOOKS.slice(0, 60))).toEqual(CANONICAL_BOOKS.slice(60));
    expect(missingBooks([])).toEqual([]);
  });

  it("verse view state and contexts", () => {
    expect([verseViewState(false, true, 3), verseViewState(true, true, 3), verseViewState(true, true, 0), verseViewState(true, false, 0)]).toEqual(
      ["no-context", "ready", "loading", "missing"],
    );
    expect(parseContext("Song of Solomon|2")).toEqual({ book: "Song of Solomon", chapter: 2 });
    expect(parseContext("John")).toBeNull();
    expect(parseContext("John|x")).toBeNull();
  });

  it("tells a double-click within 300 ms on the same item", () => {
    let t = 0;
    const c = new ClickTracker(() => t);
    expect(c.click("John|3")).toBe(false);
    t = 300;
    expect(c.click("John|3")).toBe(true);
    t = 400;
    expect(c.click("John|3")).toBe(false);
    t = 701;
    expect(c.click("John|3")).toBe(false); // 301 ms after the last one
    t = 750;
    expect(c.click("John|4")).toBe(false); // another item
    t = 760;
    expect(c.click("John|3")).toBe(false);
  });

  it("Shift and Ctrl clicks build the selection and the composite id", () => {
    let s = nextSelection(EMPTY_SELECTION, 3, {});
    s = nextSelection(s, 6, { shift: true });
    expect(s).toEqual({ verses: [3, 4, 5, 6], anchor: 3 });
    expect(compressVerseList(s.verses)).toBe("3-6");
    s = nextSelection(s, 1, { shift: true });
    expect(s.verses).toEqual([1, 2, 3]);
    s = nextSelection(s, 9, { toggle: true });
    s = nextSelection(s, 2, { toggle: true });
    expect(s).toEqual({ verses: [1, 3, 9], anchor: 2 });
    expect(selectionItem(s, "KJV", "John", 3, "KJV:John:3:2", 2)).toEqual({ id: "composite:KJV:John:3:1,3,9", verse: 0 });
    expect(nextSelection(s, 5, {})).toEqual({ verses: [5], anchor: 5 });
    expect(selectionItem({ verses: [5], anchor: 5 }, "KJV", "John", 3, "KJV:John:3:5", 5)).toEqual({ id: "KJV:John:3:5", verse: 5 });
    expect(nextSelection(EMPTY_SELECTION, 4, { shift: true })).toEqual({ verses: [4], anchor: 4 });
  });

  it("pins fall back to the defaults on bad storage", () => {
    const st = (v: string | null) => ({ getItem: () => v });
    expect(loadPins(st(null))).toEqual(["NKJV", "KJV", "NASB", "NLT", "NIV", "MSG"]);
    expect(loadPins(st("{bad"))).toHaveLength(6);
    expect(loadPins(st('["ASV"]'))).toEqual(["ASV"]);
  });
});

const TEN = Array.from({ length: 10 }, (_, i) => i + 1);

describe("the multi-selection of verse cards", () => {
  it.each([
    ["a plain click selects the verse alone", [3, 4], 7, false, false, 4, TEN, [7]],
    ["Shift from 3 to 7 in 1–10", [3], 7, false, true, 3, TEN, [3, 4, 5, 6, 7]],
    ["Shift upwards", [7], 3, false, true, 7, TEN, [3, 4, 5, 6, 7]],
    ["Shift stays within the available verses", [3], 7, false, true, 3, [1, 2, 3, 5, 7, 8], [3, 5, 7]],
    ["Shift without a last click is a plain click", [], 7, false, true, null, TEN, [7]],
    ["Ctrl on 5 removes it", [3, 4, 5, 6, 7], 5, true, false, 7, TEN, [3, 4, 6, 7]],
    ["Ctrl adds, sorted", [7, 3], 5, true, false, 7, TEN, [3, 5, 7]],
    ["Ctrl and Shift unite", [1], 5, true, true, 3, TEN, [1, 3, 4, 5]],
  ] as const)("%s", (_, selection, clicked, ctrl, shift, last, available, expected) => {
    expect(nextVerseSelection(selection, clicked, ctrl, shift, last, available)).toEqual(expected);
  });
  it("the go-live button writes the selection as ranges", () => {
    expect(goLiveLabel([3, 4, 6, 7])).toBe("⚡ Go Live (3-4, 6-7)");
  });
});

describe("a quick translation row", () => {
  it("deleting the selected chip picks the next, else KJV for NKJV, else NKJV", () => {
    expect(removeQuickVersion(["NKJV"], "NKJV", "NKJV")).toEqual({ list: [], switchTo: "KJV" });
    expect(removeQuickVersion(["KJV"], "KJV", "KJV")).toEqual({ list: [], switchTo: "NKJV" });
    expect(removeQuickVersion(["ESV", "KJV"], "ESV", "ESV")).toEqual({ list: ["KJV"], switchTo: "KJV" });
    expect(removeQuickVersion(["ESV", "KJV"], "ESV", "KJV")).toEqual({ list: ["KJV"], switchTo: null });
  });
});
