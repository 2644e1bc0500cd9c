// The Bible's tab brings its own search box, by reference or by text. A Bible bookmark previews
// its chapter, and goes live in its own version at its chapter.
import { BookOpen } from "lucide-react";
import type { LibraryFaces } from "./face";

const isNumber = (s: string | undefined) => s !== undefined && /^\d+$/.test(s);
const bibleParts = (itemId: string) => itemId.replace(/^bible:/, "").split(/[:_]/);

/** The chapter context a Bible bookmark previews: "book|chapter", or null. */
export function bibleBookmarkChapter(itemId: string): string | null {
  if (!/[:_]/.test(itemId)) return null;
  const p = bibleParts(itemId);
  let book: string | undefined;
  let chapter: string | undefined;
  if (p.length >= 4) [book, chapter] = [p[1], p[2]];
  else if (p.length === 3) [book, chapter] = isNumber(p[1]) ? [p[0], p[1]] : [p[1], p[2]];
  else if (p.length === 2) [book, chapter] = [p[0], p[1]];
  return book && chapter ? `${book}|${chapter}` : null;
}

/** The version, book and chapter a Bible bookmark goes live with, or null. */
export function bibleBookmarkTarget(itemId: string, currentVersion: string): { version: string; context: string } | null {
  if (!/[:_]/.test(itemId)) return null;
  const p = bibleParts(itemId);
  let v = currentVersion;
  let book: string | undefined;
  let chapter: string | undefined;
  if (p.length >= 4) [v, book, chapter] = [p[0], p[1], p[2]];
  else if (p.length === 3) [v, book, chapter] = isNumber(p[1]) ? [currentVersion, p[0], p[1]] : [p[0], p[1], p[2]];
  else if (p.length === 2) [v, book, chapter] = isNumber(p[1]) ? [currentVersion, p[0], p[1]] : [p[0], p[1], "1"];
  if (!book || !chapter) return null;
  return { version: v.toUpperCase(), context: `${book}|${chapter}` };
}

export const verse: LibraryFaces = {
  tab: { label: "Bible", short: "Bible", icon: BookOpen, place: 1 },
  search: {
    box: "own",
    hint: (mode) => (mode === "reference" ? "John 3:16... (Press ESC key to clear)" : "Search scriptures... (Press ESC key to clear)"),
  },
  // A Bible bookmark keeps its verse number as its slide.
  bookmark: { icon: BookOpen, previewContext: bibleBookmarkChapter, liveTarget: bibleBookmarkTarget },
};
