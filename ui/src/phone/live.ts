// What the phone's preview card shows for a live state, and how the state moves the live markers
// the lists highlight with.
import { songLyricSlides, splitNoteContent, str } from "./content";
import { mediaKindOf } from "../content/audience";
import { shownAsOf, type ShownAs } from "../content/contentTypes";

export interface LiveMarkers {
  songId: string | null;
  songSlide: number | null;
  pptId: string | null;
  pptSlide: number | null;
  noteId: string | null;
  noteSlide: number | null;
}

export const NO_MARKERS: LiveMarkers = { songId: null, songSlide: null, pptId: null, pptSlide: null, noteId: null, noteSlide: null };

export type LiveKind = "cleared" | "verse" | "song" | "slide" | "note" | "media" | "idle";

export interface LiveView {
  kind: LiveKind;
  title: string;
  /** The card's text: plain text, HTML (a note paragraph, still to be sanitised) or nothing. */
  text: { as: "plain" | "html"; value: string } | null;
  pill: { label: string; icon: string } | null;
  image: string | null;
  blackout: boolean;
  badge: boolean;
  clearOn: boolean;
  blackOn: boolean;
  voiceOn: boolean;
  /** The state describes projected content: the markers were settled and highlights are due. */
  projecting: boolean;
  markers: LiveMarkers;
  /** The live verse, for the Bible browser's selection. */
  verse: { book: string; chapter: number; verse: number; text: string } | null;
}

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : null);
const pick = (o: Rec, a: string, b: string) => (o[a] !== undefined && o[a] !== null && o[a] !== "" ? o[a] : o[b]);
const index = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

const isVideo = (content: Rec) => mediaKindOf(rec(content.mediaItem), str(content.mediaUrl)) === "video";

/** The card each kind of shown content gets; anything else is the idle card. */
const CARD: Partial<Record<ShownAs, LiveKind>> = { verse: "verse", song: "song", slide: "slide", note: "note", media: "media" };

/** The card for one `state-update`, given the markers before it. */
export function describeLive(state: unknown, before: LiveMarkers): LiveView {
  const s = rec(state) ?? {};
  const content = rec(s.resolvedContent);
  const projecting = s.isProjecting === true && content !== null;
  const shown = content ? shownAsOf(content) : undefined;
  const kind: LiveKind = projecting && shown ? CARD[shown] ?? "idle" : "idle";
  const isClear = s.isClear === true;
  const isBlackout = s.isBlackout === true;
  const cleared = isClear && !isBlackout;

  let image: string | null = null;
  if (kind === "slide") image = str(content!.slideHtml) || null;
  if (kind === "media" && !isVideo(content!)) image = str(content!.mediaUrl) || null;
  if (cleared) image = null;

  const view: LiveView = {
    kind,
    title: "Idle Screen",
    text: { as: "plain", value: "No scripture or slide active" },
    pill: null,
    image,
    blackout: isBlackout,
    badge: s.isProjecting === true && !isBlackout && !isClear,
    clearOn: isClear,
    blackOn: isBlackout,
    voiceOn: s.isVoiceEnabled === true,
    projecting: false,
    markers: { ...before },
    verse: null,
  };
  if (cleared) {
    return { ...view, kind: "cleared", title: "Screen Cleared", text: { as: "plain", value: "Active slide contents are hidden" }, pill: { label: "CLEARED", icon: "✕" } };
  }

  const m = view.markers;
  const liveSlide = index(s.liveSlide);
  if (kind === "verse") {
    const v = rec(content!.verse)!;
    const book = str(pick(v, "book", "bookName"));
    const chapter = str(pick(v, "chapter", "chapterNumber"));
    const verse = str(pick(v, "verse", "verseNumber"));
    const translation = str(pick(v, "translation", "version")) || "KJV";
    view.title = `${book || "Bible"} ${chapter}:${verse} (${translation})`;
    view.text = { as: "plain", value: `"${str(v.text)}"` };
    view.pill = { label: "BIBLE", icon: "✝" };
    view.verse = { book, chapter: Number(chapter), verse: Number(verse), text: str(v.text) };
  } else if (kind === "song") {
    const song = rec(content!.song)!;
    const at = index(content!.slide) ?? liveSlide ?? 0;
    const id = str(song.id);
    m.songId = id && id !== "remote-draft" ? id : str(song.title);
    m.songSlide = at;
    view.title = str(song.title) || "Song";
    const lyric = songLyricSlides(song)[at];
    view.text = { as: "plain", value: lyric ? lyric : "No lyrics on this slide" };
    view.pill = { label: "SONG", icon: "♪" };
  } else if (kind === "slide") {
    const item = str(s.liveItem);
    if (item.startsWith("ppt:")) {
      const parts = item.split(":");
      m.pptId = parts[1] ?? "";
      const n = Number.parseInt(parts[2] ?? "", 10);
      m.pptSlide = Number.isNaN(n) ? 0 : n;
    } else {
      m.pptSlide = liveSlide ?? 0;
    }
    view.title = "PowerPoint Presentation";
    view.text = null;
    view.pill = { label: "SLIDE", icon: "▣" };
  } else if (kind === "note") {
    const note = rec(content!.note)!;
    const at = liveSlide ?? 0;
    m.noteId = str(note.id) || str(note.title);
    m.noteSlide = at;
    const slides = splitNoteContent(note.content);
    view.title = str(note.title) || "Sermon Note";
    view.text = { as: "html", value: slides[at] ?? slides[0] ?? "No content on this slide" };
    view.pill = { label: "NOTE", icon: "✎" };
  } else if (kind === "media") {
    const item = rec(content!.mediaItem) ?? {};
    view.title = str(item.name) || "Media Asset";
    view.text = isVideo(content!) ? { as: "plain", value: "🎥 Video Projection Active" } : null;
    view.pill = { label: "MEDIA", icon: "▶" };
  }

  if (projecting) {
    view.projecting = true;
    if (kind !== "song") m.songId = m.songSlide = null;
    if (kind !== "slide") m.pptId = m.pptSlide = null;
    if (kind !== "note") m.noteId = m.noteSlide = null;
  }
  return view;
}

const SERVER_ROUTES = new Set(["/live-slide-image", "/presentation-slide-image", "/local-media"]);

/**
 * A picture address the page can load: the remote server's own routes are asked for on the page's
 * origin with the device token; other web and picture-data addresses pass; anything else is dropped.
 */
export function pictureAddress(url: string, origin: string, token: string | null): string | null {
  if (!url) return null;
  if (/^data:image\//i.test(url)) return url;
  let u: URL;
  try {
    u = new URL(url, origin);
  } catch {
    return null;
  }
  if (SERVER_ROUTES.has(u.pathname)) {
    const own = new URL(u.pathname + u.search, origin);
    if (token) own.searchParams.set("token", token);
    return own.toString();
  }
  return u.protocol === "http:" || u.protocol === "https:" ? u.toString() : null;
}
