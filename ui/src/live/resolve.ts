// The lookups behind content resolution: verses, songs, notes, slides and media as content records.
// Which kind an id belongs to and how it resolves are the rows of ./kinds.
import { parseVerseList } from "../bible/verseFormat";
import type { LiveServices, Song, VerseRecord } from "./services";
import type { ContentRecord, LiveSnapshot } from "./types";
import { isNoteContent, isSongContent, type MediaContent, type MediaPlayerContent, type NoteContent, type SlideRecord } from "../content/records";

type Deps = Pick<LiveServices, "bible" | "songs" | "notes" | "presentations" | "media" | "logger">;

const VIDEO_EXT = /\.(mp4|mov|webm|avi|mkv)$/i;
const AUDIO_EXT = /\.(mp3|wav|ogg|flac|m4a|aac)$/i;

/** `version` and `translation` each fall back to the other, then to "KJV". */
export function withVersion<T extends { version?: string; translation?: string }>(verse: T): T {
  const version = verse.version || verse.translation || "KJV";
  const translation = verse.translation || verse.version || "KJV";
  return { ...verse, version, translation };
}

export function songLyrics(song: Pick<Song, "lyrics"> | { lyrics?: Song["lyrics"] } | null | undefined): string[] {
  if (!song) return [];
  if (Array.isArray(song.lyrics)) return song.lyrics;
  if (typeof song.lyrics === "string") return song.lyrics.split(/\n\s*\n/).map((s) => s.trim()).filter(Boolean);
  return [];
}

export function selectedVersion(state: Pick<LiveSnapshot, "appSettings">): string {
  return state.appSettings.selectedBibleVersion || "KJV";
}

export async function attempt<T>(fn: () => Promise<T>): Promise<T | null> {
  try {
    return (await fn()) ?? null;
  } catch {
    return null;
  }
}

export async function findSong(deps: Deps, state: LiveSnapshot, id: string): Promise<Song | null> {
  const live = state.resolvedContent;
  if (isSongContent(live) && (live.song as Song | undefined)?.id === id) return live.song as Song;
  const cached = (() => {
    try {
      return deps.songs.getSongSync(id);
    } catch {
      return undefined;
    }
  })();
  return cached ?? (await attempt(async () => (await deps.songs.getSongById(id)) ?? null));
}

function mediaPlayerType(id: string): "video" | "audio" | "image" {
  if (VIDEO_EXT.test(id)) return "video";
  if (AUDIO_EXT.test(id)) return "audio";
  return "image";
}

/** The media-player record of a file path or "file://" URL. */
export async function resolveMediaPlayer(
  deps: Deps,
  id: string,
  loop: boolean,
  coverFailure: string,
  keepThumbnail = "",
): Promise<MediaPlayerContent> {
  const type = mediaPlayerType(id);
  const segments = id.replace(/^file:\/\//, "").split(/[\\/]/);
  const name = decodeURIComponent(segments[segments.length - 1] || id);
  const url = deps.media.toLocalFileUrl(id);
  let thumbnail = keepThumbnail;
  if (type === "audio" && !thumbnail) {
    try {
      const art = await deps.media.coverArt(id.replace(/^file:\/\//, ""));
      if (typeof art === "string" && art) thumbnail = art;
    } catch (e) {
      deps.logger.warn(coverFailure, String(e));
    }
  }
  return {
    type: "media_player",
    mediaItem: { id, name, type, url, thumbnail, category: "worship", timestamp: Date.now() },
    mediaUrl: url,
    mediaLoop: loop,
  };
}

export async function resolveMedia(deps: Deps, id: string): Promise<MediaContent | null> {
  const item = await attempt(() => deps.media.getMediaById(id));
  if (!item) return null;
  const mediaUrl = (await attempt(() => deps.media.getMediaUrl(item))) ?? item.url ?? "";
  return { type: "media", mediaItem: item, mediaUrl };
}

export async function resolveBible(deps: Deps, state: LiveSnapshot, id: string, slide: number): Promise<VerseRecord | null> {
  const version = selectedVersion(state);
  if (id.includes("|")) {
    const [book, chapterText, list] = id.split("|");
    const chapter = parseInt(chapterText, 10);
    let verse: VerseRecord | null = null;
    if (list) {
      const numbers = parseVerseList(list);
      if (numbers.length > 0) verse = await attempt(() => deps.bible.getCompositeVerse(version, book, chapter, numbers));
    }
    if (!verse) {
      const verses = (await attempt(() => deps.bible.getVerses(version, book, chapter))) ?? [];
      if (verses.length > 0) verse = (slide > 0 ? verses[slide - 1] : undefined) ?? verses[0];
    }
    return verse ? withVersion(verse) : null;
  }
  const verse = await attempt(() => deps.bible.getVerseById(id));
  return verse ? withVersion(verse) : null;
}

export async function resolveNote(deps: Deps, state: LiveSnapshot, id: string, slide: number): Promise<NoteContent | null> {
  const noteId = id.replace(/^note:/, "");
  const live = state.resolvedContent;
  const liveNote = isNoteContent(live) ? live.note : undefined;
  const note = liveNote?.id === noteId ? liveNote : await attempt(() => deps.notes.getNoteById(noteId));
  return note ? { type: "notes", note, slide } : null;
}

/** A presentation slide; with `strict` a failed lookup is thrown instead of counting as nothing. */
export async function resolveSlide(deps: Deps, id: string, slide: number, strict = false): Promise<SlideRecord | null> {
  const parts = id.split(":");
  const presentationId = parts[1] ?? "";
  let index = slide;
  if (parts.length > 2) {
    const n = parseInt(parts[2], 10);
    index = Number.isNaN(n) ? 0 : n;
  }
  const get = () => deps.presentations.getSlide(presentationId, index);
  const s = strict ? await get() : await attempt(get);
  if (!s) return null;
  return {
    type: "powerpoint",
    slideHtml: s.html ?? "",
    slideType: s.videoUrl && !s.type ? "video" : s.type || "image",
    videoUrl: s.videoUrl,
    videoTitle: s.videoTitle,
  };
}

/** A plain colour chosen as background media ("#…" or "color:…"). */
export function colourItem(id: string): MediaContent {
  const colour = id.replace(/^color:/, "");
  return {
    type: "media",
    mediaItem: { id, name: colour, url: colour, type: "image", category: "background", timestamp: Date.now() },
    mediaUrl: colour,
  };
}

const VERSE_NOISE = ["confidence", "track", "rawQuote", "matchType", "detectedAt", "timestamp", "pinned", "pinnedAt"];

/** The comparable form of a record: no instance marks, slide or verse-detection fields. */
export function normalizeForCompare(record: ContentRecord | null | undefined, keepSlide = false): string {
  if (!record) return "null";
  const { version: _v, timestamp: _t, slide, ...rest } = record as ContentRecord & { timestamp?: unknown };
  if (keepSlide && slide !== undefined) (rest as ContentRecord).slide = slide;
  if (rest.verse && typeof rest.verse === "object") {
    const verse = { ...(rest.verse as Record<string, unknown>) };
    for (const k of VERSE_NOISE) delete verse[k];
    rest.verse = verse;
  }
  return JSON.stringify(rest, Object.keys(flatKeys(rest)).sort());
}

// Every key at every depth, so JSON.stringify's replacer list keeps nested fields in a stable order.
function flatKeys(value: unknown, acc: Record<string, true> = {}): Record<string, true> {
  if (Array.isArray(value)) value.forEach((v) => flatKeys(v, acc));
  else if (value && typeof value === "object") {
    for (const [k, v] of Object.entries(value)) {
      acc[k] = true;
      flatKeys(v, acc);
    }
  }
  return acc;
}
