// A live verse on the phone: its reference and translation, its text, and the verse the Bible
// browser selects.
import { str } from "../content";
import type { VerseContent } from "../../content/records";
import { pick, type PhoneCard } from "./card";

export const verse: PhoneCard<VerseContent> = {
  kind: "verse",
  fill(view, content) {
    // Older records name the reference's parts differently.
    const v = content.verse ?? {};
    const book = str(pick(v, "book", "bookName"));
    const chapter = str(pick(v, "chapter", "chapterNumber"));
    const verseNo = str(pick(v, "verse", "verseNumber"));
    const translation = str(pick(v, "translation", "version")) || "KJV";
    view.title = `${book || "Bible"} ${chapter}:${verseNo} (${translation})`;
    view.text = { as: "plain", value: `"${v.text ?? ""}"` };
    view.pill = { label: "BIBLE", icon: "✝" };
    view.verse = { book, chapter: Number(chapter), verse: Number(verseNo), text: v.text ?? "" };
  },
};
