// The stage display's rules apart from drawing: the auto-fit search, font sizes, the countdown
// and the clock, the following verse and the content labels.
import { verseReferenceText } from "../../bible/verseFormat";
import { readByType, type ByContentType } from "../../content/liveContent";
import type { ContentRecord } from "../../content/shown";

// ---------------------------------------------------------------- auto-fit

export const READABLE_MIN_PX = 24;
export const FIT_FLOOR = 0.35;
export const FIT_PRECISION = 0.005;
export const FIT_REFINEMENTS = 10;
export const FIT_RETRY_MS = 50;
export const FIT_RETRIES = 40;

export interface FitMeasure {
  boxWidth: number;
  boxHeight: number;
  contentWidth: number;
  contentHeight: number;
}

export type FitStep =
  | { kind: "retry" }
  | { kind: "gave-up"; scale: number; overflowing: boolean }
  | { kind: "probe"; scale: number }
  | { kind: "done"; scale: number; overflowing: boolean };

/** The smallest scale the search goes down to: 24 px of the base size, never above 1. */
export const fitFloor = (basePx: number) => (basePx > 0 ? Math.min(1, READABLE_MIN_PX / basePx) : FIT_FLOOR);

/**
 * The search behind fitted text: bisection between the floor and full size, one measurement per
 * laid-out probe. A box that is not measured yet (a hidden window) is retried a while.
 */
export class FitSearch {
  readonly floor: number;
  private lo: number;
  private hi = 1;
  private probe = 1;
  private refinements = 0;
  private retries = 0;
  scale = 1;
  overflowing = false;

  constructor(basePx: number) {
    this.floor = fitFloor(basePx);
    this.lo = Math.min(1, Math.max(0, this.floor));
  }

  step(m: FitMeasure): FitStep {
    if (!m.boxWidth || !m.boxHeight || !m.contentWidth || !m.contentHeight) {
      if (this.retries >= FIT_RETRIES) return { kind: "gave-up", scale: this.scale, overflowing: this.overflowing };
      this.retries++;
      return { kind: "retry" };
    }
    const fits = m.contentHeight <= m.boxHeight + 1 && m.contentWidth <= m.boxWidth + 1;
    if (fits) this.lo = Math.max(this.lo, this.probe);
    else this.hi = Math.min(this.hi, this.probe);
    if (this.refinements >= FIT_REFINEMENTS || this.hi - this.lo < FIT_PRECISION) {
      this.scale = this.lo;
      this.overflowing = !fits && this.lo <= this.floor;
      return { kind: "done", scale: this.scale, overflowing: this.overflowing };
    }
    this.refinements++;
    this.probe = (this.lo + this.hi) / 2;
    this.scale = this.probe;
    return { kind: "probe", scale: this.probe };
  }
}

/** The base size in px of a style size: a number or digits with an optional "px"; else 0 (unknown). */
export function baseSizePx(size: unknown): number {
  if (typeof size === "number" && Number.isFinite(size)) return size;
  if (typeof size === "string") {
    const m = /^\s*(\d+(?:\.\d+)?)\s*(px)?\s*$/i.exec(size);
    if (m) return Number(m[1]);
  }
  return 0;
}

/** The size drawn at a scale: px to whole pixels, other units to three decimals; unreadable as is. */
export function scaledFontSize(size: unknown, scale: number): string | number | undefined {
  if (typeof size === "number" && Number.isFinite(size)) return `${Math.round(size * scale)}px`;
  if (typeof size !== "string") return size as undefined;
  const m = /^\s*(-?\d+(?:\.\d+)?)\s*(px|pt|rem|em|vw|vh)?\s*$/i.exec(size);
  if (!m) return size;
  const unit = (m[2] ?? "px").toLowerCase();
  const n = Number(m[1]) * scale;
  return unit === "px" ? `${Math.round(n)}px` : `${Number(n.toFixed(3))}${unit}`;
}

// ---------------------------------------------------------------- countdown and clock

export interface CountdownSettings {
  mode?: string;
  duration?: number;
  targetTime?: string;
  completedMessage?: string;
  showHours?: boolean;
  showSeconds?: boolean;
  fontSize?: number;
  textColor?: string;
  fontName?: string;
  fontWeight?: string;
}

export const durationSeconds = (c: CountdownSettings | null | undefined) => (c?.duration && c.duration > 0 ? c.duration : 300);

/** Whole seconds from `now` to the next `targetTime` ("HH:MM:SS", missing parts 0): today if still ahead, else tomorrow. */
export function secondsToTarget(targetTime: string | undefined, now: Date): number {
  const [h = 0, m = 0, s = 0] = String(targetTime ?? "").split(":").map((p) => Number.parseInt(p, 10) || 0);
  const target = new Date(now);
  target.setHours(h, m, s, 0);
  if (target.getTime() <= now.getTime()) target.setDate(target.getDate() + 1);
  return Math.floor((target.getTime() - now.getTime()) / 1000);
}

/**
 * The instant the countdown ends, fixed when it starts or its settings change, so a window that
 * is hidden or throttled shows the right time at its next tick.
 */
export function countdownEnd(c: CountdownSettings | null | undefined, now: number): number {
  if (c?.mode === "target_time") return now + secondsToTarget(c.targetTime, new Date(now)) * 1000;
  return now + durationSeconds(c) * 1000;
}

/** Seconds left until the end instant, 0 once it has passed. */
export const remainingSeconds = (endAt: number, now: number) => Math.max(0, Math.round((endAt - now) / 1000));

const two = (n: number) => String(n).padStart(2, "0");

/** The countdown as shown: the completed message (else "00:00") at zero, else its time format. */
export function countdownText(seconds: number, c: CountdownSettings | null | undefined): string {
  if (seconds <= 0) return c?.completedMessage || "00:00";
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  const parts = c?.showHours || h > 0 ? [h, m] : [m];
  if (c?.showSeconds !== false) parts.push(s);
  return parts.map(two).join(":");
}

/** The wall clock, 24-hour "HH:MM:SS". */
export const wallClock = (d: Date) => `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;

// ---------------------------------------------------------------- content

const KIND_LABELS: Record<string, string> = {
  bible: "Scripture",
  songs: "Song / Lyrics",
  media: "Media Output",
  media_player: "Media Player",
  notes: "Sermon Notes",
  powerpoint: "Presentation",
  games: "Interactive Game",
  browser: "Browser",
  bookmarks: "Bookmark",
};
export const contentKindLabel = (tab: string) => KIND_LABELS[tab] ?? tab;

const trim = (v: string | undefined) => v?.trim() ?? "";

/** How the footer names each kind of content; the item's own id is never shown. */
const TITLES: ByContentType<string> = {
  bible: (c) => (c.verse ? verseReferenceText(c.verse) : ""),
  songs: (c) => trim(c.song?.title),
  notes: (c) => trim(c.note?.title),
  media: (c) => trim(c.mediaItem?.name),
  media_player: (c) => trim(c.mediaItem?.name),
  powerpoint: (c) => trim(c.videoTitle),
  browser: (c) => trim(c.url),
  speaker_tag: (c) => trim(c.speakerName),
};

/** The title of what the stage shows: a verse reference, a song, note or file name; else nothing. */
export function contentTitle(content: ContentRecord | null | undefined): string {
  return content ? readByType(TITLES, content) ?? "" : "";
}

export interface VerseLike {
  id?: string;
  book?: string;
  chapter?: number | string;
  verse?: number;
  verseEnd?: number;
  version?: string;
  translation?: string;
  [field: string]: unknown;
}

export interface VerseSource {
  getVerse(version: string, book: string, chapter: number, verse: number): Promise<VerseLike | null>;
  getNextVerse(id: string): Promise<string | null>;
  getVerseById(id: string): Promise<VerseLike | null>;
}

/** The verse after this one: the next number in its chapter, the next chapter's first, else the Bible's next. */
export async function findFollowingVerse(v: VerseLike, source: VerseSource): Promise<VerseLike | null> {
  const version = v.version || v.translation || "KJV";
  const last = typeof v.verseEnd === "number" && v.verseEnd > (v.verse ?? 0) ? v.verseEnd : v.verse ?? 0;
  const book = String(v.book ?? "");
  const chapter = Number(v.chapter);
  if (Number.isFinite(chapter)) {
    const same = await source.getVerse(version, book, chapter, last + 1);
    if (same) return same;
    const next = await source.getVerse(version, book, chapter + 1, 1);
    if (next) return next;
  }
  const id = await source.getNextVerse([version, book, v.chapter, last].join(":"));
  return id ? source.getVerseById(id) : null;
}
