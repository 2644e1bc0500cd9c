// Songs, notes and presentations as the phone lists them. Lyric and note slides come from the same
// functions the outputs draw with, so the index a phone sends names the slide the audience sees.
import { lyricsOf } from "../output/render/SlideContent";
import { splitNoteSlides } from "../content/noteSlides";

export interface PhoneSong {
  id?: unknown;
  title?: unknown;
  artist?: unknown;
  lyrics?: unknown;
}
export interface PhoneNote {
  id?: unknown;
  title?: unknown;
  content?: unknown;
}
export interface PhonePresentation {
  id?: unknown;
  name?: unknown;
  slideCount?: unknown;
}

export const str = (v: unknown): string => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

/** The lyric slides of a song. */
export function songLyricSlides(song: PhoneSong | null | undefined): string[] {
  return lyricsOf(song);
}

/** The paragraph slides of a note's rich text. */
export function splitNoteContent(content: unknown): string[] {
  return splitNoteSlides(str(content));
}

export const songCountLabel = (song: PhoneSong) => {
  const n = songLyricSlides(song).length;
  return `${n} ${n === 1 ? "slide" : "slides"}`;
};

export const presentationCountLabel = (p: PhonePresentation) => {
  const n = Number(p.slideCount);
  return `${Number.isFinite(n) && n > 0 ? Math.floor(n) : 0} slides`;
};

export type ListKind = "songs" | "notes" | "presentations";

const fields: Record<ListKind, (item: Record<string, unknown>) => unknown[]> = {
  songs: (s) => [s.title, s.artist],
  notes: (n) => [n.title, n.content],
  presentations: (p) => [p.name],
};

/** The items whose searched fields hold the query (trimmed, any case). */
export function filterList<T extends object>(kind: ListKind, items: readonly T[], query: string): T[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...items];
  return items.filter((item) => fields[kind](item as Record<string, unknown>).some((f) => str(f).toLowerCase().includes(q)));
}

export const EMPTY_TEXTS: Record<ListKind, { filtered: string; none: string }> = {
  songs: { filtered: "No songs match your search", none: "No songs found on desktop" },
  notes: { filtered: "No notes match your search", none: "No notes found on desktop" },
  presentations: { filtered: "No presentations match your search", none: "No presentations found on desktop" },
};

/** True when a live marker (an id or a title) names this item. */
export function isLiveItem(marker: string | null, item: { id?: unknown; title?: unknown }): boolean {
  if (marker === null) return false;
  return (item.id !== undefined && item.id !== null && str(item.id) === marker) || (item.title !== undefined && str(item.title) === marker);
}
