import { isRich, noteSlides, plainText } from "../shown";
import type { ContentKindRow } from "./row";
import { flag, map, num, recordShape, text, type ContentBase } from "./shape";

/** A note on the live state: the note (any of its fields may be missing) at a slide. */
export interface NoteContent extends ContentBase {
  type: "notes" | "note";
  note?: { id?: string; title?: string; content?: string; fontSize?: number; isPlainText?: boolean; [field: string]: unknown };
}

// The kind's record joins the content union the live state carries.
declare module "../shown" {
  interface ContentKindRecords {
    notes: NoteContent;
  }
}

export const note: ContentKindRow<"notes", NoteContent, "note"> = {
  type: "notes",
  aliases: ["note"],
  record: recordShape(["notes", "note"], [
    map("note", [text("id"), text("title"), text("content"), num("timestamp"), num("updatedAt"), num("fontSize"), flag("isPlainText")]),
  ]),
  shownAs: "note",
  family: "notes",
  needs: "note",
  ownsText: true,
  monitorText: (c, _slide, overrideText) => ({ text: overrideText || plainText(c.note?.content ?? ""), caption: c.note?.title ?? "" }),
  preview: { face: "text", tab: () => true, item: "note:" },
  audience: {
    // A text on the notes tab is a note's text, in the note style.
    text: ({ s, c }, text) => {
      const slides = noteSlides(text);
      const shown = slides[s.liveSlide] ?? slides[0] ?? text;
      const content: NoteContent = c?.type === "notes" || c?.type === "note" ? c : { type: "notes", note: { content: text } };
      return { kind: "text", text: shown, style: "notes", rich: isRich(text), source: { content, overrideText: text } };
    },
    shown: ({ s, c }) => {
      const note = c.note ?? {};
      const slides = noteSlides(note.content ?? "");
      const at = c.slide ?? s.liveSlide;
      const text = slides[at] ?? slides[0] ?? "";
      return text
        ? { kind: "text", text, style: "notes", rich: isRich(note.content ?? ""), fontSize: note.fontSize, source: { content: c, overrideText: "" } }
        : { kind: "none" };
    },
  },
  display: { needs: "note", content: (p) => ({ type: "notes", note: p.note }) },
};
