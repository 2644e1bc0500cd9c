// What a content kind brings to the phone's live card: the card it is, the markers it sets for the
// lists' highlights, its picture, and how it fills the card. Each kind is one file of this folder;
// index.ts gathers them.
import { mediaKindOf, type ContentRecord } from "../../content/audience";
import type { MediaContent, MediaPlayerContent } from "../../content/records";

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

export type Rec = Record<string, unknown>;
export const rec = (v: unknown): Rec | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : null);
export const pick = (o: Rec, a: string, b: string) => (o[a] !== undefined && o[a] !== null && o[a] !== "" ? o[a] : o[b]);
export const index = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
export const isVideo = (content: MediaContent | MediaPlayerContent) => mediaKindOf(content.mediaItem, content.mediaUrl ?? "") === "video";

/** A kind's card, reading the kind's own record (the live view looks the card up by the record's type). */
export interface PhoneCard<R = ContentRecord> {
  kind: LiveKind;
  /** The markers its card sets; a card of another kind clears them. */
  markers?: readonly (keyof LiveMarkers)[];
  /** The picture the card shows of the live record. */
  image?(content: R): string | null;
  /** Fills the card from the live record and state (`liveSlide` is the state's slide, when a number). */
  fill(view: LiveView, content: R, state: Rec, liveSlide: number | null): void;
}
