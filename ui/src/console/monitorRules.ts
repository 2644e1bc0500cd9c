// The rules of the console's monitor column, apart from the drawing: which monitors show, what the
// preview monitor draws for its content (the live monitor draws what the audience screen shows,
// content/audience), how a drag moves text, what the top-bar
// toggles write into the style, and how the media players follow the remote media channels.
import { offsetsRecordOf, shownAsOf } from "../content/contentTypes";
import type { ContentRecord } from "../live/types";
import { KIND_ROWS, kindRow, rowOfItem, tabRow, type MonitorLayout, type PreviewFace } from "../content/kinds";
import { defaultMarquee, defaultTeleprompter } from "../settings/defaults";

type Rec = Record<string, any>;

// ------------------------------------------------------------ the column

export type { MonitorLayout };

/**
 * Which monitors show for the preview tab: its kind's layout (a game runs its live view on the
 * output, so only the preview shows; a web page or the media player is driven from the live
 * monitor alone), else both monitors.
 */
export function monitorLayout(previewTab: string): MonitorLayout {
  return tabRow(previewTab)?.monitors ?? BOTH_MONITORS;
}

const BOTH_MONITORS: MonitorLayout = { live: true, preview: true, liveTab: null, dropOverrideText: false };

// ------------------------------------------------------------ media positions

/** "m:ss" for a position in seconds. */
export function clockText(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

// ------------------------------------------------------------ what the preview monitor draws

/** A kind's face (named by its row), or one of the preview's own cases. */
export type PreviewCase = PreviewFace | "overlays" | "bookmark" | "loading" | "empty";

export interface PreviewCaseInput {
  previewTab: string;
  previewItem: string;
  previewSlide: number;
  previewOverrideText: string;
  content: ContentRecord | null;
  /** True once the item's lookup ended (found or not). */
  loaded: boolean;
}

/** What the preview draws: the lower-third tab, else the kinds' rows asked in their order (content/kinds/row). */
export function previewCase(i: PreviewCaseInput): PreviewCase {
  const c = i.content;
  if (i.previewTab === "overlays") return "overlays";
  const ask = { tab: i.previewTab, item: i.previewItem, slide: i.previewSlide, content: c };
  const any = KIND_ROWS.find((row) => row.preview?.any?.(ask));
  if (any) return any.preview!.face;
  const tab = kindRow(i.previewTab)?.preview;
  if (tab?.tab?.(ask)) return tab.face;
  if (i.previewOverrideText) return "text";
  const named = rowOfItem(i.previewItem)?.preview;
  if (named) return named.face;
  if (i.previewTab === "bookmarks" && c) return "bookmark";
  const found = shownAsOf(c) ? kindRow(c!.type)?.preview : undefined;
  if (found?.content?.(ask)) return found.face;
  if (i.previewItem && !i.loaded) return "loading";
  return "empty";
}


/** True when rich text shows any text (markup and non-breaking spaces aside). */
export function hasVisibleText(html: string): boolean {
  return html.replace(/<[^>]*>/g, "").replace(/&nbsp;|\u00a0/g, " ").trim() !== "";
}

/** True when text holds markup other than line breaks. */
export function isRichText(text: string): boolean {
  return /<(?!br\s*\/?>)[a-z][^>]*>/i.test(text);
}

// ------------------------------------------------------------ drag to reposition

export const DRAG_THRESHOLD_PX = 6;
export const DRAG_LIMIT = 45;

/**
 * The offset (percent of the panel) after a pointer moved `move` px on a panel `size` px long,
 * from `start`; null while the whole movement is still under the threshold.
 */
export function dragOffsets(
  start: { x: number; y: number },
  move: { dx: number; dy: number },
  size: { width: number; height: number },
): { x: number; y: number } | null {
  if (Math.hypot(move.dx, move.dy) < DRAG_THRESHOLD_PX) return null;
  const axis = (from: number, d: number, len: number) => {
    const v = from + (len > 0 ? (d / len) * 100 : 0);
    return Math.round(Math.max(-DRAG_LIMIT, Math.min(DRAG_LIMIT, v)) * 10) / 10;
  };
  return { x: axis(start.x, move.dx, size.width), y: axis(start.y, move.dy, size.height) };
}

/** The style with the offsets of this content kind set: songs keep theirs in `songStyle`. */
export function withOffsets(style: Rec, kind: string, x: number, y: number): Rec {
  const own = offsetsRecordOf(kind);
  if (own) return { ...style, [own]: { ...(style[own] ?? {}), offsetX: x, offsetY: y } };
  return { ...style, offsetX: x, offsetY: y };
}

export function offsetsOf(style: Rec, kind: string): { x: number; y: number } {
  const own = offsetsRecordOf(kind);
  const src = own ? style[own] ?? {} : style;
  return { x: Number(src.offsetX) || 0, y: Number(src.offsetY) || 0 };
}

/**
 * Runs `fn` with the latest arguments at most once per animation frame; `flush` runs a pending
 * call at once, `cancel` drops it.
 */
export function perFrame<A extends unknown[]>(
  fn: (...args: A) => void,
  raf: (cb: () => void) => number = (cb) => requestAnimationFrame(cb),
  caf: (id: number) => void = (id) => cancelAnimationFrame(id),
) {
  let pending: A | null = null;
  let id: number | null = null;
  const run = () => {
    id = null;
    const args = pending;
    pending = null;
    if (args) fn(...args);
  };
  return {
    call(...args: A) {
      pending = args;
      if (id === null) id = raf(run);
    },
    flush() {
      if (id !== null) caf(id);
      run();
    },
    cancel() {
      if (id !== null) caf(id);
      id = null;
      pending = null;
    },
  };
}

// ------------------------------------------------------------ top-bar toggles

/** The style with the teleprompter flipped; absent fields take their defaults, present ones stay. */
export function toggledTeleprompter(style: Rec): Rec {
  const song = (style.songStyle ?? {}) as Rec;
  const d = defaultTeleprompter() as Rec;
  const current = (song.teleprompter ?? {}) as Rec;
  const filled: Rec = {
    autoScroll: d.autoScroll, secondsPerLyric: d.secondsPerLyric, contextLines: d.contextLines,
    activeScale: d.activeScale, fadeIntensity: d.fadeIntensity, ...current,
  };
  return { ...style, songStyle: { ...song, teleprompter: { ...filled, enabled: !current.enabled } } };
}

/** The style with the scrolling announcement flipped, from the defaults when there is none. */
export function toggledMarquee(style: Rec): Rec {
  const marquee = (style.marquee ?? defaultMarquee()) as Rec;
  return { ...style, marquee: { ...marquee, enabled: !marquee.enabled } };
}

// ------------------------------------------------------------ remote media channels

export const MEDIA_CHANNEL = {
  play: "remote_command_media_play",
  pause: "remote_command_media_pause",
  stop: "remote_command_media_stop",
  seek: "remote_command_media_seek",
  loop: "remote_command_media_loop",
} as const;

export interface PlayerLike {
  currentTime: number;
  play(): Promise<void> | void;
  pause(): void;
}

const positionOf = (p: unknown): number | null => {
  const v = (p as { position?: unknown } | null | undefined)?.position;
  return typeof v === "number" && Number.isFinite(v) ? v : null;
};

/**
 * What a received remote media command does to the live monitor's player. Applying one sends
 * nothing back: these act on the element only.
 */
export function applyMediaCommand(el: PlayerLike, channel: string, payload: unknown, onPlayFailed?: (e: unknown) => void): boolean {
  const at = positionOf(payload);
  const play = () => {
    try {
      void Promise.resolve(el.play()).catch((e) => onPlayFailed?.(e));
    } catch (e) {
      onPlayFailed?.(e);
    }
  };
  switch (channel) {
    case MEDIA_CHANNEL.play:
      if (at !== null) el.currentTime = at;
      play();
      return true;
    case MEDIA_CHANNEL.pause:
      el.pause();
      if (at !== null) el.currentTime = at;
      return true;
    case MEDIA_CHANNEL.stop:
      el.pause();
      el.currentTime = 0;
      return true;
    case MEDIA_CHANNEL.seek:
      if (at !== null) el.currentTime = at;
      return true;
    default:
      return false;
  }
}

/** The channels the live monitor's player listens to. */
export const LISTENED_MEDIA_CHANNELS = [MEDIA_CHANNEL.play, MEDIA_CHANNEL.pause, MEDIA_CHANNEL.stop, MEDIA_CHANNEL.seek] as const;

/** A position moved by `delta` seconds, kept within the clip. */
export function skipTo(position: number, delta: number, duration: number): number {
  const end = Number.isFinite(duration) && duration > 0 ? duration : Math.max(position + delta, 0);
  return Math.min(Math.max(position + delta, 0), end);
}
