// A note in preview: its text is the preview's override text, drawn slide by slide in the note
// style at the note's own size.
import type { ContentRecord } from "../../live/types";
import type { Note } from "../../content/records";
import { noteTextStyle } from "../../content/textStyle";
import { noteSlideAt } from "../../output/render/SlideContent";
import { RichText } from "../../output/render/RichText";
import { isRichText } from "../monitorRules";
import type { ConsoleFaces } from "./face";
import { ContentItemPanel } from "./contentPanel";

const noteOf = (c: ContentRecord | null | undefined) => c?.note as Partial<Note> | undefined;

export const note: ConsoleFaces = {
  // Its bookmark opens it beside the library column when the preview shows it.
  itemPanel: { face: ContentItemPanel, fromBookmark: "preview" },
  ownText: (c) => String(noteOf(c)?.content ?? ""),
  overrideText: (raw, { content, slide, style, overrides }) => {
    const { html } = noteSlideAt(raw, slide);
    return <RichText className="kivo-output-text" html={html} plain={!isRichText(html)} style={noteTextStyle(style, overrides, false, html, noteOf(content)?.fontSize)} />;
  },
  editorText: (c) => ({ text: String(noteOf(c)?.content ?? "") }),
};
