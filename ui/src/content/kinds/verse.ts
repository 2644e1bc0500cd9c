import { referenceOf, str, type ContentRecord, type ShownVerse } from "../shown";
import type { ContentKindRow } from "./row";

/** The verse a record carries, when it is a Bible record that carries one. */
const verseOf = (c: ContentRecord | null): ShownVerse | null =>
  c?.type === "bible" && c.verse && typeof c.verse === "object" ? (c.verse as ShownVerse) : null;

export const verse: ContentKindRow<"bible"> = {
  type: "bible",
  shownAs: "verse",
  family: "bible",
  needs: "verse",
  draggable: true,
  // The same verse: its book, chapter and verse number, whatever its version.
  sameItem: (a, b) => {
    const [x, y] = [verseOf(a), verseOf(b)];
    return !!x && !!y && x.book === y.book && x.chapter === y.chapter && x.verse === y.verse;
  },
  transition: {
    record: ({ content }) => {
      const v = content?.type === "bible" ? content.verse : undefined;
      return v ? `bible-${v.id ?? `${v.book}-${v.chapter}-${v.verse}`}` : null;
    },
  },
  monitorText: (c, _slide, overrideText) => {
    const v = (c.verse ?? {}) as Record<string, unknown>;
    const reference = str(v.reference) || (v.book ? `${v.book} ${v.chapter}:${v.verse}` : "");
    const version = str(v.version) || str(v.translation);
    return { text: overrideText || str(v.text), caption: [reference, version].filter(Boolean).join(" ") };
  },
  preview: { face: "bible", content: () => true, voice: true },
  audience: {
    // An override text of a verse stands in for its text under its reference.
    text: ({ c }, text, source) => {
      const v = verseOf(c);
      return v ? { kind: "verse", verse: { ...v, text, reference: referenceOf(v) }, source } : null;
    },
    shown: ({ c }) => ({ kind: "verse", verse: c!.verse as ShownVerse, source: { content: c, overrideText: "" } }),
  },
  display: { needs: "verse", content: (p) => ({ type: "bible", verse: p.verse }) },
};
