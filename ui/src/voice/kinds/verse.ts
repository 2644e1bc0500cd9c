// A Bible bookmark in the voice hub: it points at a passage, which "Open in Bible" opens and
// "Project Live" puts live, and its verse shows as bookmarked in the drawer.
import type { Bookmark } from "../../library/bookmarks";
import type { BookmarkPassage, VoiceFaces } from "./face";

const wholeNumber = (text: string | undefined): number | undefined => {
  if (text === undefined || !/^\s*\d+\s*$/.test(text)) return undefined;
  const n = Number(text);
  return n > 0 ? n : undefined;
};

const slideOf = (b: Bookmark) => (typeof b.slide === "number" && b.slide > 0 ? b.slide : undefined);

const TITLE_FORM = /^(.+?)\s+(\d+)(?::([\d,\s-]+))?\s*(?:\(([^()]+)\))?\s*$/;

/** Where a Bible bookmark points, or null for an unreadable one. */
function passage(b: Bookmark): BookmarkPassage | null {
  const id = typeof b.contentId === "string" ? b.contentId : "";
  if (id.includes(":")) {
    const parts = id.split(":");
    if (parts[0] === "composite" && parts.length >= 5) {
      const chapter = wholeNumber(parts[3]);
      if (!chapter || !parts[2]) return null;
      const first = wholeNumber(parts[4].split(/[,-]/)[0]);
      return { version: parts[1], book: parts[2], chapter, verse: first ?? slideOf(b) };
    }
    if (parts.length >= 4) {
      const chapter = wholeNumber(parts[2]);
      if (!chapter || !parts[1]) return null;
      return { version: parts[0], book: parts[1], chapter, verse: wholeNumber(parts[3]) };
    }
    if (parts.length === 3) {
      const chapter = wholeNumber(parts[1]);
      if (!chapter || !parts[0]) return null;
      return { book: parts[0], chapter, verse: wholeNumber(parts[2]) };
    }
  }
  if (id.includes("|")) {
    const [book, ch] = id.split("|");
    const chapter = wholeNumber(ch);
    if (!chapter || !book) return null;
    return { book, chapter, verse: slideOf(b) };
  }
  const m = TITLE_FORM.exec(typeof b.title === "string" ? b.title.trim() : "");
  if (!m) return null;
  const chapter = wholeNumber(m[2]);
  if (!chapter) return null;
  const verse = m[3] ? wholeNumber(m[3].split(/[,-]/)[0]) : undefined;
  return { book: m[1].trim(), chapter, verse: verse ?? slideOf(b), ...(m[4] ? { version: m[4].trim() } : {}) };
}

/** The keys a bookmarked verse is looked up by: the bookmark's id, its item, and its verse without the version. */
function verseKeys(b: Bookmark): string[] {
  const id = typeof b.contentId === "string" ? b.contentId : "";
  if (!id) return [b.id];
  const parts = id.split(":");
  if (parts.length >= 4) return [b.id, id, parts.slice(1, 4).join(":")];
  if (parts.length === 3) return [b.id, id, parts.join(":")];
  return [b.id, id];
}

export const verse: VoiceFaces = { passage, verseKeys, projectAs: "passage" };
