// The verse count of every chapter of the 66 books, keyed by canonical book name. The JSON beside
// this file is written from the shipped King James text by scripts/make-kjv-json.py.
import counts from "./bookVerseCounts.json";

export const BOOK_VERSE_COUNTS: Readonly<Record<string, readonly number[]>> = Object.freeze(
  Object.fromEntries(Object.entries(counts as Record<string, number[]>).map(([book, list]) => [book, Object.freeze([...list])])),
);
