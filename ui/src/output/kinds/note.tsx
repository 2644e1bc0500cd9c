// A note on the outputs: its slide at the note's own size, in the note style; a phone's plain note
// splits at blank lines.
import type { NoteContent } from "../../content/records";
import { noteTextStyle } from "../../content/textStyle";
import { RichText } from "../render/RichText";
import { noteSlideAt } from "../render/slideText";
import { Frame, type OutputFaces, type TextFaceContext } from "./face";

function noteSlide({ content, slide, style, overrides, fullSize, padding, align }: TextFaceContext<NoteContent>, text: string, always: boolean) {
  // A note whose text came in as plain text (a phone's note) is never read as markup.
  const plain = content.note?.isPlainText === true;
  const { html } = noteSlideAt(text, slide, plain);
  if (!html && !always) return null;
  return (
    <Frame align={align} padding={padding}>
      <RichText className="kivo-output-text" plain={plain} html={html} style={noteTextStyle(style, overrides, fullSize, html, content.note?.fontSize)} />
    </Frame>
  );
}

export const note: OutputFaces<NoteContent> = {
  text: (ctx) => noteSlide(ctx, ctx.content.note?.content ?? "", false),
  // An override text always draws in the note style, even a slide of it that is empty.
  overrideText: (ctx, text) => noteSlide(ctx, text, true),
};
