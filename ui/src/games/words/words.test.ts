import { describe, expect, it } from "vitest";
import { WORD_BANDS, WORD_CATEGORIES, WORD_LISTS, wordList } from "./words";

describe("guess-the-word lists", () => {
  it("has the twelve lists with their counts, 303 words in all", () => {
    const counts = WORD_CATEGORIES.map((c) => WORD_BANDS.map((b) => wordList(c, b).length));
    expect(counts).toEqual([[25, 25, 26], [25, 26, 25], [25, 25, 26], [25, 25, 25]]);
    expect(counts.flat().reduce((a, b) => a + b, 0)).toBe(303);
    expect(Object.keys(WORD_LISTS).sort()).toEqual([...WORD_CATEGORIES].sort());
  });

  it("keeps every word to its band's length, letters and its own list", () => {
    const lengths = { 3: [3, 4], 6: [5, 6], 8: [4, 10] } as const;
    for (const c of WORD_CATEGORIES) {
      // A word stands in one band of its category only.
      const inCategory = WORD_BANDS.flatMap((b) => wordList(c, b).map((w) => w.word));
      expect(inCategory.filter((w, i) => inCategory.indexOf(w) !== i), c).toEqual([]);
      for (const b of WORD_BANDS) {
        const list = wordList(c, b);
        for (const item of list) {
          const [lo, hi] = lengths[b];
          expect(item.word, `${c} ${b}`).toMatch(/^[a-z-]+$/);
          expect(item.word.length, item.word).toBeGreaterThanOrEqual(lo);
          expect(item.word.length, item.word).toBeLessThanOrEqual(hi);
          expect(item.category).toBe(c);
        }
      }
    }
    expect(wordList("toys", 6).some((w) => w.word === "yo-yo")).toBe(true);
  });

  it("gives every word an emoji and a one-sentence clue without the word", () => {
    for (const c of WORD_CATEGORIES) {
      for (const b of WORD_BANDS) {
        for (const item of wordList(c, b)) {
          expect(item.emoji, item.word).toMatch(/\p{Extended_Pictographic}/u);
          expect(item.clue, item.word).toMatch(/^[A-Z][^.!?]*[.!?]$/);
          expect(item.clue.toLowerCase(), item.word).not.toContain(item.word);
        }
      }
    }
  });
});
