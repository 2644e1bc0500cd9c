// What the audience window shows for a copy of the live state, decided in one place (first match
// wins), and the small state machines around its video: the playback reports to the console and
// the transport commands the console and the phones send.
import { splitNoteSlidesPlain } from "../content/noteSlides";
import type { MediaItem, VerseRecord } from "../live/services";
import type { ContentRecord, LiveSnapshot, MediaStatus } from "../live/types";
import type { EventName } from "../bridge";

/** The transport events of the media on an output (play, pause, stop, seek, loop). */
export type MediaCommandEvent = Extract<EventName, `remote_command_media_${string}`>;

export type TextStyleKind = "songs" | "notes" | "bible" | "generic";

export type AudienceContent =
  | { kind: "none" }
  | { kind: "speaker"; content: ContentRecord }
  | { kind: "teleprompter"; lyrics: string[]; slide: number }
  | { kind: "text"; text: string; style: TextStyleKind; rich: boolean; reference?: string; fontSize?: number }
  | { kind: "verse"; verse: VerseRecord }
  | { kind: "slide"; image: string; video: string }
  | { kind: "game"; gameId: string }
  | { kind: "media"; url: string; item: MediaItem; tab: string; loop: boolean; muted: boolean; media: "video" | "audio" | "image"; phone: boolean }
  | { kind: "standby" };

import { GAME_IDS } from "../games/frame/catalog";

export { GAME_IDS };

const str = (v: unknown) => (typeof v === "string" ? v : "");
const VIDEO_EXT = /\.(mp4|mov|webm|avi|mkv|m4v|ogv)(\?|#|$)/i;
const AUDIO_EXT = /\.(mp3|wav|ogg|flac|m4a|aac)(\?|#|$)/i;

function lyricsOf(content: ContentRecord): string[] {
  const lyrics = (content.song as { lyrics?: unknown } | undefined)?.lyrics;
  if (Array.isArray(lyrics)) return lyrics.map((l) => String(l ?? ""));
  if (typeof lyrics === "string") return lyrics.split(/\n\s*\n/).map((l) => l.trim()).filter(Boolean);
  return [];
}

function verseOf(content: ContentRecord | null): VerseRecord | null {
  return content?.type === "bible" && content.verse && typeof content.verse === "object" ? (content.verse as VerseRecord) : null;
}

/** The reference line of a verse: its own reference, else book chapter:verse(-end). */
export function referenceOf(v: VerseRecord): string {
  if (v.reference) return v.reference;
  if (!v.book) return "";
  const end = typeof v.verseEnd === "number" && v.verseEnd > v.verse ? `-${v.verseEnd}` : "";
  return `${v.book} ${v.chapter}:${v.verse}${end}`;
}

/** Rich text holds a tag other than a line break. */
export const isRich = (text: string) => /<(?!br\s*\/?>)[a-z][^>]*>/i.test(text);

function mediaKind(item: MediaItem, url: string): "video" | "audio" | "image" {
  if (item.type === "video" || item.type === "audio") return item.type;
  if (url.startsWith("data:video") || VIDEO_EXT.test(url)) return "video";
  if (AUDIO_EXT.test(url)) return "audio";
  return "image";
}

export interface AudienceInputs {
  /** The page's standby flag (nothing to show for 30 minutes). */
  standby: boolean;
  /** The media address shown last, for media content that arrives without one. */
  lastMediaUrl: string;
}

/** The content area of the audience window. */
export function audienceContent(s: LiveSnapshot, inputs: AudienceInputs): AudienceContent {
  const c = s.resolvedContent;
  if (s.isClear && s.isProjecting) return { kind: "none" };
  if (c?.type === "speaker_tag") return { kind: "speaker", content: c };
  if (s.liveTab === "browser" || c?.type === "browser" || s.isClear) return { kind: "none" };

  const songStyle = (s.projectorStyle?.songStyle ?? {}) as { teleprompter?: { enabled?: boolean } };
  if (c?.type === "songs" && songStyle.teleprompter?.enabled) {
    const lyrics = lyricsOf(c);
    if (lyrics.length > 0) return { kind: "teleprompter", lyrics, slide: s.liveSlide };
  }

  const verse = verseOf(c);
  if (s.liveOverrideText && s.liveTab !== "games") {
    const text = s.liveOverrideText;
    if (c?.type === "notes" || s.liveTab === "notes") {
      const slides = splitNoteSlidesPlain(text);
      const shown = slides[s.liveSlide] ?? slides[0] ?? text;
      return { kind: "text", text: shown, style: "notes", rich: isRich(text) };
    }
    if (verse) return { kind: "verse", verse: { ...verse, text, reference: referenceOf(verse) } };
    const style: TextStyleKind = c?.type === "songs" || s.liveTab === "songs" ? "songs" : "generic";
    return { kind: "text", text, style, rich: isRich(text) };
  }

  if (c?.type === "notes") {
    const note = (c.note ?? {}) as { content?: string; fontSize?: number };
    const slides = splitNoteSlidesPlain(note.content ?? "");
    const at = typeof c.slide === "number" ? c.slide : s.liveSlide;
    const text = slides[at] ?? slides[0] ?? "";
    return text ? { kind: "text", text, style: "notes", rich: isRich(note.content ?? ""), fontSize: note.fontSize } : { kind: "none" };
  }
  if (verse) return { kind: "verse", verse };
  if (c?.type === "songs") {
    const lyrics = lyricsOf(c);
    const at = Number.isInteger(s.liveSlide) ? s.liveSlide : typeof c.slide === "number" ? c.slide : 0;
    const text = lyrics[at] || str(c.slideText) || str(c.text);
    return text ? { kind: "text", text, style: "songs", rich: false } : { kind: "none" };
  }
  if (s.liveTab === "powerpoint" && c) {
    const video = c.slideType === "video" || str(c.videoUrl) ? str(c.videoUrl) : "";
    return { kind: "slide", image: video ? "" : str(c.slideHtml), video };
  }
  if (s.liveTab === "games") return { kind: "game", gameId: GAME_IDS.includes(s.liveItem) ? s.liveItem : "" };
  const mediaTab = s.liveTab === "media" || s.liveTab === "media_player" || (s.liveTab === "bookmarks" && (c?.type === "media" || c?.type === "media_player"));
  if (mediaTab && c) {
    const item = (c.mediaItem ?? {}) as MediaItem;
    const url = str(c.mediaUrl) || inputs.lastMediaUrl;
    if (url) {
      const player = s.liveTab === "media_player";
      return {
        kind: "media",
        url,
        item,
        tab: s.liveTab,
        loop: !(player && !c.mediaLoop),
        muted: player,
        media: mediaKind(item, url),
        phone: item.id === "remote-media" || item.isMobileProjected === true,
      };
    }
  }
  if (inputs.standby) return { kind: "standby" };
  return { kind: "none" };
}

/** The content key: a new key is a new piece of content for the transitions. */
export function contentKey(s: LiveSnapshot, shown: AudienceContent): string {
  const c = s.resolvedContent;
  return [shown.kind, c?.type ?? "", s.liveItem, s.liveSlide, c?.version ?? "", shown.kind === "text" ? shown.text.length : ""].join("|");
}

export const STANDBY_MS = 1_800_000;
export const FULLSCREEN_DELAY_MS = 1000;
/** A playback report is sent when the position moved more than this, or play/pause changed. */
export const MEDIA_REPORT_STEP_S = 0.5;

/** The audience video's playback reports to the console: only real moves and play/pause changes. */
export class MediaStatusReporter {
  private last: MediaStatus | null = null;

  constructor(private readonly send: (status: MediaStatus) => void) {}

  /** The element's state at a time update, play or pause; `force` sends it whatever changed. */
  report(v: { currentTime: number; duration: number; paused: boolean }, force = false): void {
    const status: MediaStatus = {
      currentTime: Number.isFinite(v.currentTime) ? v.currentTime : 0,
      duration: Number.isFinite(v.duration) ? v.duration : 0,
      isPlaying: !v.paused,
    };
    const last = this.last;
    const moved = !last || Math.abs(status.currentTime - last.currentTime) > MEDIA_REPORT_STEP_S;
    if (!force && !moved && last && last.isPlaying === status.isPlaying) return;
    this.last = status;
    this.send(status);
  }

  /** A new clip: the next report goes out whatever it says. */
  reset(): void {
    this.last = null;
  }
}

/** The part of a media element the transport commands drive. */
export interface MediaElementLike {
  currentTime: number;
  loop: boolean;
  ended: boolean;
  muted: boolean;
  play(): Promise<void> | void;
  pause(): void;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const field = (p: unknown, k: string): unknown => (p && typeof p === "object" ? (p as Record<string, unknown>)[k] : undefined);

/** The transport commands for the audience video, by channel; nothing happens without a video. */
export function mediaCommandHandlers(
  video: () => MediaElementLike | null,
  logger: { warn(message: string, data?: unknown): void },
): Record<MediaCommandEvent, (payload?: unknown) => void> {
  const play = (v: MediaElementLike) => {
    try {
      void Promise.resolve(v.play()).catch((e) => logger.warn("[ProjectionView] Play failed:", String(e)));
    } catch (e) {
      logger.warn("[ProjectionView] Play failed:", String(e));
    }
  };
  const withVideo = (fn: (v: MediaElementLike, p: unknown) => void) => (p?: unknown) => {
    const v = video();
    if (v) fn(v, p);
  };
  return {
    remote_command_media_play: withVideo((v, p) => {
      const at = num(field(p, "position"));
      if (at !== null) v.currentTime = at;
      play(v);
    }),
    remote_command_media_pause: withVideo((v) => v.pause()),
    remote_command_media_stop: withVideo((v) => {
      v.pause();
      v.currentTime = 0;
    }),
    remote_command_media_seek: withVideo((v, p) => {
      const at = num(field(p, "position"));
      if (at !== null) v.currentTime = at;
    }),
    remote_command_media_loop: withVideo((v, p) => {
      const loop = field(p, "loop");
      if (typeof loop !== "boolean") return;
      const restart = loop && !v.loop && v.ended;
      v.loop = loop;
      if (restart) {
        v.currentTime = 0;
        play(v);
      }
    }),
  };
}
