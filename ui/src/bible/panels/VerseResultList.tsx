// The list of verses a Bible search found, shared by the Bible tab, the
// Bible view and the voice hub's drawer: the count, a note when the list
// stopped at its cap, and one row per verse with its reference and the
// query's words marked (the drawer adds its own buttons to each row).
import { createElement, Fragment, memo, useCallback, useLayoutEffect, useRef, type ReactNode } from "react";
import { MAX_RESULTS, type SearchResult } from "../bibleService";
import { DEFAULT_MARK_STYLE, highlightPieces, type HighlightPiece } from "../suggestions";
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
  // The rows call the latest handlers, so that a row whose own look is unchanged does not draw
  // again when the list does (each key of the query draws the list).
  const latest = useRef({ onPick, onDoublePick });
  latest.current = { onPick, onDoublePick };
  const pick = useCallback((r: SearchResult, i: number) => latest.current.onPick(r, i), []);
  const doublePick = useCallback((r: SearchResult, i: number) => latest.current.onDoublePick?.(r, i), []);
  const keys = rowKeys(results);
  return (
    <div className="kivo-bible-results">
      <div className="kivo-bible-results__count">{resultCountLabel(results.length)}</div>
      {results.length >= MAX_RESULTS && (
        <div className="kivo-bible-note" role="status">
          Showing the first {MAX_RESULTS} verses. Add words to narrow the search.
        </div>
      )}
      {results.map((r, i) => {
        const pieces = highlightPieces(r.text, query);
        return (
          <ResultRow
            key={keys[i]}
            result={r}
            index={i}
            pieces={pieces}
            marks={pieces ? JSON.stringify(pieces) : ""}
            highlighted={i === highlighted}
            selected={r.id === selectedId}
            tag={tag}
            followHighlight={!!followHighlight}
            onPick={pick}
            onDoublePick={onDoublePick && doublePick}
            extras={extras?.(r, i)}
          />
        );
      })}
      {hint}
    </div>
  );
}

interface ResultRowProps {
  result: SearchResult;
  index: number;
  pieces: HighlightPiece[] | null;
  /** The pieces as text: a row draws again only when its marks change. */
  marks: string;
  highlighted: boolean;
  selected: boolean;
  tag: "go-live" | "version";
  followHighlight: boolean;
  onPick(result: SearchResult, index: number): void;
  onDoublePick?(result: SearchResult, index: number): void;
  extras?: ReactNode;
}

/**
 * Each row is keyed by its verse, so that a verse a new answer keeps (at its place or another) keeps
 * its row and only its marks and place are brought up to date. A verse listed twice gets its place
 * added for its second row.
 */
function rowKeys(results: readonly SearchResult[]): string[] {
  const seen = new Set<string>();
  return results.map((r, i) => {
    const key = seen.has(r.id) ? `${r.id}@${i}` : r.id;
    seen.add(key);
    return key;
  });
}

/** The same verse with the same text: a new answer's copy of a verse shown draws nothing again. */
const sameVerse = (a: SearchResult, b: SearchResult) => a === b || (a.id === b.id && JSON.stringify(a) === JSON.stringify(b));

const ResultRow = memo(
  function ResultRow({ result: r, index: i, pieces, highlighted, selected, tag, followHighlight, onPick, onDoublePick, extras }: ResultRowProps) {
    const row = useRef<HTMLDivElement>(null);
    // The highlighted row is scrolled into view when it becomes the highlighted one or a new answer
    // puts it there.
    useLayoutEffect(() => {
      if (followHighlight && highlighted) row.current?.scrollIntoView?.({ block: "nearest" });
    }, [followHighlight, highlighted, r]);
    return (
      <div
        ref={row}
        className="kivo-bible-result"
        role="option"
        aria-selected={highlighted}
        data-selected={selected || undefined}
        onClick={() => onPick(r, i)}
        onDoubleClick={onDoublePick && (() => onDoublePick(r, i))}
      >
        <div className="kivo-bible-result__head">
          <span className="kivo-bible-result__ref">{verseReference(r)}</span>{" "}
          {tag === "go-live" ? <span className="kivo-bible-result__go">Go Live</span> : <span className="kivo-bible-badge">{r.version || r.translation}</span>}
          {extras}
        </div>
        <div className="kivo-bible-result__text">{markedText(r.text, pieces)}</div>
      </div>
    );
  },
  (a, b) =>
    sameVerse(a.result, b.result) && a.index === b.index && a.marks === b.marks && a.highlighted === b.highlighted && a.selected === b.selected &&
    a.tag === b.tag && a.followHighlight === b.followHighlight && a.onPick === b.onPick && a.onDoublePick === b.onDoublePick &&
    // A row with extras of the surface's own (new elements on each draw) draws with the list.
    a.extras === undefined && b.extras === undefined,
);

/** The text with its marked pieces, as `highlightMatches` draws it. */
function markedText(text: string, pieces: HighlightPiece[] | null): ReactNode {
  if (!pieces) return text;
  return createElement(Fragment, null, ...pieces.map((p, i) => (p.marked ? createElement("mark", { key: i, style: DEFAULT_MARK_STYLE }, p.text) : p.text)));
}
