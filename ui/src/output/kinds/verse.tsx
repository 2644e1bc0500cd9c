// A verse or passage on the outputs: its text (a passage's verses joined) with its reference; an
// override text stands in for its text under the same reference.
import { shownAsOf } from "../../content/contentTypes";
import { bibleReferenceStyle, bibleTextStyle } from "../../content/textStyle";
import { verseReferenceText } from "../../bible/verseFormat";
import { VerseView, type VerseRecord } from "../render/VerseView";
import { Frame, type OutputFaces, type TextFaceContext } from "./face";

const verseOf = ({ content }: TextFaceContext) => (shownAsOf(content) === "verse" ? (content!.verse as VerseRecord) : undefined);

function verseView({ style, overrides, fullSize, padding, align }: TextFaceContext, v: VerseRecord, reference?: string) {
  const text = Array.isArray(v.verses) && v.verses.length > 1 ? v.verses.map((x) => String(x.text ?? "")).join(" ") : String(v.text ?? v.content ?? "");
  return (
    <Frame align={align} padding={padding}>
      <VerseView verse={v} reference={reference} styleSettings={style} textStyle={bibleTextStyle(style, text, overrides, fullSize)} referenceStyle={bibleReferenceStyle(style, text, overrides, fullSize)} />
    </Frame>
  );
}

export const verse: OutputFaces = {
  text: (ctx) => {
    const v = verseOf(ctx);
    return v ? verseView(ctx, v) : null;
  },
  overrideText: (ctx, text) => {
    const v = verseOf(ctx);
    return v ? verseView(ctx, { ...v, text, verses: undefined }, verseReferenceText(v)) : undefined;
  },
};
