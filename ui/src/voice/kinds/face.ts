// What a content kind brings to the voice hub's bookmarks: where a bookmark of it points in the
// Bible, the keys a bookmarked verse is found by, and how "Project Live" puts it live.
// Each kind is one file of this folder; index.ts gathers them.
import type { Bookmark } from "../../library/bookmarks";

/** Where a bookmark points in the Bible. */
export interface BookmarkPassage {
  book: string;
  chapter: number;
  verse?: number;
  version?: string;
}

export interface VoiceFaces {
  /** Where a bookmark of the kind points in the Bible; null for an unreadable one. */
  passage?(b: Bookmark): BookmarkPassage | null;
  /** The keys a verse bookmarked as this kind is looked up by. */
  verseKeys?(b: Bookmark): string[];
  /** "Project Live" puts a bookmark of the kind live as its passage, or as its song's lyrics. */
  projectAs?: "passage" | "lyrics";
}
