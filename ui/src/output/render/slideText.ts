// The text a song or a note shows at a slide, read the one way every output reads it.
import { splitNoteSlides } from "../../content/noteSlides";
import { lyricsOf } from "../../content/audience";
import type { SongContent } from "../../content/records";

/** The lyric a song shows: at the live slide, else the content's slide, else the first; then its slide text. */
export function songSlideText(content: SongContent | null | undefined, slide: number | undefined): string {
  if (!content) return "";
  const lyrics = lyricsOf(content.song);
  const at = typeof slide === "number" && lyrics[slide] !== undefined ? slide : content.slide ?? 0;
  return lyrics[at] || content.slideText || content.text || "";
}

/** A note's slides and the one at `index` (the first when out of range). Plain text splits at blank lines. */
export function noteSlideAt(html: string, index: number, plain = false): { slides: string[]; html: string } {
  const slides = plain ? html.split(/\r?\n\s*\r?\n/).map((s) => s.trim()).filter(Boolean) : splitNoteSlides(html);
  return { slides, html: slides[index] ?? slides[0] ?? "" };
}

