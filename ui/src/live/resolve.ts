// Content resolution: a tab and an item id become one displayable content record.
import { parseVerseList } from "../bible/verseFormat";
import type { LiveServices, Song, VerseRecord } from "./services";
import type { ContentRecord, LiveSnapshot } from "./types";

export interface Resolution {
  resolved: ContentRecord | null;
  actualTab: string;
}

type Deps = Pick<LiveServices, "bible" | "songs" | "notes" | "presentations" | "media" | "logger">;

const VIDEO_EXT = /\.(mp4|mov|webm|avi|mkv)$/i;
const AUDIO_EXT = /\.(mp3|wav|ogg|flac|m4a|aac)$/i;

/** `version` and `translation` each fall back to the other, then to "KJV". */
export function withVersion<T extends { version?: string; translation?: string }>(verse: T): T {
  const version = verse.version || verse.translation || "KJV";
  const translation = verse.translation || verse.version || "KJV";
  return { ...verse, version, translation };
}

export function songLyrics(song: Song | null | undefined): string[] {
  if (!song) return [];
  if (Array.isArray(song.lyrics)) return song.lyrics;
  if (typeof song.lyrics === "string") return song.lyrics.split(/\n\s*\n/).map((s) => s.trim()).filter(Boolean);
  return [];
}

export function selectedVersion(state: Pick<LiveSnapshot, "appSettings">): string {
  return state.appSettings.selectedBibleVersion || "KJV";
}

async function attempt<T>(fn: () => Promise<T>): Promise<T | null> {
  try {
    return (await fn()) ?? null;
  } catch {
    return null;
  }
}

export async function findSong(deps: Deps, state: LiveSnapshot, id: string): Promise<Song | null> {
  const live = state.resolvedContent;
  if (live?.type === "songs" && (live.song as Song | undefined)?.id === id) return live.song as Song;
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
): Promise<ContentRecord> {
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

async function resolveMedia(deps: Deps, id: string): Promise<ContentRecord | null> {
  const item = await attempt(() => deps.media.getMediaById(id));
  if (!item) return null;
  const mediaUrl = (await attempt(() => deps.media.getMediaUrl(item))) ?? item.url ?? "";
  return { type: "media", mediaItem: item, mediaUrl };
}

async function resolveBible(deps: Deps, state: LiveSnapshot, id: string, slide: number): Promise<VerseRecord | null> {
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

async function resolveNote(deps: Deps, state: LiveSnapshot, id: string, slide: number): Promise<ContentRecord | null> {
  const noteId = id.replace(/^note:/, "");
  const live = state.resolvedContent;
  const liveNote = live?.type === "notes" ? (live.note as { id?: string } | undefined) : undefined;
  const note = liveNote?.id === noteId ? liveNote : await attempt(() => deps.notes.getNoteById(noteId));
  return note ? { type: "notes", note, slide } : null;
}

async function resolveSlide(deps: Deps, id: string, slide: number): Promise<ContentRecord | null> {
  const parts = id.split(":");
  const presentationId = parts[1] ?? "";
  let index = slide;
  if (parts.length > 2) {
    const n = parseInt(parts[2], 10);
    index = Number.isNaN(n) ? 0 : n;
  }
  const s = await attempt(() => deps.presentations.getSlide(presentationId, index));
  if (!s) return null;
  return {
    type: "powerpoint",
    slideHtml: s.html ?? "",
    slideType: s.videoUrl && !s.type ? "video" : s.type || "image",
    videoUrl: s.videoUrl,
    videoTitle: s.videoTitle,
  };
}

/**
 * Resolves an item of a tab. Never fails: a lookup that throws counts as nothing found.
 * Ids with the "note:" and "game:" prefixes resolve as notes and games on every tab.
 */
export async function resolveContent(
  deps: Deps,
  state: LiveSnapshot,
  tab: string,
  id: string,
  slide = 0,
  loop = false,
): Promise<Resolution> {
  try {
    if (!id) return { resolved: null, actualTab: tab };
    if (tab === "games" || id.startsWith("game:")) return { resolved: { type: "games" }, actualTab: "games" };
    if (id.startsWith("note:") && tab !== "media_player") {
      return { resolved: await resolveNote(deps, state, id, slide), actualTab: "notes" };
    }
    switch (tab) {
      case "bookmarks": {
        const song = await findSong(deps, state, id);
        if (song) return { resolved: { type: "songs", song, slide }, actualTab: "songs" };
        if (id.includes(":") || id.includes("_")) {
          const verse = await attempt(() => deps.bible.getVerseById(id));
          if (verse) return { resolved: { type: "bible", verse: withVersion(verse) }, actualTab: "bible" };
        }
        const media = await resolveMedia(deps, id);
        if (media) return { resolved: media, actualTab: "media" };
        return { resolved: null, actualTab: tab };
      }
      case "bible": {
        const verse = await resolveBible(deps, state, id, slide);
        return { resolved: verse ? { type: "bible", verse } : null, actualTab: tab };
      }
      case "songs": {
        const song = await findSong(deps, state, id);
        return { resolved: song ? { type: "songs", song, slide } : null, actualTab: tab };
      }
      case "media": {
        if (id.startsWith("#") || id.startsWith("color:")) {
          const colour = id.replace(/^color:/, "");
          return {
            resolved: {
              type: "media",
              mediaItem: { id, name: colour, url: colour, type: "image", category: "background", timestamp: Date.now() },
              mediaUrl: colour,
            },
            actualTab: tab,
          };
        }
        return { resolved: await resolveMedia(deps, id), actualTab: tab };
      }
      case "powerpoint":
        return { resolved: id.startsWith("ppt:") ? await resolveSlide(deps, id, slide) : null, actualTab: tab };
      case "notes":
        return { resolved: await resolveNote(deps, state, id, slide), actualTab: tab };
      case "browser":
        return { resolved: id.startsWith("browser:") ? { type: "browser", url: id.slice("browser:".length) } : null, actualTab: tab };
      case "media_player":
        return { resolved: await resolveMediaPlayer(deps, id, loop, "[App] media_player cover-art failed:"), actualTab: tab };
      default:
        return { resolved: null, actualTab: tab };
    }
  } catch {
    return { resolved: null, actualTab: tab };
  }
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

/** The live item resolved again: the new record and its text, or nothing found. */
export async function reResolveLive(
  deps: Deps,
  state: LiveSnapshot,
): Promise<{ content: ContentRecord | null; text: string }> {
  const { liveItem: item, liveTab: tab, liveSlide } = state;
  const current = state.resolvedContent;
  try {
    if (tab === "bible" && !item.startsWith("note:")) {
      let verse = await deps.bible.getVerseById(item);
      if (!verse && (item.includes(" ") || !item.includes(":"))) {
        const query = item.replace(/\s*\([^)]*\)\s*$/, "");
        const hits = await deps.bible.search(query, selectedVersion(state), "reference");
        verse = hits[0] ?? null;
      }
      if (!verse) return { content: null, text: "" };
      const cv = current?.type === "bible" ? (current.verse as VerseRecord | undefined) : undefined;
      if (cv && Array.isArray(cv.verses) && cv.verses.length > 1 && cv.book === verse.book && cv.chapter === verse.chapter) {
        return { content: current, text: cv.text ?? "" };
      }
      const filled = withVersion(verse);
      return { content: { type: "bible", verse: filled }, text: filled.text ?? "" };
    }
    if (tab === "notes" || item.startsWith("note:")) {
      const note = await deps.notes.getNoteById(item.replace(/^note:/, ""));
      if (!note) return { content: null, text: "" };
      const slides = deps.notes.splitSlides(note.content ?? "");
      const text = slides[liveSlide] ?? slides[0] ?? note.content ?? "";
      return { content: { type: "notes", note, slide: liveSlide }, text };
    }
    switch (tab) {
      case "songs": {
        const song = await deps.songs.getSongById(item);
        if (!song) return { content: null, text: "" };
        const record: ContentRecord = { type: "songs", song, slide: liveSlide };
        const carried =
          current?.type === "songs" && (current.song as Song | undefined)?.id === song.id && typeof current.slideText === "string"
            ? (current.slideText as string)
            : undefined;
        if (carried !== undefined) record.slideText = carried;
        const lyrics = songLyrics(song);
        let text = "";
        if (liveSlide >= 0 && liveSlide < lyrics.length) {
          text = lyrics[liveSlide];
          if (carried === undefined) record.slideText = text;
        }
        return { content: record, text };
      }
      case "media":
        return { content: await resolveMedia(deps, item), text: "" };
      case "media_player": {
        const mi = current?.type === "media_player" ? (current.mediaItem as { id?: string; thumbnail?: string }) : undefined;
        if (mi?.id === item) return { content: current, text: "" };
        const content = await resolveMediaPlayer(deps, item, Boolean(current?.mediaLoop), "[App] media_player live cover-art failed:", mi?.thumbnail ?? "");
        return { content, text: "" };
      }
      case "powerpoint": {
        if (!item.startsWith("ppt:")) return { content: null, text: "" };
        const content = await resolveSlide(deps, item, liveSlide);
        if (!content) return { content: null, text: "" };
        const text = content.slideType === "video" ? (content.videoTitle as string) || "Video Slide" : "PowerPoint Slide";
        return { content, text };
      }
      case "browser":
        return item.startsWith("browser:") ? { content: { type: "browser", url: item.slice(8) }, text: "" } : { content: null, text: "" };
      default:
        return { content: null, text: "" };
    }
  } catch (e) {
    deps.logger.warn("[App] Resolution failed", String(e));
    return { content: null, text: "" };
  }
}
