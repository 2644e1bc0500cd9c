// The trivia bank is generated when the pages are built and loaded on first use, as a chunk
// of its own; the console and the outputs load the same bank, so a question travels as its
// index into it.
import type { TriviaCategory, TriviaQuestion } from "./types";

export type TriviaBank = readonly TriviaQuestion[];

let loading: Promise<TriviaBank> | null = null;

/** The bank, loaded once; a failed load is tried again on the next call. */
export function loadTriviaBank(): Promise<TriviaBank> {
  loading ??= import("virtual:kivo-trivia-bank").then(
    (m) => m.default as TriviaBank,
    (e: unknown) => {
      loading = null;
      throw e;
    },
  );
  return loading;
}

/** Indexes of the bank's questions in a category ("all" for every question), in bank order. */
export function triviaIndexes(bank: TriviaBank, category: TriviaCategory | "all"): number[] {
  const out: number[] = [];
  bank.forEach((q, i) => {
    if (category === "all" || q.cat === category) out.push(i);
  });
  return out;
}
