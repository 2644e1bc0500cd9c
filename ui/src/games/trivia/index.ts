export * from "./types";
export { loadTriviaBank, triviaIndexes, type TriviaBank } from "./bank";
export { CLOSING_VERSES } from "./closingVerses";
