// What bench/voice_parse measures: the local parser, the bare book-name scan, and the plain
// one-alternative-per-spelling pattern the shared-prefix one replaced.
import { MISHEARD_BOOK_NAMES, buildMisheardPattern } from "../../bible/books";
import { BOOK_SPELLINGS } from "../../bible/bookNames";

export { AICommandParser } from "./referenceParser";
export { findBookName } from "../../bible/bookNames";

export const FLAT_BOOK_PATTERN = new RegExp(
  `\\b(?:${buildMisheardPattern([...BOOK_SPELLINGS, ...MISHEARD_BOOK_NAMES.map(([heard]) => heard)])})\\b`,
  "i",
);
