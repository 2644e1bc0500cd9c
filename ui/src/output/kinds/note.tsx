// A note on the outputs: its slide at the note's own size, in the note style; a phone's plain note
// splits at blank lines.
import type { ContentRecord } from "../../content/audience";
import type { Note } from "../../content/records";
import { noteTextStyle } from "../../content/textStyle";
import { RichText } from "../render/RichText";
import { noteSlideAt } from "../render/slideText";
import { Frame, type OutputFaces, type TextFaceContext } from "./face";

/** The note a record carries (a notes record, or one of its older name). */
const noteOf = (content: ContentRecord | null | undefined): Partial<Note> | undefined =>
  content?.note && typeof content.note === "object" ? (content.note as Partial<Note>) : undefined;

/** True when the note's text came in as plain text (a phone's note), never markup. */
const plainNote = (content: ContentRecord | null | undefined) => noteOf(content)?.isPlainText === true;

function noteSlide({ content, slide, style, overrides, fullSize, padding, align }: TextFaceContext, text: string, always: boolean) {
  const { html } = noteSlideAt(text, slide, plainNote(content));
  if (!html && !always) return null;
  return (
    <Frame align={align} padding={padding}>
      <RichText className="kivo-output-text" plain={plainNote(content)} html={html} style={noteTextStyle(style, overrides, fullSize, html, noteOf(content)?.fontSize)} />
    </Frame>
  );
}

export const note: OutputFaces = {
  text: (ctx) => noteSlide(ctx, String(noteOf(ctx.content)?.content ?? ""), false),
  // An override text always draws in the note style, even a slide of it that is empty.
  overrideText: (ctx, text) => noteSlide(ctx, text, true),
};
