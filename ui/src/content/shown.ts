// What the audience screen shows, as values: the content records, the shown cases, and the
// small readers every kind's audience face shares. The decision itself is content/audience; each
// kind's part of it is its row's `audience` face (content/kinds).
import { slideText, splitNoteSlides } from "./noteSlides";
import type { MediaItem } from "./mediaItem";
import type { ContentBase } from "./kinds/shape";

/**
 * The records of the content kinds, by type: each kind's file (content/kinds/<kind>.ts) declares
 * its record beside its row and registers it here, so that the live state carries their union.
 */
export interface ContentKindRecords {}

/** A speaker's name and title on the lower third, with its picture and its timer. */
export interface SpeakerTagContent extends ContentBase {
  type: "speaker_tag";
  speakerName?: string;
  speakerTitle?: string;
  speakerSocial?: string;
  speakerImage?: string;
  speakerShowImage?: boolean;
  /** Seconds; 0 never dismisses. */
  speakerTimer?: number;
  speakerIsImageOverlay?: boolean;
  /** The graphic's reference, or "". */
  speakerImageOverlayUrl?: string;
}

/** A displayable content record, told apart by `type`: a record of one of the kinds, or a speaker tag. */
export type ContentRecord = ContentKindRecords[keyof ContentKindRecords] | SpeakerTagContent;

/**
 * A verse as the outputs show it: one verse, or a passage with its verses and reference. A verse
 * from outside may lack any field; one that is present has its type.
 */
export interface ShownVerse {
  id?: string;
  version?: string;
  translation?: string;
  book?: string;
  chapter?: number;
  verse?: number;
  verseEnd?: number;
  text?: string;
  /** The text, as older records name it. */
  content?: string;
  reference?: string;
  /** A passage's verses. */
  verses?: Omit<ShownVerse, "verses">[];
  [field: string]: unknown;
}

/** The part of the live state the decision reads. */
export interface AudienceState {
  liveTab: string;
  liveItem: string;
  liveSlide: number;
  isClear: boolean;
  isProjecting: boolean;
  liveOverrideText: string;
  resolvedContent: ContentRecord | null;
  projectorStyle?: Record<string, any> | null;
}

export interface AudienceInputs {
  /** The page's standby flag (nothing to show for 30 minutes). */
  standby: boolean;
  /** The media address shown last, for media content that arrives without one. */
  lastMediaUrl: string;
}

export type TextStyleKind = "songs" | "notes" | "bible" | "generic";

/** What a text is drawn from: the record whose style it takes and the text that stands in for its own. */
export interface TextSource {
  content: ContentRecord | null;
  overrideText: string;
}

export type MediaKind = "video" | "audio" | "image";

export type AudienceContent =
  /** Nothing to show. */
  | { kind: "none" }
  /** The text is cleared: the background alone. */
  | { kind: "blank" }
  /** A web page is live: the console drives it, the audience shows its background. */
  | { kind: "browser" }
  | { kind: "speaker"; content: ContentRecord }
  | { kind: "teleprompter"; lyrics: string[]; slide: number }
  | { kind: "text"; text: string; style: TextStyleKind; rich: boolean; fontSize?: number; source: TextSource }
  | { kind: "verse"; verse: ShownVerse; source: TextSource }
  | { kind: "slide"; image: string; video: string }
  | { kind: "game"; gameId: string }
  | { kind: "media"; url: string; item: Partial<MediaItem>; tab: string; loop: boolean; muted: boolean; media: MediaKind; phone: boolean; player: boolean }
  | { kind: "standby" };

export type AudienceKind = AudienceContent["kind"];

export const str = (v: unknown) => (typeof v === "string" ? v : "");
const VIDEO_EXT = /\.(mp4|mov|webm|avi|mkv|m4v|ogv)(\?|#|$)/i;
const AUDIO_EXT = /\.(mp3|wav|ogg|flac|m4a|aac)(\?|#|$)/i;

/** The plain text of rich text, for the console's small monitors. */
export const plainText = (html: string) =>
  html.replace(/<br\s*\/?>/gi, "\n").replace(/<\/(p|div|h[1-6]|li)>/gi, "\n").replace(/<[^>]*>/g, "").replace(/\n{3,}/g, "\n\n").trim();

/** A note's slides as plain text. */
export const noteSlides = (content: string) => splitNoteSlides(content).map((s) => slideText(s));

/** The reference line of a verse: its own reference, else book chapter:verse(-end). */
export function referenceOf(v: ShownVerse): string {
  if (v.reference) return v.reference;
  if (!v.book) return "";
  const end = v.verseEnd !== undefined && v.verseEnd > (v.verse ?? v.verseEnd) ? `-${v.verseEnd}` : "";
  return `${v.book} ${v.chapter}:${v.verse}${end}`;
}

/** Rich text holds a tag other than a line break. */
export const isRich = (text: string) => /<(?!br\s*\/?>)[a-z][^>]*>/i.test(text);


/** What a media item plays as: its own type when it says video or audio, else by its address. */
export function mediaKindOf(item: { type?: unknown } | null | undefined, url: string): MediaKind {
  if (item?.type === "video" || item?.type === "audio") return item.type;
  if (url.startsWith("data:video") || VIDEO_EXT.test(url)) return "video";
  if (AUDIO_EXT.test(url)) return "audio";
  return "image";
}

