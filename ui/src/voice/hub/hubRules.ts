// The voice hub's stored values and its list rules: the detection history in pin order, the
// projected passage, the two panel sizes, and the lines that record how the operator corrected
// the detector.
import type { LiveLogger } from "../../live/services";
import { HISTORY_LIMIT, sortPinnedFirst } from "../autoProjection";
import type { DetectedScripture } from "../types";

export const HISTORY_KEY = "kivo_detected_scriptures";
export const PROJECTED_KEY = "kivo_projected_scripture";
export const SECONDARY_HEIGHT_KEY = "kivo_voice_secondary_height";
export const TRAY_WIDTH_KEY = "kivo_voice_history_tray_width";

export const DEFAULT_SECONDARY_HEIGHT = 285;
export const MIN_SECONDARY_HEIGHT = 120;
export const DEFAULT_TRAY_WIDTH = 380;
export const MIN_TRAY_WIDTH = 260;
/** A stored width above this is not trusted. */
export const MAX_STORED_TRAY_WIDTH = 900;
export const MAX_TRAY_WIDTH = 850;
/** The width the rest of the hub keeps beside the tray while dragging. */
export const TRAY_WINDOW_MARGIN = 300;

/** The translations of the header's list. */
export const HEADER_VERSIONS: readonly string[] = Object.freeze(["KJV", "NKJV", "ESV", "NIV", "NASB", "NLT", "AMP", "TPT", "MSG", "CSB"]);

export type HubStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export function pageStorage(): HubStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function readJson(storage: HubStorage | null, key: string): unknown {
  try {
    const raw = storage?.getItem(key);
    return raw ? JSON.parse(raw) : null;
  } catch {
    return null;
  }
}

const isEntry = (v: unknown): v is DetectedScripture => !!v && typeof v === "object" && !Array.isArray(v);

/** The stored history in pin order; anything but a list gives an empty history. */
export function readHistory(storage: HubStorage | null): DetectedScripture[] {
  const list = readJson(storage, HISTORY_KEY);
  if (!Array.isArray(list)) return [];
  return sortPinnedFirst(list.filter(isEntry)).slice(0, HISTORY_LIMIT);
}

export function readProjected(storage: HubStorage | null): DetectedScripture | null {
  const p = readJson(storage, PROJECTED_KEY);
  return isEntry(p) ? p : null;
}

function write(storage: HubStorage | null, key: string, value: string | null): void {
  try {
    if (value === null) storage?.removeItem(key);
    else storage?.setItem(key, value);
  } catch {
    // the hub keeps working on what it holds
  }
}

export function saveHistory(storage: HubStorage | null, history: readonly DetectedScripture[]): void {
  write(storage, HISTORY_KEY, JSON.stringify(history));
}

export function saveProjected(storage: HubStorage | null, projected: DetectedScripture | null): void {
  write(storage, PROJECTED_KEY, projected ? JSON.stringify(projected) : null);
}

export function removeStoredHistory(storage: HubStorage | null): void {
  write(storage, HISTORY_KEY, null);
}

function readNumber(storage: HubStorage | null, key: string): number | null {
  try {
    const raw = storage?.getItem(key);
    if (raw === null || raw === undefined || raw.trim() === "") return null;
    const n = Number(raw);
    return Number.isFinite(n) ? n : null;
  } catch {
    return null;
  }
}

export function readSecondaryHeight(storage: HubStorage | null): number {
  const n = readNumber(storage, SECONDARY_HEIGHT_KEY);
  return n === null ? DEFAULT_SECONDARY_HEIGHT : Math.max(MIN_SECONDARY_HEIGHT, n);
}

export function readTrayWidth(storage: HubStorage | null): number {
  const n = readNumber(storage, TRAY_WIDTH_KEY);
  return n !== null && n >= MIN_TRAY_WIDTH && n <= MAX_STORED_TRAY_WIDTH ? n : DEFAULT_TRAY_WIDTH;
}

export function saveSize(storage: HubStorage | null, key: string, value: number): void {
  write(storage, key, String(Math.round(value)));
}

/** The tray's width while its left edge is dragged from `startX` to `x`. */
export function dragTrayWidth(startWidth: number, startX: number, x: number, windowWidth: number): number {
  const max = Math.max(MIN_TRAY_WIDTH, Math.min(MAX_TRAY_WIDTH, windowWidth - TRAY_WINDOW_MARGIN));
  return Math.min(max, Math.max(MIN_TRAY_WIDTH, Math.round(startWidth + (startX - x))));
}

/** The lower area's height with the pointer at `y`; the main area spans `top`..`bottom`. */
export function dragSecondaryHeight(y: number, top: number, bottom: number): number {
  const max = Math.max(MIN_SECONDARY_HEIGHT, bottom - top - MIN_SECONDARY_HEIGHT);
  return Math.min(max, Math.max(MIN_SECONDARY_HEIGHT, Math.round(bottom - y)));
}

// ---------------------------------------------------------------- entries

/** "John 3:16" or "John 3:16-18": the entry's own reference when it has one. */
export function entryReference(d: Pick<DetectedScripture, "reference" | "book" | "chapter" | "verse" | "verseEnd">): string {
  if (d.reference) return d.reference;
  const end = typeof d.verseEnd === "number" && d.verseEnd > (d.verse ?? 0) ? `-${d.verseEnd}` : "";
  return `${d.book ?? ""} ${d.chapter ?? ""}:${d.verse ?? ""}${end}`.trim();
}

export const sameVerse = (a: Pick<DetectedScripture, "book" | "chapter" | "verse">, b: Pick<DetectedScripture, "book" | "chapter" | "verse">) =>
  a.book === b.book && a.chapter === b.chapter && a.verse === b.verse;

/** Same book, chapter, first and last verse. */
export const samePassage = (a: DetectedScripture, b: DetectedScripture) =>
  sameVerse(a, b) && (a.verseEnd ?? a.verse) === (b.verseEnd ?? b.verse);

/** The entry in front of the list (replacing `same`), pinned first, at most 50. */
export function putInFront(history: readonly DetectedScripture[], entry: DetectedScripture, same: (e: DetectedScripture) => boolean): DetectedScripture[] {
  return sortPinnedFirst([entry, ...history.filter((e) => !same(e))]).slice(0, HISTORY_LIMIT);
}

export interface PinRequest {
  book?: string;
  chapter?: number;
  verse?: number;
  version?: string;
  text?: string;
  confidence?: number;
  [field: string]: unknown;
}

/**
 * Flips the pin of the request's verse (at most one entry is pinned). Answers the new list and the
 * entry that is now pinned, if any.
 */
export function togglePin(history: readonly DetectedScripture[], req: PinRequest, now: number): { history: DetectedScripture[]; pinned: DetectedScripture | null } {
  const matches = (e: DetectedScripture) =>
    e.book === req.book && e.chapter === req.chapter && e.verse === req.verse && (!req.version || e.version === req.version);
  const hit = history.find(matches);
  let next: DetectedScripture[];
  let pinned: DetectedScripture | null = null;
  if (hit) {
    next = history.map((e) => {
      if (e !== hit) return e.pinned ? { ...e, pinned: false } : e;
      const on = !e.pinned;
      const flipped: DetectedScripture = { ...e, pinned: on, pinnedAt: on ? now : undefined };
      if (on) pinned = flipped;
      return flipped;
    });
  } else {
    const entry = { ...req, confidence: 1, track: 1, pinned: true, pinnedAt: now } as DetectedScripture;
    pinned = entry;
    next = [entry, ...history.map((e) => (e.pinned ? { ...e, pinned: false } : e))];
  }
  return { history: sortPinnedFirst(next).slice(0, HISTORY_LIMIT), pinned };
}

// ---------------------------------------------------------------- the correction record

export type VoiceTruthRecord =
  | { kind: "reject"; transcript: string; detected: DetectedFields }
  | { kind: "override" | "manual"; transcript: string; detected: DetectedFields | null; chosen: { book?: string; chapter?: number; verse?: number } };

interface DetectedFields {
  book?: string;
  chapter?: number;
  verse?: number;
  track?: number;
  confidence?: number;
}

export function detectedFields(d: DetectedScripture | null): DetectedFields | null {
  return d ? { book: d.book, chapter: d.chapter, verse: d.verse, track: d.track, confidence: d.confidence } : null;
}

/** One "[VOICE-TRUTH]" line: transcripts and references only. */
export function logVoiceTruth(logger: LiveLogger, record: VoiceTruthRecord, now: number): void {
  try {
    logger.info(`[VOICE-TRUTH] ${JSON.stringify({ ...record, at: now })}`);
  } catch {
    // the record is a courtesy; the projection goes on
  }
}
