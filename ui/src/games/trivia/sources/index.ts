// The trivia bank's sources: hand-written questions per category, the curated lists the
// generator turns into questions, the book groups of the hints, the people the text calls by
// more than one name and the category totals.
import aliases from "./aliases.json";
import books from "./books.json";
import begat from "./begat.json";
import handNt from "./hand-nt.json";
import handOt from "./hand-ot.json";
import handPeople from "./hand-people.json";
import names from "./names.json";
import quotes from "./quotes.json";
import verses from "./verses.json";
import type { HandQuestion, TriviaSources } from "../types";

export const TRIVIA_SOURCES: TriviaSources = {
  hand: { ot: handOt as HandQuestion[], nt: handNt as HandQuestion[], people: handPeople as HandQuestion[] },
  whichBook: verses.whichBook,
  complete: verses.complete,
  missing: verses.missing,
  names,
  quotes,
  begat,
  bookGroups: books.bookGroups,
  aliases,
  totals: books.totals,
};
