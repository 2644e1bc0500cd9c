// The list of verses a Bible search found, shared by the Bible tab, the
// Bible view and the voice hub's drawer: the count, a note when the list
// stopped at its cap, and one row per verse with its reference and the
// query's words marked (the drawer adds its own buttons to each row).
import type { ReactNode } from "react";
import { MAX_RESULTS, type SearchResult } from "../bibleService";
import { highlightMatches } from "../suggestions";
import { verseReference } from "../verseFormat";

export interface VerseResultListProps {
  results: SearchResult[];
  query: string;
  highlighted: number;
  selectedId?: string | null;
  /** What the row shows beside its reference: the "Go Live" hint or the verse's version. */
  tag: "go-live" | "version";
  /** Scrolls the highlighted row into view (the Bible tab's keyboard moves it). */
  followHighlight?: boolean;
  onPick(result: SearchResult, index: number): void;
  onDoublePick?(result: SearchResult, index: number): void;
  /** More of a row's head after its tag (the drawer's badges and buttons). */
  extras?(result: SearchResult, index: number): ReactNode;
  /** A line under the rows. */
  hint?: ReactNode;
}

export function resultCountLabel(n: number): string {
  return `${n} ${n === 1 ? "result" : "results"}`;
}

export function VerseResultList({ results, query, highlighted, selectedId, tag, followHighlight, onPick, onDoublePick, extras, hint }: VerseResultListProps) {
  return (
    <div className="kivo-bible-results">
      <div className="kivo-bible-results__count">{resultCountLabel(results.length)}</div>
      {results.length >= MAX_RESULTS && (
        <div className="kivo-bible-note" role="status">
          Showing the first {MAX_RESULTS} verses. Add words to narrow the search.
        </div>
      )}
      {results.map((r, i) => (
        <div
          key={`${r.id}-${i}`}
          className="kivo-bible-result"
          role="option"
          aria-selected={i === highlighted}
          data-selected={r.id === selectedId || undefined}
          ref={
            followHighlight
              ? (el) => {
                  if (el && i === highlighted) el.scrollIntoView?.({ block: "nearest" });
                }
              : undefined
          }
          onClick={() => onPick(r, i)}
          onDoubleClick={onDoublePick && (() => onDoublePick(r, i))}
        >
          <div className="kivo-bible-result__head">
            <span className="kivo-bible-result__ref">{verseReference(r)}</span>{" "}
            {tag === "go-live" ? <span className="kivo-bible-result__go">Go Live</span> : <span className="kivo-bible-badge">{r.version || r.translation}</span>}
            {extras?.(r, i)}
          </div>
          <div className="kivo-bible-result__text">{highlightMatches(r.text, query)}</div>
        </div>
      ))}
      {hint}
    </div>
  );
}
