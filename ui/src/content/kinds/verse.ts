import { referenceOf, type ShownVerse } from "../shown";
import type { ContentKindRow } from "./row";
import { map, maps, num, recordShape, text, type ContentBase } from "./shape";

/** A verse on the live state: one verse, or a passage with its verses and reference. */
export interface VerseContent extends ContentBase {
  type: "bible";
  verse?: ShownVerse;
}

const LINE_FIELDS = [
  text("id"), text("version"), text("translation"), text("book"), num("chapter"), num("verse"), num("verseEnd"), text("text"), text("content"),
  text("reference"),
];
const VERSE_FIELDS = [...LINE_FIELDS, maps("verses", LINE_FIELDS)];


// The kind's record joins the content union the live state carries.
declare module "../shown" {
  interface ContentKindRecords {
    bible: VerseContent;
  }
}

export const verse: ContentKindRow<"bible", VerseContent, "verse"> = {
  type: "bible",
  record: recordShape(["bible"], [map("verse", VERSE_FIELDS)]),
  shownAs: "verse",
  family: "bible",
  needs: "verse",
  draggable: true,
  transition: {
    record: ({ content }) => {
      const v = content?.type === "bible" ? content.verse : undefined;
      return v ? `bible-${v.id ?? `${v.book}-${v.chapter}-${v.verse}`}` : null;
    },
  },
  monitorText: (c, _slide, overrideText) => {
    const v = c.verse ?? {};
    const reference = v.reference || (v.book ? `${v.book} ${v.chapter}:${v.verse}` : "");
    const version = v.version || v.translation || "";
    return { text: overrideText || v.text || "", caption: [reference, version].filter(Boolean).join(" ") };
  },
  preview: { face: "bible", content: () => true, voice: true },
  audience: {
    // An override text of a verse stands in for its text under its reference.
    text: ({ c }, text, source) => {
      const v = c?.type === "bible" ? c.verse : undefined;
      return v ? { kind: "verse", verse: { ...v, text, reference: referenceOf(v) }, source } : null;
    },
    shown: ({ c }) => (c.verse ? { kind: "verse", verse: c.verse, source: { content: c, overrideText: "" } } : null),
  },
  display: { needs: "verse", content: (p) => ({ type: "bible", verse: p.verse }) },
};
