import verses from "./closing-verses.json";

/** The verses a trivia game closes with, each a quotation in double quotes, " — " and its reference, with King James wording. */
export const CLOSING_VERSES: readonly string[] = verses;
