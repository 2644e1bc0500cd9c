// A Bible search as the panels run it (the Bible tab and the voice hub's drawer): the answer of the
// newest query only, "searching" while it runs, the first result highlighted; an empty query, or a
// search that is off, shows nothing. The drawer waits a moment after the last keystroke.
//
// Each key of a query asks again. An answer equal to the one shown keeps the list as it is (the
// same array, so a memoised list does not draw again). And while a list shows, "searching" is set
// only when the search is still running at the next frame: an answer that comes before the page is
// next painted replaces the list directly, instead of the list being taken down for a
// "Searching..." no frame would show and built again.
import { useEffect, useRef, useState } from "react";
import type { Clock } from "../../core/clock";

export interface VerseSearchOptions {
  /** The search runs at all (the Bible tab only on the Bible). */
  enabled?: boolean;
  /** Waits this long after the last change before asking. */
  delay?: { ms: number; clock: Clock };
  /** A failed search empties the list (else the last answer stays). */
  clearOnFailure?: boolean;
  /** Where failures are logged. */
  tag: string;
}

/** Searches `query` with `run` whenever it or one of `keys` changes. */
export function useVerseSearch<R>(run: (query: string) => Promise<R[]>, query: string, keys: readonly unknown[], options: VerseSearchOptions) {
  const [results, setResults] = useState<R[]>([]);
  const [searching, setSearching] = useState(false);
  const [highlighted, setHighlighted] = useState(0);
  const request = useRef(0);
  const shown = useRef(0);
  shown.current = results.length;
  const { enabled = true, delay, clearOnFailure = false, tag } = options;

  useEffect(() => {
    const my = ++request.current;
    if (!query.trim() || !enabled) {
      setResults((prev) => (prev.length === 0 ? prev : []));
      setSearching(false);
      return;
    }
    let frame: (() => void) | null = null;
    if (delay || shown.current === 0) setSearching(true);
    else frame = atNextFrame(() => my === request.current && setSearching(true));
    const settle = () => {
      frame?.();
      frame = null;
    };
    const ask = () =>
      run(query).then(
        (r) => {
          settle();
          if (my !== request.current) return;
          setResults((prev) => (sameResults(prev, r) ? prev : r));
          setHighlighted(0);
          setSearching(false);
        },
        (e) => {
          settle();
          if (my !== request.current) return;
          console.error(tag, "Search failed:", e);
          if (clearOnFailure) setResults([]);
          setSearching(false);
        },
      );
    if (!delay) {
      void ask();
      return settle;
    }
    const t = delay.clock.setTimeout(() => void ask(), delay.ms);
    return () => delay.clock.clearTimeout(t);
  }, [query, enabled, ...keys]); // eslint-disable-line react-hooks/exhaustive-deps

  return { results, setResults, searching, highlighted, setHighlighted };
}

/** Runs `f` before the next paint (or in 16 ms where the page has no frames); answers its cancel. */
function atNextFrame(f: () => void): () => void {
  if (typeof requestAnimationFrame === "function") {
    const id = requestAnimationFrame(f);
    return () => cancelAnimationFrame(id);
  }
  const t = setTimeout(f, 16);
  return () => clearTimeout(t);
}

/** Two answers with the same results, in the same order. */
function sameResults<R>(a: readonly R[], b: readonly R[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  return a.every((x, i) => x === b[i] || JSON.stringify(x) === JSON.stringify(b[i]));
}
