// A note in preview: its text is the preview's override text, drawn slide by slide in the note
// style at the note's own size.
import type { ContentRecord } from "../../live/types";
import { KINDS, ofKind } from "../../content/kinds";
import { noteTextStyle } from "../../content/textStyle";
import { noteSlideAt } from "../../output/render/SlideContent";
import { RichText } from "../../output/render/RichText";
import { isRichText } from "../monitorRules";
import type { ConsoleFaces } from "./face";

/** The note of a note record (the preview may hold a record of another kind). */
const noteOf = (c: ContentRecord | null | undefined) => ofKind(c, KINDS.note)?.note;

export const note: ConsoleFaces = {
  ownText: (c) => noteOf(c)?.content ?? "",
  overrideText: (raw, { content, slide, style, overrides }) => {
    const { html } = noteSlideAt(raw, slide);
    return <RichText className="kivo-output-text" html={html} plain={!isRichText(html)} style={noteTextStyle(style, overrides, false, html, noteOf(content)?.fontSize)} />;
  },
  editorText: (c) => ({ text: noteOf(c)?.content ?? "" }),
};
