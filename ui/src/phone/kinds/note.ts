// A live note on the phone: its title and slide, and the note and slide its list highlights.
import { splitNoteContent, str } from "../content";
import type { NoteContent } from "../../content/records";
import type { PhoneCard } from "./card";

export const note: PhoneCard<NoteContent> = {
  kind: "note",
  markers: ["noteId", "noteSlide"],
  fill(view, content, _state, liveSlide) {
    const n = content.note ?? {};
    const at = liveSlide ?? 0;
    view.markers.noteId = str(n.id) || str(n.title);
    view.markers.noteSlide = at;
    const slides = splitNoteContent(n.content);
    view.title = str(n.title) || "Sermon Note";
    view.text = { as: "html", value: slides[at] ?? slides[0] ?? "No content on this slide" };
    view.pill = { label: "NOTE", icon: "✎" };
  },
};
