// A Bible search as the panels run it (the Bible tab and the voice hub's drawer): the answer of the
// newest query only, "searching" while it runs, the first result highlighted; an empty query, or a
// search that is off, shows nothing. The drawer waits a moment after the last keystroke.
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
  const { enabled = true, delay, clearOnFailure = false, tag } = options;

  useEffect(() => {
    const my = ++request.current;
    if (!query.trim() || !enabled) {
      setResults([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    const ask = () =>
      run(query).then(
        (r) => {
          if (my !== request.current) return;
          setResults(r);
          setHighlighted(0);
          setSearching(false);
        },
        (e) => {
          if (my !== request.current) return;
          console.error(tag, "Search failed:", e);
          if (clearOnFailure) setResults([]);
          setSearching(false);
        },
      );
    if (!delay) {
      void ask();
      return;
    }
    const t = delay.clock.setTimeout(() => void ask(), delay.ms);
    return () => delay.clock.clearTimeout(t);
  }, [query, enabled, ...keys]); // eslint-disable-line react-hooks/exhaustive-deps

  return { results, setResults, searching, highlighted, setHighlighted };
}
