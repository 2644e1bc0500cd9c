// Content sent from a paired phone, and verses staged by the voice features.
import { withVersion } from "./resolve";
import type { LiveModel } from "./model";
import { OPERATOR_PRIORITY_MS } from "./model";
import type { Song } from "./services";
import type { ContentRecord } from "./types";
import { isKind, KINDS } from "../content/kinds";
import { isSongContent } from "../content/records";
import { PHONE_EVENT_SHAPES } from "../bridge";
import { phoneLog } from "../core/phoneLog";

export const REMOTE_DRAFT = "remote-draft";

export interface PhoneOptions {
  /** The folder phone uploads are cached in; a `localPath` is used only inside it. */
  uploadDir: string;
}

function text(v: unknown): string {
  return typeof v === "string" ? v : v === undefined || v === null ? "" : String(v);
}

/** Resolves `.` and `..` of an absolute POSIX path; null for anything else. */
function normalizePath(path: string): string | null {
  if (!path.startsWith("/") || path.includes("\0")) return null;
  const out: string[] = [];
  for (const part of path.split("/")) {
    if (!part || part === ".") continue;
    if (part === "..") {
      if (out.length === 0) return null;
      out.pop();
    } else out.push(part);
  }
  return "/" + out.join("/");
}

/** The local path of a phone upload, when it lies inside the upload folder. */
export function acceptedLocalPath(localPath: unknown, uploadDir: string): string | null {
  if (typeof localPath !== "string" || !localPath || !uploadDir) return null;
  let raw = localPath;
  if (raw.startsWith("file://")) {
    try {
      raw = decodeURIComponent(raw.slice(7));
    } catch {
      return null;
    }
  }
  const path = normalizePath(raw);
  const dir = normalizePath(uploadDir);
  if (!path || !dir) return null;
  return path.startsWith(dir === "/" ? "/" : dir + "/") && path !== dir ? path : null;
}

/** The file a phone server media address names (its `path`), or null when it is no such address. */
export function localMediaPath(url: string): string | null {
  try {
    const u = new URL(url);
    return u.pathname === "/local-media" ? u.searchParams.get("path") : null;
  } catch {
    return null;
  }
}

/** A LAN address of the phone server's media route becomes localhost (same port and path). */
export function localMediaUrl(url: string): string {
  if (!url.startsWith("http://") || !url.includes("/local-media") || url.includes("localhost") || url.includes("127.0.0.1")) {
    return url;
  }
  try {
    const u = new URL(url);
    u.hostname = "localhost";
    return u.toString();
  } catch {
    return url;
  }
}

/** The bounds of a phone's song, from the row the core and the bridge checked it against. */
const SONG_ROW = PHONE_EVENT_SHAPES.remote_command_project_song.fields;
const boundOf = (key: string) => SONG_ROW.find((f) => f.key === key) as { most?: number } | undefined;
/** The most slides a song from a phone may have (slide numbers lie below it). */
export const PHONE_SONG_SLIDES = (boundOf("slide")?.most ?? 499) + 1;
const MAX_LINES_PER_SLIDE = boundOf("linesPerSlide")?.most ?? 64;

/** The slides of a phone's song; null when it would have more than a phone's song may. */
function songSlides(payload: Record<string, unknown>): string[] | null {
  const lyrics = payload.lyrics;
  if (Array.isArray(lyrics)) return lyrics.length <= PHONE_SONG_SLIDES ? lyrics.map(text) : null;
  const body = text(lyrics);
  const n = payload.linesPerSlide;
  let slides: string[];
  if (typeof n === "number" && Number.isInteger(n) && n >= 1 && n <= MAX_LINES_PER_SLIDE) {
    const lines = body.split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
    if (lines.length > PHONE_SONG_SLIDES * n) return null;
    slides = [];
    for (let i = 0; i < lines.length; i += n) slides.push(lines.slice(i, i + n).join("\n"));
  } else {
    slides = body.split(/\r?\n\s*\r?\n/).map((s) => s.trim()).filter(Boolean);
  }
  return slides.length <= PHONE_SONG_SLIDES ? slides : null;
}

function queuePatch(payload: Record<string, unknown>): { currentQueueItemId?: string } {
  const q = payload.queueItemId;
  return q === undefined || q === null || q === "" ? {} : { currentQueueItemId: String(q) };
}

const DRAFT = {
  liveItem: REMOTE_DRAFT,
  previewItem: REMOTE_DRAFT,
  isProjecting: true,
  isClear: false,
  isBlackout: false,
};

export function projectSong(model: LiveModel, payload: Record<string, unknown>): void {
  const logger = phoneLog(model.services.logger);
  logger.info("[App] Remote PROJECT_SONG:", payload);
  const title = text(payload.title);
  const slideText = typeof payload.slideText === "string" ? payload.slideText : undefined;
  const hasLyrics = Array.isArray(payload.lyrics) ? payload.lyrics.length > 0 : Boolean(text(payload.lyrics));
  if (!title || (!hasLyrics && !slideText)) return;
  const index = Number.isInteger(payload.slide) && (payload.slide as number) >= 0 ? (payload.slide as number) : 0;
  const s = model.getSnapshot();
  const liveSong = isSongContent(s.resolvedContent) ? (s.resolvedContent.song as Song | undefined) : undefined;
  const sameSong = liveSong && liveSong.title === title && Array.isArray(liveSong.lyrics);
  const lyrics = sameSong ? [...(liveSong!.lyrics as string[])] : songSlides(payload);
  // A song is built only within a phone's song: the slide a phone names, and the empty slides
  // before it, never past its most slides.
  if (!lyrics || index >= PHONE_SONG_SLIDES) {
    logger.warn(`[App] Remote song refused: it would have more than ${PHONE_SONG_SLIDES} slides`);
    return;
  }
  if (slideText !== undefined && lyrics[index] !== slideText) {
    while (lyrics.length < index) lyrics.push("");
    lyrics[index] = slideText;
  }
  const unchanged = sameSong && JSON.stringify(lyrics) === JSON.stringify(liveSong!.lyrics);
  const song = unchanged ? liveSong! : { id: REMOTE_DRAFT, title, lyrics, category: "worship", timestamp: Date.now() };
  const resolvedContent: ContentRecord = { type: "songs", song, slide: index };
  model.logLiveEvent("Remote Song", title || "Song", "song");
  model.applyLive({
    ...DRAFT,
    ...queuePatch(payload),
    liveTab: "songs",
    activeTab: "songs",
    liveSlide: index,
    previewSlide: index,
    liveOverrideText: "",
    resolvedContent,
    previewResolvedContent: resolvedContent,
  });
}

export function projectText(model: LiveModel, payload: Record<string, unknown>): void {
  const body = text(payload.text);
  if (!body) return;
  const title = text(payload.title) || "Note";
  model.logLiveEvent("Remote Note", title, "system");
  model.applyLive({
    ...DRAFT,
    ...queuePatch(payload),
    liveTab: "notes",
    liveOverrideText: body,
    // A phone's note is text: the surfaces show it as written, never as markup.
    resolvedContent: { type: "notes", note: { title, content: body, isPlainText: true } },
    previewResolvedContent: { type: "notes", note: { title, content: body, isPlainText: true } },
  });
  phoneLog(model.services.logger).info(`[App] Remote PROJECT_TEXT: ${title}`);
}

/** The media status a phone's upload goes live with: playing, as the upload route told the phones. */
const UPLOAD_PLAYING = { currentTime: 0, duration: 0, isPlaying: true };

export function projectMedia(model: LiveModel, payload: Record<string, unknown>, options: PhoneOptions, uploaded = false): void {
  const { media } = model.services;
  const logger = phoneLog(model.services.logger);
  logger.info("[App] Remote PROJECT_MEDIA:", payload);
  const sent = text(payload.url);
  if (!sent) return;
  const url = localMediaUrl(sent);
  // The file is shown by its path when it is an upload: named as `localPath`, or by the media
  // address of the phone server, which needs a device token the console does not hold.
  const local = acceptedLocalPath(payload.localPath, options.uploadDir) ?? (payload.localPath ? null : acceptedLocalPath(localMediaPath(sent), options.uploadDir));
  if (payload.localPath && !local) logger.warn("[App] Remote media path outside the upload folder ignored");
  const mediaUrl = local ? media.toLocalFileUrl(local) : url;
  const kind = payload.type === "video" || payload.type === "audio" ? payload.type : "image";
  const name = text(payload.title) || "Media";
  const mediaItem = {
    id: "remote-media",
    isMobileProjected: true,
    name,
    type: kind,
    url: mediaUrl,
    networkUrl: sent,
    category: "worship",
    timestamp: Date.now(),
  };
  model.logLiveEvent("Remote Media", name, "media");
  const content: ContentRecord = { type: "media", mediaUrl, networkUrl: sent, mediaItem };
  model.applyLive({
    ...DRAFT,
    liveTab: "media",
    activeTab: "media",
    liveOverrideText: "",
    resolvedContent: content,
    previewResolvedContent: content,
    ...(uploaded ? { mediaStatus: { ...UPLOAD_PLAYING } } : {}),
  });
}

/**
 * A file a phone uploaded, from the core's upload route, which has already told the phones it is
 * live and playing: it goes live as a phone's media, and the state the console publishes for it
 * is the one the phones were told.
 */
export function projectUpload(model: LiveModel, payload: Record<string, unknown>, options: PhoneOptions): void {
  projectMedia(model, payload, options, true);
}

export function projectItem(model: LiveModel, payload: Record<string, unknown>): Promise<void> | undefined {
  phoneLog(model.services.logger).info("[App] Remote PROJECT_ITEM:", payload);
  const tab = text(payload.tab);
  const id = text(payload.id);
  if (!tab || !id) return undefined;
  const slide = typeof payload.slide === "number" && Number.isFinite(payload.slide) ? payload.slide : 0;
  return model.quickLive(tab, id, slide);
}

/**
 * A phone's scripture. With text, the verse goes live as sent (no lookup), under the id
 * version:reference:chapter:verse, so that next and previous step on from it in the Bible store;
 * without text, the verse of the selected (or given) version is looked up and put live.
 */
export async function projectScripture(model: LiveModel, payload: Record<string, unknown>): Promise<void> {
  phoneLog(model.services.logger).info("[App] Remote PROJECT_SCRIPTURE:", payload);
  const queue = queuePatch(payload);
  const body = text(payload.text);
  if (body) {
    const version = text(payload.version) || "KJV";
    const book = text(payload.reference) || text(payload.book) || "Bible";
    const chapterText = text(payload.chapter) || "0";
    const verseText = text(payload.verse) && text(payload.verse) !== "0" ? text(payload.verse) : "1";
    const chapter = Number.isFinite(Number(payload.chapter)) && text(payload.chapter) ? Number(payload.chapter) : 0;
    const verse = Number(payload.verse) || 1;
    const record = withVersion({ id: `${version}:${book}:${chapterText}:${verseText}`, book, chapter, verse, text: body, version, translation: version });
    model.logLiveEvent("Remote Scripture", `${book} ${chapterText}:${verseText}`, "bible");
    const content: ContentRecord = { type: "bible", version: Date.now(), verse: record };
    model.applyLive({
      ...DRAFT,
      ...queue,
      liveTab: "bible",
      activeTab: "bible",
      liveOverrideText: "",
      resolvedContent: content,
      previewResolvedContent: content,
    });
    return;
  }
  const book = text(payload.book).trim();
  const chapter = text(payload.chapter);
  if (!book || !chapter) return;
  const version = text(payload.version) || model.getSnapshot().appSettings.selectedBibleVersion || "KJV";
  const verse = text(payload.verse) || "1";
  const found = await model.services.bible.getVerse(version, book, Number(chapter), Number(verse)).catch(() => null);
  if (!found) return;
  await model.quickLive("bible", found.id, found.verse);
  model.applyWorkspace(queue);
  model.logLiveEvent("Remote Scripture", `${book} ${chapter}:${verse}`, "bible");
}

/** The phone commands by type, as the console's event handlers call them. */
export function phoneCommandHandlers(model: LiveModel, options: PhoneOptions): Record<string, (payload: unknown) => unknown> {
  const obj = (p: unknown) => (p && typeof p === "object" ? (p as Record<string, unknown>) : {});
  return {
    project_song: (p) => projectSong(model, obj(p)),
    project_text: (p) => projectText(model, obj(p)),
    project_media: (p) => projectMedia(model, obj(p), options),
    project_item: (p) => projectItem(model, obj(p)),
    project_scripture: (p) => projectScripture(model, obj(p)),
  };
}

export interface DetectedVerse {
  id?: string;
  book: string;
  chapter: number;
  verse: number;
  verseEnd?: number;
  reference?: string;
  text?: string;
  version?: string;
}

/** Shows a verse the voice features heard in the preview, unless the operator is busy. */
export function stageDetectedVerse(model: LiveModel, v: DetectedVerse): boolean {
  const s = model.getSnapshot();
  const { logger } = model.services;
  if (!s.voiceMode || !s.voiceHubInBackground || s.appSettings.voiceAutoSync) return false;
  if (!v?.book || !v.chapter || !v.verse) return false;
  const where = `${v.book} ${v.chapter}:${v.verse}`;
  if (model.now() - model.lastManualInteraction < OPERATOR_PRIORITY_MS) {
    logger.info(`[VoiceMode] Suppressed background preview staging: operator interacting (${where})`);
    return false;
  }
  if (!isKind(s.activeTab, KINDS.verse)) {
    logger.info(`[VoiceMode] Suppressed background preview staging: operator on tab '${s.activeTab}'`);
    return false;
  }
  // The version the verse was looked up in labels it; the setting only stands in for a missing one.
  const version = v.version || s.appSettings.selectedBibleVersion || "NKJV";
  const id = v.id || `${v.book}|${v.chapter}|${v.verse}`;
  const context = `${v.book}|${v.chapter}`;
  model.applyWorkspace({
    selectedContextId: context,
    tabContexts: { ...s.tabContexts, bible: context },
    previewItem: id,
    previewSlide: v.verse || 0,
    previewOverrideText: "",
    previewResolvedContent: {
      type: "bible",
      verse: {
        id,
        book: v.book,
        chapter: v.chapter,
        verse: v.verse,
        verseEnd: v.verseEnd,
        reference: v.reference || where,
        text: v.text || "",
        translation: version,
        version,
      },
    },
    voicePreviewStaged: true,
  });
  logger.info(`[VoiceMode] Staged detected verse in Preview Monitor: ${where}`);
  return true;
}
