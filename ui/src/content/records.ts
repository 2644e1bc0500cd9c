// The records the pages keep in their database and pass between services: one definition each.
// Records of older builds may lack fields, so every field beyond the identity is read with care.
import { KINDS } from "./kinds";
export type { MediaItem, MediaType } from "./mediaItem";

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

// Each kind's record is declared beside its row (content/kinds); the live state carries their union.
export type {
  BrowserContent, GameContent, KindContent as Content, MediaContent, MediaPlayerContent, NoteContent, SlideRecord, SongContent, VerseContent,
} from "./kinds";
import type {
  BrowserContent, GameContent, KindContent as Content, MediaContent, MediaPlayerContent, NoteContent, SlideRecord, SongContent, VerseContent,
} from "./kinds";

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
