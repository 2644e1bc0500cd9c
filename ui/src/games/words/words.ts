// The guess-the-word lists: category → age band → hand-written words with an emoji and a clue.
import data from "./words.json";

export type WordCategory = "animals" | "food" | "toys" | "nature";
/** An age band by its key: 3 for ages 3-4, 6 for 5-6, 8 for 7-9. */
export type WordBand = 3 | 6 | 8;

export interface WordItem {
  /** Lower case; letters a-z and "-". */
  word: string;
  emoji: string;
  /** One sentence that does not hold the word. */
  clue: string;
  category: WordCategory;
}

export const WORD_CATEGORIES: readonly WordCategory[] = ["animals", "food", "toys", "nature"];
export const WORD_BANDS: readonly WordBand[] = [3, 6, 8];

export const WORD_LISTS = data as unknown as Record<WordCategory, Record<WordBand, readonly WordItem[]>>;

/** The list for a category and band (empty for an unknown pair). */
export function wordList(category: WordCategory, band: WordBand): readonly WordItem[] {
  return WORD_LISTS[category]?.[band] ?? [];
}
