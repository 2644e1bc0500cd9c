// A note: its slides are the parts its text splits into; the live text is the live slide's.
import { attempt, resolveNote } from "../resolve";
import type { Note } from "../services";
import type { LiveSnapshot } from "../types";
import { resource, slideStepper, type ContentKind, type KindDeps, type SlideList } from "./rule";
import { isKind, KINDS } from "../../content/kinds";
import { isNoteContent, type NoteContent } from "../../content/records";

const TYPE = KINDS.note.type;

/** A note as a live record may carry it: any of its fields may be missing. */
type NoteText = Partial<Pick<Note, "content">>;

function liveNote(s: LiveSnapshot): NoteContent["note"] {
  return isNoteContent(s.resolvedContent) ? s.resolvedContent.note : undefined;
}

function noteSlides(deps: KindDeps, n: NoteText | undefined): string[] {
  return n ? deps.notes.splitSlides(n.content ?? "") : [];
}

/** The note's slide at `slide`, else its first, else its whole content. */
export function noteSlideText(deps: KindDeps, n: NoteText | undefined, slide: number): string {
  if (!n) return "";
  const slides = noteSlides(deps, n);
  return slides[slide] ?? slides[0] ?? n.content ?? "";
}

const noteSlideList: SlideList = {
  tabItem: (s) => s.selectedContextId || s.previewItem || (isKind(s.liveTab, KINDS.note) ? s.liveItem : ""),
  async count(deps, s, item) {
    const found = await attempt(() => deps.notes.getNoteById(item.replace(/^note:/, "")));
    if (!found) return null;
    const count = noteSlides(deps, found).length;
    if (count === 0) return null;
    return { count, live: liveNote(s)?.id === found.id, item: found.id };
  },
  liveCount: async (deps, s) => noteSlides(deps, liveNote(s)).length,
  previewId: (item) => `note:${item}`,
};

export const note: ContentKind<NoteContent> = {
  id: TYPE,
  prefix: { text: "note:", except: [KINDS.mediaPlayer.type] },
  resolve: (deps, s, id, slide) => resolveNote(deps, s, id, slide),
  async refresh(deps, s) {
    const found = await deps.notes.getNoteById(s.liveItem.replace(/^note:/, ""));
    if (!found) return { content: null, text: "" };
    return { content: { type: TYPE, note: found, slide: s.liveSlide }, text: noteSlideText(deps, found, s.liveSlide) };
  },
  async live(deps, _s, start) {
    return start.overrideText ? start : { ...start, liveTab: TYPE, overrideText: noteSlideText(deps, isNoteContent(start.resolved) ? start.resolved.note : undefined, start.liveSlide) };
  },
  liveText(deps, text, slide) {
    const slides = deps.notes.splitSlides(text);
    return slides[slide] ?? slides[0] ?? text;
  },
  async atSlide(deps, s, i) {
    const c = s.resolvedContent;
    if (!isNoteContent(c)) return null;
    const follows = s.previewItem === s.liveItem;
    return {
      resolvedContent: { ...c, slide: i },
      // The live text is the slide's: the outputs show the slide the live badge marks.
      liveOverrideText: noteSlideText(deps, c.note, i),
      ...(follows ? { previewResolvedContent: { type: TYPE, note: c.note, slide: i } } : {}),
    };
  },
  slides: noteSlideList,
  ...slideStepper(noteSlideList),
  activity: resource,
  // The tab opens on the note it remembers, else on the first of the library.
  tab: { context: {}, firstItems: (deps) => deps.notes.getAllNotes() },
};
