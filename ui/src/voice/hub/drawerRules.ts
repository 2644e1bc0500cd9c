// The rules of the hub's Bible drawer and bookmarks card: the stored quick translations and search
// mode, which verses are bookmarked and where a bookmark points in the Bible.
import type { Bookmark } from "../../library/bookmarks";
import { isKind, KINDS } from "../../content/kinds";
import type { HubStorage } from "./hubRules";

export const QUICK_VERSIONS_KEY = "kivo_voice_quick_versions";
export const DRAWER_SEARCH_MODE_KEY = "kivo_bible_search_mode_voice";
export const DEFAULT_QUICK_VERSIONS: readonly string[] = Object.freeze(["KJV", "NKJV", "ESV", "NIV", "NASB", "NLT", "AMP", "TPT", "ISV", "PCM"]);
/** Always offered, whatever the stored list says. */
const ALWAYS_QUICK = ["ISV", "PCM"];
export const SEARCH_DELAY_MS = 300;

export function readQuickVersions(storage: HubStorage | null): string[] {
  let stored: unknown = null;
  try {
    const raw = storage?.getItem(QUICK_VERSIONS_KEY);
    stored = raw ? JSON.parse(raw) : null;
  } catch {
    stored = null;
  }
  if (!Array.isArray(stored) || stored.length === 0 || !stored.every((v) => typeof v === "string")) return [...DEFAULT_QUICK_VERSIONS];
  const list = [...stored] as string[];
  for (const id of ALWAYS_QUICK) if (!list.includes(id)) list.push(id);
  return list;
}

export function saveQuickVersions(storage: HubStorage | null, list: readonly string[]): void {
  try {
    storage?.setItem(QUICK_VERSIONS_KEY, JSON.stringify(list));
  } catch {
    // kept for this run
  }
}

// ---------------------------------------------------------------- bookmarks

export interface BookmarkPassage {
  book: string;
  chapter: number;
  verse?: number;
  version?: string;
}

const wholeNumber = (text: string | undefined): number | undefined => {
  if (text === undefined || !/^\s*\d+\s*$/.test(text)) return undefined;
  const n = Number(text);
  return n > 0 ? n : undefined;
};

const slideOf = (b: Bookmark) => (typeof b.slide === "number" && b.slide > 0 ? b.slide : undefined);

const TITLE_FORM = /^(.+?)\s+(\d+)(?::([\d,\s-]+))?\s*(?:\(([^()]+)\))?\s*$/;

/** Where a Bible bookmark points, or null for any other bookmark or an unreadable one. */
export function bookmarkToReference(b: Bookmark): BookmarkPassage | null {
  if (!isKind(b.tab, KINDS.verse)) return null;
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

/** The keys a verse is looked up by to show whether it is bookmarked. */
export function bibleBookmarkKeys(list: readonly Bookmark[]): Set<string> {
  const keys = new Set<string>();
  for (const b of list) {
    if (!isKind(b.tab, KINDS.verse)) continue;
    keys.add(b.id);
    const id = typeof b.contentId === "string" ? b.contentId : "";
    if (!id) continue;
    keys.add(id);
    const parts = id.split(":");
    if (parts.length >= 4) keys.add(parts.slice(1, 4).join(":"));
    else if (parts.length === 3) keys.add(parts.join(":"));
  }
  return keys;
}

export function isVerseBookmarked(keys: ReadonlySet<string>, v: { id: string; book: string; chapter: number; verse: number }): boolean {
  return keys.has(`bible:${v.id}`) || keys.has(v.id) || keys.has(`${v.book}:${v.chapter}:${v.verse}`);
}

export type BookmarkFilter = "all" | "bible" | "songs" | "media" | "notes";

export const BOOKMARK_FILTERS: ReadonlyArray<{ id: BookmarkFilter; label: string; tabs: readonly string[] | null }> = [
  { id: "all", label: "ALL", tabs: null },
  { id: "bible", label: "BIBLE", tabs: ["bible"] },
  { id: "songs", label: "SONGS", tabs: ["songs"] },
  { id: "media", label: "MEDIA", tabs: ["media", "media_player"] },
  { id: "notes", label: "NOTES", tabs: ["notes"] },
];

export function filterBookmarks(list: readonly Bookmark[], filter: BookmarkFilter, query: string): Bookmark[] {
  const tabs = BOOKMARK_FILTERS.find((f) => f.id === filter)?.tabs ?? null;
  const q = query.trim().toLowerCase();
  return list.filter((b) => {
    if (tabs && !tabs.includes(b.tab)) return false;
    if (!q) return true;
    return [b.title, b.subtitle, b.previewText].some((t) => typeof t === "string" && t.toLowerCase().includes(q));
  });
}

export function newestFirst(list: readonly Bookmark[]): Bookmark[] {
  return [...list].sort((a, b) => (b.timestamp ?? 0) - (a.timestamp ?? 0));
}
