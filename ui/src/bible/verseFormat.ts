// Verse-formatting helpers shared by every Bible display.
import type { BibleVerse } from "./types";

type VerseNumbers = Pick<BibleVerse, "verse" | "verseEnd">;

/** The last verse number an item covers. */
export function lastVerseOf(v: VerseNumbers): number {
  const end = v.verseEnd;
  return typeof end === "number" && Number.isFinite(end) && end > v.verse ? end : v.verse;
}

/** "16", or "16-17" for a merged verse. */
export function verseNumberLabel(v: VerseNumbers): string {
  const last = lastVerseOf(v);
  return last > v.verse ? `${v.verse}-${last}` : `${v.verse}`;
}

/** "John 3:16" (no version). */
export function verseReference(v: Pick<BibleVerse, "book" | "chapter" | "verse" | "verseEnd">): string {
  return `${v.book} ${v.chapter}:${verseNumberLabel(v)}`;
}

/** The verse that holds number n: the exact one, else the one before it when n lies within the chapter. */
export function findVerseForNumber<T extends VerseNumbers>(verses: readonly T[], n: number): T | undefined {
  if (!(n > 0) || verses.length === 0) return undefined;
  let max = -Infinity;
  let exact: T | undefined;
  let before: T | undefined;
  for (const v of verses) {
    max = Math.max(max, lastVerseOf(v));
    if (v.verse === n) exact = v;
    if (v.verse <= n && (before === undefined || v.verse > before.verse)) before = v;
  }
  if (exact) return exact;
  if (before && n <= max) return before;
  return undefined;
}

const RANGE_PIECE = /^(\d+)\s*[-\u2013\u2014]\s*(\d+)$/;
const RANGE_LIKE = /[-\u2013\u2014]/;

/** Ascending distinct verse numbers of a list like "1, 3-4 7". A range spans at most 50 verses past its start. */
export function parseVerseList(text: string): number[] {
  const out = new Set<number>();
  const trimmed = (text ?? "").trim();
  if (!trimmed) return [];
  // Join spaced dashes to their numbers first, so "3 - 4" stays one piece.
  const joined = trimmed.replace(/\s*([-\u2013\u2014])\s*/g, "$1");
  for (const piece of joined.split(/[\s,]+/)) {
    if (!piece) continue;
    const range = RANGE_PIECE.exec(piece);
    if (range) {
      const a = Number(range[1]);
      const b = Number(range[2]);
      if (a > 0 && b >= a) for (let n = a; n <= Math.min(b, a + 50); n++) out.add(n);
      continue;
    }
    if (RANGE_LIKE.test(piece.slice(1))) continue;
    const m = /^(\d+)/.exec(piece);
    if (m && Number(m[1]) > 0) out.add(Number(m[1]));
  }
  return [...out].sort((a, b) => a - b);
}

/** "1-3, 5" for 1, 2, 3, 5. */
export function compressVerseList(numbers: readonly number[]): string {
  const sorted = [...new Set(numbers)].sort((a, b) => a - b);
  if (sorted.length === 0) return "";
  const parts: string[] = [];
  let start = sorted[0];
  let prev = sorted[0];
  for (let i = 1; i <= sorted.length; i++) {
    const n = sorted[i];
    if (n === prev + 1) {
      prev = n;
      continue;
    }
    parts.push(start === prev ? `${start}` : `${start}-${prev}`);
    start = prev = n;
  }
  return parts.join(", ");
}

/** "John 3:16-18 (KJV)". */
export function compositeReference(book: string, chapter: number, numbers: readonly number[], version: string): string {
  return `${book} ${chapter}:${compressVerseList(numbers)} (${version})`;
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type VerseLike = Record<string, any>;

/** The reference shown for any verse-like item. */
export function displayReference(item: VerseLike | null | undefined): string {
  if (!item) return "";
  if (item.reference) return String(item.reference);
  const version = item.translation || item.version || item.versionId || "KJV";
  const book = item.book || item.bookName || "Bible";
  const chapter = item.chapter || item.chapterNumber || 1;
  const verse = item.verse || item.verseNumber || 1;
  if (version === "Confession" || version === "CONFESSION") return String(book);
  if (Array.isArray(item.verses) && item.verses.length > 1) {
    return compositeReference(book, chapter, item.verses.map((v: VerseLike) => Number(v.verse)), version);
  }
  return `${book} ${chapter}:${verseNumberLabel({ verse: Number(verse), verseEnd: item.verseEnd })} (${version})`;
}

/** The reference text of a verse: its own reference, else book, chapter, verse and version. */
export const verseReferenceText = displayReference;

