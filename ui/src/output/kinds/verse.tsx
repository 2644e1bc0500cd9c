// A verse or passage on the outputs: its text (a passage's verses joined) with its reference; an
// override text stands in for its text under the same reference.
import type { VerseContent } from "../../content/records";
import { bibleReferenceStyle, bibleTextStyle } from "../../content/textStyle";
import { verseReferenceText } from "../../bible/verseFormat";
import { VerseView, type VerseRecord } from "../render/VerseView";
import { Frame, type OutputFaces, type TextFaceContext } from "./face";

function verseView({ style, overrides, fullSize, padding, align }: TextFaceContext<VerseContent>, v: VerseRecord, reference?: string) {
  const text = Array.isArray(v.verses) && v.verses.length > 1 ? v.verses.map((x) => x.text ?? "").join(" ") : v.text ?? v.content ?? "";
  return (
    <Frame align={align} padding={padding}>
      <VerseView verse={v} reference={reference} styleSettings={style} textStyle={bibleTextStyle(style, text, overrides, fullSize)} referenceStyle={bibleReferenceStyle(style, text, overrides, fullSize)} />
    </Frame>
  );
}

export const verse: OutputFaces<VerseContent> = {
  text: (ctx) => {
    const v = ctx.content.verse;
    return v ? verseView(ctx, v) : null;
  },
  overrideText: (ctx, text) => {
    const v = ctx.content.verse;
    return v ? verseView(ctx, { ...v, text, verses: undefined }, verseReferenceText(v)) : undefined;
  },
};
