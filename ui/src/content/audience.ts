// What the audience screen shows for a copy of the live state, decided in one place (first match
// wins). The audience window draws this value, and the live monitor draws the same value at panel
// scale with its own controls around it, so the two never disagree about what is on the screen.
import { contentTypeRow, shownAsOf } from "./contentTypes";
import { slideText, splitNoteSlides } from "./noteSlides";
import { lyricsOf } from "./lyrics";
import type { MediaItem } from "./records";

export { lyricsOf };

/** A displayable content record. Every record may carry `version` (a new instance) and `slide`. */
export interface ContentRecord {
  type: string;
  version?: number;
  slide?: number;
  [field: string]: unknown;
}

/** A verse as the outputs show it: one verse, or a passage with its verses and reference. */
export interface ShownVerse {
  id?: string;
  book: string;
  chapter: number;
  verse: number;
  verseEnd?: number;
  text: string;
  reference?: string;
  verses?: { text?: string }[];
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
  | { kind: "media"; url: string; item: MediaItem; tab: string; loop: boolean; muted: boolean; media: MediaKind; phone: boolean; player: boolean }
  | { kind: "standby" };

export type AudienceKind = AudienceContent["kind"];

const str = (v: unknown) => (typeof v === "string" ? v : "");
const VIDEO_EXT = /\.(mp4|mov|webm|avi|mkv|m4v|ogv)(\?|#|$)/i;
const AUDIO_EXT = /\.(mp3|wav|ogg|flac|m4a|aac)(\?|#|$)/i;

/** A note's slides as plain text. */
const noteSlides = (content: string) => splitNoteSlides(content).map((s) => slideText(s));

/** The reference line of a verse: its own reference, else book chapter:verse(-end). */
export function referenceOf(v: ShownVerse): string {
  if (v.reference) return v.reference;
  if (!v.book) return "";
  const end = typeof v.verseEnd === "number" && v.verseEnd > v.verse ? `-${v.verseEnd}` : "";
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

function verseOf(content: ContentRecord | null): ShownVerse | null {
  return shownAsOf(content) === "verse" ? (content!.verse as ShownVerse) : null;
}

/** The media the live content shows on the outputs, when it is media with an address. */
function mediaOf(s: AudienceState, c: ContentRecord | null, inputs: AudienceInputs): AudienceContent | null {
  const tab = contentTypeRow(s.liveTab)?.media;
  const own = contentTypeRow(c?.type)?.media;
  // A bookmark shows media as the media tab does.
  if (!c || !(tab || (s.liveTab === "bookmarks" && own))) return null;
  const item = (c.mediaItem ?? {}) as MediaItem;
  const url = str(c.mediaUrl) || str(item.url) || inputs.lastMediaUrl;
  if (!url) return null;
  const player = tab === "player";
  return {
    kind: "media",
    url,
    item,
    tab: s.liveTab,
    loop: !(player && !c.mediaLoop),
    muted: player,
    media: mediaKindOf(item, url),
    phone: item.id === "remote-media" || item.isMobileProjected === true,
    player,
  };
}

/** The content area of the audience screen. */
export function audienceContent(s: AudienceState, inputs: AudienceInputs): AudienceContent {
  const c = s.resolvedContent;
  const shownAs = shownAsOf(c);
  const tab = contentTypeRow(s.liveTab);
  const own = contentTypeRow(c?.type);
  if (tab?.shownAs === "browser" || own?.shownAs === "browser") return { kind: "browser" };
  // A speaker tag stays up when the text is cleared before the show starts.
  if (c?.type === "speaker_tag" && !(s.isClear && s.isProjecting)) return { kind: "speaker", content: c };
  if (s.isClear) return { kind: "blank" };

  const songStyle = (s.projectorStyle?.songStyle ?? {}) as { teleprompter?: { enabled?: boolean } };
  if (shownAs === "song" && songStyle.teleprompter?.enabled) {
    const lyrics = lyricsOf(c!.song);
    if (lyrics.length > 0) return { kind: "teleprompter", lyrics, slide: s.liveSlide };
  }

  // A slide's picture or video and live media win over a text left from before.
  if (tab?.shownAs === "slide" && c && (str(c.slideHtml) || str(c.videoUrl))) {
    const video = c.slideType === "video" || str(c.videoUrl) ? str(c.videoUrl) : "";
    return { kind: "slide", image: video ? "" : str(c.slideHtml), video };
  }
  const media = mediaOf(s, c, inputs);
  if (media) return media;

  const verse = verseOf(c);
  const game = tab?.shownAs === "game";
  if (s.liveOverrideText && !game) {
    const text = s.liveOverrideText;
    if (own?.shownAs === "note" || tab?.shownAs === "note") {
      const slides = noteSlides(text);
      const shown = slides[s.liveSlide] ?? slides[0] ?? text;
      // A text on the notes tab is a note's text, in the note style.
      const content = own?.shownAs === "note" ? c : { type: "notes", note: { content: text } };
      return { kind: "text", text: shown, style: "notes", rich: isRich(text), source: { content, overrideText: text } };
    }
    const source = { content: c ?? { type: s.liveTab }, overrideText: text };
    if (verse) return { kind: "verse", verse: { ...verse, text, reference: referenceOf(verse) }, source };
    const style: TextStyleKind = own?.shownAs === "song" || tab?.shownAs === "song" ? "songs" : "generic";
    return { kind: "text", text, style, rich: isRich(text), source };
  }

  if (shownAs === "note") {
    const note = c!.note as { content?: string; fontSize?: number };
    const slides = noteSlides(note.content ?? "");
    const at = typeof c!.slide === "number" ? c!.slide : s.liveSlide;
    const text = slides[at] ?? slides[0] ?? "";
    return text
      ? { kind: "text", text, style: "notes", rich: isRich(note.content ?? ""), fontSize: note.fontSize, source: { content: c, overrideText: "" } }
      : { kind: "none" };
  }
  if (verse) return { kind: "verse", verse, source: { content: c, overrideText: "" } };
  if (shownAs === "song") {
    const lyrics = lyricsOf(c!.song);
    const at = Number.isInteger(s.liveSlide) && lyrics[s.liveSlide] !== undefined ? s.liveSlide : typeof c!.slide === "number" ? c!.slide : 0;
    const text = lyrics[at] || str(c!.slideText) || str(c!.text);
    return text ? { kind: "text", text, style: "songs", rich: false, source: { content: c, overrideText: "" } } : { kind: "none" };
  }
  if (game) return { kind: "game", gameId: s.liveItem };
  if (inputs.standby) return { kind: "standby" };
  return { kind: "none" };
}

/** Text the operator may drag into place on the live monitor: verses, lyrics and other texts, notes excepted. */
export function isDraggable(shown: AudienceContent): boolean {
  return shown.kind === "verse" || (shown.kind === "text" && shown.style !== "notes");
}

/** The identity of what is shown: a new key is a new piece of content. */
export function shownKey(s: AudienceState, shown: AudienceContent): string {
  const c = s.resolvedContent;
  const detail =
    shown.kind === "text" ? shown.text.length :
    shown.kind === "verse" ? `${shown.verse.book} ${shown.verse.chapter}:${shown.verse.verse}` :
    shown.kind === "media" ? shown.url :
    shown.kind === "slide" ? shown.image || shown.video :
    shown.kind === "game" ? shown.gameId :
    shown.kind === "teleprompter" ? shown.slide : "";
  return [shown.kind, c?.type ?? "", s.liveItem, s.liveSlide, c?.version ?? "", detail].join("|");
}
