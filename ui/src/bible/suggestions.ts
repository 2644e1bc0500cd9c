// Reference completion while the operator types, and query-word highlighting in verse texts.
import { createElement, Fragment, type CSSProperties, type ReactNode } from "react";
import { BIBLE_BOOKS, BOOK_ALIASES, escapeRegExp, orderJoFirst, type BibleBook } from "./books";

export type SuggestionType = "book" | "chapter" | "verse";

export interface ReferenceSuggestion {
  text: string;
  type: SuggestionType;
  book: string;
  chapter?: number;
  verse?: number;
}

export type SearchMode = "reference" | "text";

const MAX_SUGGESTIONS = 10;

// Book part (optional digit, letters and spaces, as short as possible), then an optional chapter,
// then an optional verse part after ":" or white space.
const SUGGEST_PATTERN = /^(\d?\s*[a-z][a-z'\s]*?)(?:\s*(\d+)(?:\s*(?::|\s)\s*(\d+(?:[\s,\-\u2013\u2014]+\d+)*))?)?$/i;

function leadingInt(text: string): number | undefined {
  const m = /^\s*(\d+)/.exec(text);
  return m ? Number(m[1]) : undefined;
}

function withoutLeadingNumber(lowerName: string): string {
  return lowerName.replace(/^\d+\s*/, "");
}

function bookCandidates(d: string): BibleBook[] {
  const exact = BIBLE_BOOKS.find((b) => b.name.toLowerCase() === d);
  if (exact) return [exact];
  const alias = BOOK_ALIASES[d];
  if (alias) {
    const book = BIBLE_BOOKS.find((b) => b.name === alias);
    if (book) return [book];
  }
  let found = BIBLE_BOOKS.filter((b) => {
    const lower = b.name.toLowerCase();
    return lower.startsWith(d) || withoutLeadingNumber(lower).startsWith(d);
  });
  if (found.length === 0) found = BIBLE_BOOKS.filter((b) => b.name.toLowerCase().includes(d));
  if (d === "jo") {
    const order = orderJoFirst(found.map((b) => b.name));
    found = order.map((n) => BIBLE_BOOKS.find((b) => b.name === n)!);
  }
  return found;
}

function bookSuggestion(book: BibleBook): ReferenceSuggestion {
  return { text: book.name, type: "book", book: book.name };
}

function chapterSuggestion(book: BibleBook, chapter: number): ReferenceSuggestion {
  return { text: `${book.name} ${chapter}`, type: "chapter", book: book.name, chapter };
}

function verseSuggestion(book: BibleBook, chapter: number, versePart: string): ReferenceSuggestion {
  return {
    text: `${book.name} ${chapter}:${versePart}`,
    type: "verse",
    book: book.name,
    chapter,
    verse: leadingInt(versePart) ?? 1,
  };
}

/** Completions of a partly typed reference; none in text mode. */
export function suggestReferences(text: string, mode: SearchMode = "reference"): ReferenceSuggestion[] {
  const typed = (text ?? "").trim();
  if (!typed || mode === "text") return [];
  const m = SUGGEST_PATTERN.exec(typed);
  if (!m) {
    const digit = typed[0];
    if (digit === "1" || digit === "2" || digit === "3") {
      return BIBLE_BOOKS.filter((b) => b.name.startsWith(digit)).map(bookSuggestion);
    }
    return [];
  }
  const d = m[1].toLowerCase().trim();
  const chapterText = m[2];
  const versePart = m[3];
  const candidates = bookCandidates(d);
  if (candidates.length === 0) return [];

  if (candidates.length > 1) {
    if (chapterText === undefined) return candidates.slice(0, MAX_SUGGESTIONS).map(bookSuggestion);
    const n = Number(chapterText);
    if (n > 0) {
      const out: ReferenceSuggestion[] = [];
      for (const book of candidates) {
        if (book.chapters < n) continue;
        out.push(versePart !== undefined ? verseSuggestion(book, n, versePart) : chapterSuggestion(book, n));
      }
      if (out.length > 0) return out.slice(0, MAX_SUGGESTIONS);
    }
  }

  const book = candidates[0];
  if (chapterText === undefined) {
    const out = [bookSuggestion(book)];
    for (let c = 1; c <= Math.min(book.chapters, 5); c++) out.push(chapterSuggestion(book, c));
    return out;
  }
  const c = Number(chapterText);
  if (!Number.isFinite(c) || c <= 0 || c > book.chapters) return [];
  if (versePart === undefined) {
    const out = [chapterSuggestion(book, c)];
    for (let v = 1; v <= 5; v++) out.push(verseSuggestion(book, c, String(v)));
    return out;
  }
  const out = [verseSuggestion(book, c, versePart)];
  if (versePart.length === 1) {
    for (let digit = 0; digit <= 9; digit++) out.push(verseSuggestion(book, c, `${versePart}${digit}`));
  }
  return out;
}

/** The words of a query worth marking, longest first. */
export function highlightTerms(query: string): string[] {
  if (!query || !query.trim()) return [];
  const seen = new Set<string>();
  for (const word of query.trim().split(/\s+/)) {
    const stripped = word.replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, "");
    if (stripped) seen.add(stripped);
  }
  return [...seen].sort((a, b) => b.length - a.length);
}

export interface HighlightPiece {
  text: string;
  marked: boolean;
}

/** Splits a text into plain and marked pieces; null when nothing is to be marked. */
export function highlightPieces(text: string, query: string): HighlightPiece[] | null {
  if (!text || !query || !query.trim()) return null;
  const terms = highlightTerms(query);
  if (terms.length === 0) return null;
  try {
    const pattern = new RegExp(`(${terms.map(escapeRegExp).join("|")})`, "giu");
    const lowerTerms = new Set(terms.map((t) => t.toLowerCase()));
    return text
      .split(pattern)
      .filter((piece) => piece !== "")
      .map((piece) => ({ text: piece, marked: lowerTerms.has(piece.toLowerCase()) }));
  } catch {
    return null;
  }
}

export const DEFAULT_MARK_STYLE: CSSProperties = {
  backgroundColor: "rgba(251, 191, 36, 0.35)",
  color: "inherit",
  borderRadius: "2px",
  padding: "0 1px",
};

/** The text with the query's words marked, ready to render. */
export function highlightMatches(text: string, query: string, markStyle: CSSProperties = DEFAULT_MARK_STYLE): ReactNode {
  const pieces = highlightPieces(text, query);
  if (!pieces) return text;
  return createElement(
    Fragment,
    null,
    ...pieces.map((piece, i) => (piece.marked ? createElement("mark", { key: i, style: markStyle }, piece.text) : piece.text)),
  );
}
