// The rules of the hub's Bible drawer and bookmarks card: the stored quick translations and search
// mode, which verses are bookmarked and where a bookmark points in the Bible.
import type { Bookmark } from "../../library/bookmarks";
import { voiceFaces, type BookmarkPassage } from "../kinds";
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

export type { BookmarkPassage } from "../kinds";

/** Where a Bible bookmark points, or null for any other bookmark or an unreadable one. */
export function bookmarkToReference(b: Bookmark): BookmarkPassage | null {
  return voiceFaces(b.tab)?.passage?.(b) ?? null;
}

/** The keys a verse is looked up by to show whether it is bookmarked. */
export function bibleBookmarkKeys(list: readonly Bookmark[]): Set<string> {
  const keys = new Set<string>();
  for (const b of list) for (const key of voiceFaces(b.tab)?.verseKeys?.(b) ?? []) keys.add(key);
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
