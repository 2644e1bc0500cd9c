export type TriviaCategory = "ot" | "nt" | "people";

export const TRIVIA_CATEGORY_LABELS: Record<TriviaCategory, string> = {
  ot: "Old Testament",
  nt: "New Testament",
  people: "Bible Heroes",
};

/** One question of the bank, in the field order the bank stores. */
export interface TriviaQuestion {
  cat: TriviaCategory;
  label: string;
  q: string;
  opts: [string, string, string, string];
  ans: 0 | 1 | 2 | 3;
  /** At most 99 characters, never holding the right option's text. */
  hint: string;
  pts: number;
  /** Where the question's fact stands: "Book c", "Book c:v" or "Book c:v-w" with the shipped text's book names. */
  ref?: string;
}

/** The shipped King James text: book → chapter → verse → text, books in canonical order. */
export type KjvBooks = Record<string, Record<string, Record<string, string>>>;

/** A question written by hand: the right answer, three wrong ones and a hint. */
export interface HandQuestion {
  q: string;
  a: string;
  w: [string, string, string];
  hint: string;
  ref?: string;
}

/** A verse to quote, as "Book c:v"; a missing-word entry may name the word to hide after a space. */
export type VerseEntry = string;

/** A saying whose speaker is named in its verse or the three before; `quote` is part of the verse (the whole verse when absent). */
export interface QuoteEntry {
  ref: string;
  speaker: string;
  quote?: string;
}

/** Names the text gives one person, with a reference that names them all. */
export interface AliasEntry {
  names: string[];
  ref: string;
}

export interface BookGroup {
  /**
   * Reads after "It is one of " (or after "It is " for a group of one book): e.g. "the books of
   * the Law", "the story of the early church".
   */
  name: string;
  books: string[];
}

export interface TriviaSources {
  hand: Record<TriviaCategory, HandQuestion[]>;
  /** Verses for "which book is this verse from". */
  whichBook: VerseEntry[];
  /** Verses for "complete the verse". */
  complete: VerseEntry[];
  /** Verses for "fill in the missing word". */
  missing: VerseEntry[];
  /** People asked "which book tells the most about X". */
  names: string[];
  /** Sayings asked "who said …". */
  quotes: QuoteEntry[];
  /** Sons asked "who was the father of X", found in "F begat X" verses. */
  begat: string[];
  /** Every book in one group, for the hints. */
  bookGroups: BookGroup[];
  /** People the text calls by more than one name: never two of them among one question's options. */
  aliases: AliasEntry[];
  /** How many questions each category holds. */
  totals: Record<TriviaCategory, number>;
}
