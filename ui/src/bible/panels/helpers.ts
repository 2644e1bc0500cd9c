// Small pure helpers shared by the Bible panels.
import { CANONICAL_BOOKS } from "../reference";
import type { BibleVersion } from "../types";
import { compressVerseList } from "../verseFormat";

// The click and key rules of every list of the console.
export { ClickTracker, DOUBLE_CLICK_MS, resultListKey, type ClickInput } from "../../core/listRules";

export const QUICK_REF_KEY = "kivo_bible_quick_ref";
export const SEARCH_MODE_KEY = "kivo_bible_search_mode";
export const QUICK_REFERENCE_DEFAULTS: readonly string[] = Object.freeze(["NKJV", "KJV", "NASB", "NLT", "NIV", "MSG"]);

export interface BibleImportProgress {
  stage?: string;
  current: number;
  total: number;
  name?: string;
  verses?: number;
}

export interface BibleImportSummary {
  imported: number;
  failed: number;
  verses: number;
  elapsedMs: number;
}

export function missingBookCount(version: Pick<BibleVersion, "bookCount"> | null | undefined): number {
  const n = version?.bookCount ?? 0;
  if (!(n > 0) || n >= 66) return 0;
  return 66 - n;
}

/** The canonical books a version lacks, in canonical order. */
export function missingBooks(books: readonly string[]): string[] {
  if (books.length === 0 || books.length >= 66) return [];
  const have = new Set(books.map((b) => b.toLowerCase()));
  return CANONICAL_BOOKS.filter((b) => !have.has(b.toLowerCase()));
}

export function importProgressPercent(p: BibleImportProgress): number {
  if (p.stage === "indexing") return 100;
  if (!(p.total > 0)) return 0;
  const done = Math.min(Math.max(p.current - 1, 0), p.total);
  return Math.round((done / p.total) * 100);
}

export function formatCount(n: number): string {
  if (!Number.isFinite(n) || n <= 0) return "0";
  return Math.floor(n).toLocaleString("en-US");
}

export function formatElapsed(ms: number): string {
  if (!Number.isFinite(ms) || ms <= 0) return "0s";
  const s = Math.round(ms / 1000);
  const m = Math.floor(s / 60);
  return m > 0 ? `${m}m ${s % 60}s` : `${s}s`;
}

export type VerseViewState = "no-context" | "ready" | "loading" | "missing";

export function verseViewState(hasContext: boolean, loading: boolean, verseCount: number): VerseViewState {
  if (!hasContext) return "no-context";
  if (verseCount > 0) return "ready";
  if (loading) return "loading";
  return "missing";
}

/** "{book}|{chapter}" into its parts; null when it is not a chapter context. */
export function parseContext(ctx: string | null | undefined): { book: string; chapter: number } | null {
  if (!ctx) return null;
  const i = ctx.lastIndexOf("|");
  if (i <= 0) return null;
  const chapter = Number(ctx.slice(i + 1));
  if (!Number.isInteger(chapter) || chapter <= 0) return null;
  return { book: ctx.slice(0, i), chapter };
}

/**
 * The chapter a live Bible item names: a chapter context "{book}|{chapter}", a passage
 * "composite:{version}:{book}:{chapter}:{verses}", or a verse id "{version}:{book}:{chapter}:{verse}"
 * (also joined by "_", or without its version); null for anything else.
 */
export function liveChapterOf(item: string | null | undefined): { book: string; chapter: number } | null {
  if (!item) return null;
  const id = item.replace(/^bible:/, "");
  if (id.includes("|")) return parseContext(id.split("|").slice(0, 2).join("|"));
  const parts = id.replace(/^composite:/, "").split(/[:_]/);
  const at = parts.length >= 4 ? 1 : parts.length === 3 ? 0 : -1;
  if (at < 0) return null;
  const chapter = Number(parts[at + 1]);
  if (!parts[at] || !Number.isInteger(chapter) || chapter <= 0) return null;
  return { book: parts[at], chapter };
}

/** Whether `verse` is the live one: by its id, or by its number within the live item's chapter. */
export function isLiveVerse(
  verse: { id: string; book: string; chapter: number; verse: number },
  live: { item?: string | null; slide?: number },
): boolean {
  if (live.item === verse.id) return true;
  const chapter = liveChapterOf(live.item);
  return !!chapter && live.slide === verse.verse && chapter.chapter === verse.chapter && chapter.book.toLowerCase() === verse.book.toLowerCase();
}

export function compositeId(version: string, book: string, chapter: number, verses: readonly number[]): string {
  return `composite:${version}:${book}:${chapter}:${verses.join(",")}`;
}

export interface VerseSelection {
  verses: number[];
  anchor: number | null;
}

export const EMPTY_SELECTION: VerseSelection = { verses: [], anchor: null };

/** The selection after a click on `verse` with the given modifiers. */
export function nextSelection(sel: VerseSelection, verse: number, mods: { shift?: boolean; toggle?: boolean }): VerseSelection {
  if (mods.shift && sel.anchor !== null) {
    const lo = Math.min(sel.anchor, verse);
    const hi = Math.max(sel.anchor, verse);
    const verses: number[] = [];
    for (let n = lo; n <= hi; n++) verses.push(n);
    return { verses, anchor: sel.anchor };
  }
  if (mods.toggle) {
    const set = new Set(sel.verses);
    if (set.has(verse)) set.delete(verse);
    else set.add(verse);
    return { verses: [...set].sort((a, b) => a - b), anchor: verse };
  }
  return { verses: [verse], anchor: verse };
}

/**
 * The selection of a verse list whose Shift range runs from the last clicked verse, within the
 * chapter's verses when they are known, and joins the selection with Ctrl as well.
 */
export function nextVerseSelection(
  selection: readonly number[],
  clicked: number,
  ctrl: boolean,
  shift: boolean,
  lastClicked: number | null,
  available?: readonly number[] | null,
): number[] {
  const sorted = (list: Iterable<number>) => [...new Set(list)].sort((a, b) => a - b);
  if (shift && lastClicked !== null) {
    const lo = Math.min(lastClicked, clicked);
    const hi = Math.max(lastClicked, clicked);
    let range: number[] = [];
    if (available && available.length) range = available.filter((n) => n >= lo && n <= hi);
    else for (let n = lo; n <= hi; n++) range.push(n);
    return ctrl ? sorted([...selection, ...range]) : sorted(range);
  }
  if (ctrl) return selection.includes(clicked) ? selection.filter((n) => n !== clicked) : sorted([...selection, clicked]);
  return [clicked];
}

/** The button that puts several selected verses live together, naming them as ranges. */
export function goLiveLabel(verses: readonly number[]): string {
  return `⚡ Go Live (${compressVerseList(verses)})`;
}

/** The item a verse-card click stands for: the composite for a multi-selection, else the verse. */
export function selectionItem(
  sel: VerseSelection,
  version: string,
  book: string,
  chapter: number,
  verseId: string,
  verse: number,
): { id: string; verse: number } {
  if (sel.verses.length > 1) return { id: compositeId(version, book, chapter, sel.verses), verse: 0 };
  return { id: verseId, verse };
}

function readJson(storage: Pick<Storage, "getItem"> | null, key: string): unknown {
  try {
    const raw = storage?.getItem(key);
    return raw ? JSON.parse(raw) : undefined;
  } catch {
    return undefined;
  }
}

export function loadPins(storage: Pick<Storage, "getItem"> | null): string[] {
  const v = readJson(storage, QUICK_REF_KEY);
  return Array.isArray(v) && v.every((x) => typeof x === "string") ? v : [...QUICK_REFERENCE_DEFAULTS];
}

export function savePins(storage: Pick<Storage, "setItem"> | null, pins: readonly string[]): void {
  try {
    storage?.setItem(QUICK_REF_KEY, JSON.stringify(pins));
  } catch {
    // A full or blocked storage keeps the pins for this session only.
  }
}

/**
 * The pin list after dragging `moved` onto `target`: `moved` takes `target`'s place in the whole
 * list, pins that show no chip (versions not installed) included. Unknown ids change nothing.
 */
export function movePin(pins: readonly string[], moved: string, target: string): string[] {
  const from = pins.indexOf(moved);
  const to = pins.indexOf(target);
  if (from < 0 || to < 0 || from === to) return [...pins];
  const next = [...pins];
  next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}
/** The version to show when the chosen one is not installed: the default one, else the shipped KJV, else the first. */
export function installedVersionFor(versions: readonly BibleVersion[]): BibleVersion {
  return versions.find((v) => v.isDefault) ?? versions.find((v) => v.id === "KJV") ?? versions[0];
}

/** A version whose id or name holds `filter`, ignoring case; every version for an empty filter. */
export function matchesVersion(v: { id: string; name?: string }, filter: string): boolean {
  const f = filter.toLowerCase();
  return !f || v.id.toLowerCase().includes(f) || (v.name ?? "").toLowerCase().includes(f);
}

/** The versions a quick list can add: not in it, not the selected one, matching the typed filter. */
export function addableVersions<V extends { id: string; name?: string }>(all: readonly V[], quick: readonly string[], selected: string, filter: string): V[] {
  const f = filter.trim();
  const seen = new Set<string>();
  return all.filter((v) => {
    if (seen.has(v.id) || quick.includes(v.id) || v.id === selected) return false;
    seen.add(v.id);
    return matchesVersion(v, f);
  });
}

/** A quick list without `id`, and the version to switch to when `id` was the selected one. */
export function removeQuickVersion(list: readonly string[], id: string, selected: string): { list: string[]; switchTo: string | null } {
  const next = list.filter((v) => v !== id);
  if (id !== selected) return { list: next, switchTo: null };
  return { list: next, switchTo: next[0] ?? (id === "NKJV" ? "KJV" : "NKJV") };
}
