// A verse or passage in preview: the shared slide renderer; an override text in the Bible style
// with the verse's reference under it.
import type { ContentRecord } from "../../live/types";
import { KINDS, ofKind } from "../../content/kinds";
import { bibleReferenceStyle, bibleTextStyle } from "../../content/textStyle";
import { verseReferenceText } from "../../bible/verseFormat";
import { RichText } from "../../output/render/RichText";
import { isRichText } from "../monitorRules";
import type { ConsoleFaces } from "./face";

/** The verse of a Bible record (the preview may hold a record of another kind). */
const verseOf = (c: ContentRecord | null) => ofKind(c, KINDS.verse)?.verse ?? null;

export const verse: ConsoleFaces = {
  preview: ({ content, textBox, panelText }) => textBox(panelText(content, "")),
  bookmark: ({ content, textBox, panelText }) => textBox(panelText(content, "")),
  overrideText: (raw, { content, style, overrides }) => {
    const v = verseOf(content);
    return (
      <div>
        <RichText className="kivo-output-text" html={raw} plain={!isRichText(raw)} style={bibleTextStyle(style, raw, overrides, false)} />
        {v && <div className="kivo-verse-reference" style={bibleReferenceStyle(style, raw, overrides, false)}>{verseReferenceText(v)}</div>}
      </div>
    );
  },
  editorText: (c) => {
    const v = verseOf(c);
    if (!v) return { text: "" };
    const span = v.verseEnd && v.verseEnd !== v.verse ? `${v.verse}-${v.verseEnd}` : `${v.verse}`;
    return { text: v.text ?? "", bibleReference: v.reference ?? (v.book ? `${v.book} ${v.chapter}:${span}` : undefined) };
  },
};
