// The text content of a live or preview item: a verse, a lyric, a note slide or an override text,
// styled at full size on the outputs and at panel scale in the console.
import type { CSSProperties, ReactNode } from "react";
import { splitNoteSlides } from "../../content/noteSlides";
import { RichText } from "./RichText";
import {
  bibleReferenceStyle, bibleTextStyle, genericTextStyle, normalizeContentType, noteTextStyle, resolveAlignment, songTextStyle,
  type StyleOverrides, type StyleSettings,
} from "../../content/textStyle";
import { VerseView, type VerseRecord } from "./VerseView";
import { verseReferenceText } from "../../bible/verseFormat";
import { lyricsOf, type ContentRecord } from "../../content/audience";
import { shownAsOf } from "../../content/contentTypes";
import { isKind, KINDS } from "../../content/kinds";
import type { Note } from "../../content/records";

export { lyricsOf };

type Content = ContentRecord;

/** The note a record carries (a notes record, or one of its older name). */
const noteOf = (content: Content | null | undefined): Partial<Note> | undefined =>
  content?.note && typeof content.note === "object" ? (content.note as Partial<Note>) : undefined;

/** The lyric a song shows: at the live slide, else the content's slide, else the first; then its slide text. */
export function songSlideText(content: Partial<Content> | null | undefined, slide: number | undefined): string {
  if (!content) return "";
  const lyrics = lyricsOf(content.song);
  const at = typeof slide === "number" && lyrics[slide] !== undefined ? slide : typeof content.slide === "number" ? content.slide : 0;
  const text = lyrics[at];
  if (typeof text === "string" && text !== "") return text;
  if (typeof content.slideText === "string" && content.slideText) return content.slideText;
  return typeof content.text === "string" ? content.text : "";
}

/** A note's slides and the one at `index` (the first when out of range). Plain text splits at blank lines. */
export function noteSlideAt(html: string, index: number, plain = false): { slides: string[]; html: string } {
  const slides = plain ? html.split(/\r?\n\s*\r?\n/).map((s) => s.trim()).filter(Boolean) : splitNoteSlides(html);
  return { slides, html: slides[index] ?? slides[0] ?? "" };
}

/** The content type that picks styles, backgrounds and transitions: the content's, else the tab's. */
export function contentTypeOf(content: Content | null | undefined, tab: string): string {
  return normalizeContentType(content?.type) ?? tab;
}

/** True when the note's text came in as plain text (a phone's note), never markup. */
const plainNote = (content: Content | null | undefined) => noteOf(content)?.isPlainText === true;

export interface SlideContentProps {
  content: Content | null;
  tab: string;
  slide: number;
  overrideText?: string;
  overrides?: StyleOverrides | null;
  styleSettings: StyleSettings | null | undefined;
  fullSize?: boolean;
  /** Inner spacing of the text box. */
  padding?: CSSProperties["padding"];
}

function Frame({ align, padding, children }: { align: CSSProperties; padding: CSSProperties["padding"]; children: ReactNode }) {
  return (
    <div className="kivo-slide-frame" style={{ position: "absolute", inset: 0, boxSizing: "border-box", padding, overflow: "hidden", ...align }}>
      {children}
    </div>
  );
}

/** What the text content of an item shows; null when it has no text to show. */
export function SlideContent({ content, tab, slide, overrideText = "", overrides, styleSettings, fullSize = true, padding = fullSize ? "4% 5%" : "3% 4%" }: SlideContentProps) {
  const s = styleSettings ?? {};
  const type = normalizeContentType(content?.type);
  const align = resolveAlignment(s, overrides, type ?? tab).container;
  const verse = shownAsOf(content) === "verse" ? (content!.verse as VerseRecord) : undefined;

  const verseView = (v: VerseRecord, reference?: string) => {
    const text = Array.isArray(v.verses) && v.verses.length > 1 ? v.verses.map((x) => String(x.text ?? "")).join(" ") : String(v.text ?? v.content ?? "");
    return (
      <Frame align={align} padding={padding}>
        <VerseView verse={v} reference={reference} styleSettings={s} textStyle={bibleTextStyle(s, text, overrides, fullSize)} referenceStyle={bibleReferenceStyle(s, text, overrides, fullSize)} />
      </Frame>
    );
  };

  if (overrideText && !isKind(tab, KINDS.game)) {
    if (isKind(type, KINDS.note)) {
      const { html } = noteSlideAt(overrideText, slide, plainNote(content));
      return (
        <Frame align={resolveAlignment(s, overrides, "notes").container} padding={padding}>
          <RichText className="kivo-output-text" plain={plainNote(content)} html={html} style={noteTextStyle(s, overrides, fullSize, html, noteOf(content)?.fontSize)} />
        </Frame>
      );
    }
    if (verse) {
      const reference = verseReferenceText(verse);
      return verseView({ ...verse, text: overrideText, verses: undefined }, reference);
    }
    const styled =
      isKind(type, KINDS.song) ? songTextStyle(s, overrides, fullSize, overrideText) :
      genericTextStyle(s, overrides, fullSize, overrideText, type);
    return (
      <Frame align={align} padding={padding}>
        <RichText className="kivo-output-text" html={overrideText} style={styled} />
      </Frame>
    );
  }

  if (isKind(type, KINDS.note)) {
    const { html } = noteSlideAt(String(noteOf(content)?.content ?? ""), slide, plainNote(content));
    if (!html) return null;
    return (
      <Frame align={align} padding={padding}>
        <RichText className="kivo-output-text" plain={plainNote(content)} html={html} style={noteTextStyle(s, overrides, fullSize, html, noteOf(content)?.fontSize)} />
      </Frame>
    );
  }
  if (verse) return verseView(verse);
  if (isKind(type, KINDS.song)) {
    const text = songSlideText(content, slide);
    if (!text) return null;
    return (
      <Frame align={align} padding={padding}>
        <RichText className="kivo-output-text" html={text} style={songTextStyle(s, overrides, fullSize, text)} />
      </Frame>
    );
  }
  return null;
}
