// The records the pages keep in their database and pass between services: one definition each.
// Records of older builds may lack fields, so every field beyond the identity is read with care.
import { KINDS } from "./kinds";
export type { MediaItem, MediaType } from "./mediaItem";
import type { MediaItem } from "./mediaItem";

export interface Song {
  id: string;
  title: string;
  artist?: string;
  category?: string;
  /** One text per slide (older records may hold one text). */
  lyrics: string[] | string;
  timestamp?: number;
  [field: string]: unknown;
}

export interface Note {
  id: string;
  title: string;
  content: string;
  timestamp?: number;
  updatedAt?: number;
  fontSize?: number;
  [field: string]: unknown;
}

export interface Bookmark {
  id: string;
  tab: string;
  contentId?: string;
  slide?: number;
  title?: string;
  subtitle?: string;
  previewText?: string;
  timestamp?: number;
  order?: number;
  [field: string]: unknown;
}

export interface Presentation {
  id: string;
  name: string;
  slideCount: number;
  timestamp?: number;
  type?: string;
  thumbnail?: string;
  autoSlideInterval?: number;
  autoSlideLoop?: boolean;
  [field: string]: unknown;
}

export interface PresentationSlide {
  presentationId: string;
  slideIndex: number;
  html?: string;
  type?: string;
  videoUrl?: string;
  videoTitle?: string;
  duration?: number;
  [field: string]: unknown;
}


// ------------------------------------------------------------ content: what a live item resolves to

/** What every piece of content may carry: a new instance number and its slide. */
interface ContentBase {
  version?: number;
  slide?: number;
  [field: string]: unknown;
}

/** A verse as the outputs show it: one verse, or a passage with its verses and reference. */
export interface VerseContent extends ContentBase {
  type: "bible";
  verse: { id?: string; version?: string; translation?: string; book: string; chapter: number; verse: number; verseEnd?: number; text: string; reference?: string; verses?: { text?: string }[]; [field: string]: unknown };
}

export interface SongContent extends ContentBase {
  type: "songs";
  song: Song;
  /** The slide's text as edited for the outputs. */
  slideText?: string;
}

export interface NoteContent extends ContentBase {
  type: "notes";
  note: Note;
}

/** One page of a presentation: its picture, or its video. */
export interface SlideRecord extends ContentBase {
  type: "powerpoint";
  slideHtml?: string;
  slideType?: string;
  videoUrl?: string;
  videoTitle?: string;
}

export interface MediaContent extends ContentBase {
  type: "media";
  mediaUrl?: string;
  mediaItem?: MediaItem;
}

export interface MediaPlayerContent extends ContentBase {
  type: "media_player";
  mediaUrl?: string;
  mediaItem?: MediaItem;
  mediaLoop?: boolean;
}

export interface GameContent extends ContentBase {
  type: "games";
}

export interface BrowserContent extends ContentBase {
  type: "browser";
  url: string;
}

/** Content of a known kind, told apart by `type` (the rows of content/kinds). */
export type Content = VerseContent | SongContent | NoteContent | SlideRecord | MediaContent | MediaPlayerContent | GameContent | BrowserContent;

type Typed = { type?: unknown } | null | undefined;
const guard =
  <C extends Content>(row: { type: C["type"] }) =>
  (c: Typed): c is C & Typed & object =>
    !!c && c.type === row.type;

export const isVerseContent = guard<VerseContent>(KINDS.verse);
export const isSongContent = guard<SongContent>(KINDS.song);
export const isNoteContent = guard<NoteContent>(KINDS.note);
export const isSlideContent = guard<SlideRecord>(KINDS.slide);
export const isMediaContent = guard<MediaContent>(KINDS.media);
export const isMediaPlayerContent = guard<MediaPlayerContent>(KINDS.mediaPlayer);
export const isGameContent = guard<GameContent>(KINDS.game);
export const isBrowserContent = guard<BrowserContent>(KINDS.browser);
