import { isRich, noteSlides, plainText, str } from "../shown";
import type { ContentKindRow } from "./row";

export const note: ContentKindRow<"notes"> = {
  type: "notes",
  aliases: ["note"],
  shownAs: "note",
  family: "notes",
  needs: "note",
  ownsText: true,
  // A note goes live with its text, and the preview shows the note itself at its slide.
  recordText: (c) => String((c.note as { content?: unknown } | undefined)?.content ?? ""),
  previewShowsRecord: true,
  savesEdits: true,
  monitorText: (c, _slide, overrideText) => {
    const note = c.note as { content?: unknown; title?: unknown } | undefined;
    return { text: overrideText || plainText(str(note?.content)), caption: str(note?.title) };
  },
  preview: { face: "text", tab: () => true, item: "note:" },
  audience: {
    // A text on the notes tab is a note's text, in the note style.
    text: ({ s, c }, text) => {
      const slides = noteSlides(text);
      const shown = slides[s.liveSlide] ?? slides[0] ?? text;
      const content = c?.type === "notes" || c?.type === "note" ? c : { type: "notes", note: { content: text } };
      return { kind: "text", text: shown, style: "notes", rich: isRich(text), source: { content, overrideText: text } };
    },
    shown: ({ s, c }) => {
      const note = c!.note as { content?: string; fontSize?: number };
      const slides = noteSlides(note.content ?? "");
      const at = typeof c!.slide === "number" ? c!.slide : s.liveSlide;
      const text = slides[at] ?? slides[0] ?? "";
      return text
        ? { kind: "text", text, style: "notes", rich: isRich(note.content ?? ""), fontSize: note.fontSize, source: { content: c, overrideText: "" } }
        : { kind: "none" };
    },
  },
  display: { needs: "note", content: (p) => ({ type: "notes", note: p.note }) },
};
