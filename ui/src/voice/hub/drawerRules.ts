// The rules of the hub's Bible drawer and bookmarks card: the quick translations, the verse
// selection, which verses are bookmarked and where a bookmark points in the Bible.
import type { Bookmark } from "../../library/bookmarks";
import { isKind, KINDS } from "../../content/kinds";
import { compressVerseList } from "../../bible/verseFormat";
import type { HubStorage } from "./hubRules";

export const QUICK_VERSIONS_KEY = "kivo_voice_quick_versions";
export const DRAWER_SEARCH_MODE_KEY = "kivo_bible_search_mode_voice";
export const DEFAULT_QUICK_VERSIONS: readonly string[] = Object.freeze(["KJV", "NKJV", "ESV", "NIV", "NASB", "NLT", "AMP", "TPT", "ISV", "PCM"]);
/** Always offered, whatever the stored list says. */
const ALWAYS_QUICK = ["ISV", "PCM"];
export const DOUBLE_CLICK_MS = 350;
export const REDUCE_SELECTION_MS = 320;
export const SEARCH_DELAY_MS = 300;
export const TARGET_HIGHLIGHT_MS = 2500;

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

/** The list without `id`, and the version to switch to when `id` was the selected one. */
export function removeQuickVersion(list: readonly string[], id: string, selected: string): { list: string[]; switchTo: string | null } {
  const next = list.filter((v) => v !== id);
  if (id !== selected) return { list: next, switchTo: null };
  return { list: next, switchTo: next[0] ?? (id === "NKJV" ? "KJV" : "NKJV") };
}

export function readSearchMode(storage: HubStorage | null): "reference" | "text" {
  try {
    return storage?.getItem(DRAWER_SEARCH_MODE_KEY) === "text" ? "text" : "reference";
  } catch {
    return "reference";
  }
}

/** The versions "+ Add Version" offers: not quick, not selected, matching the typed filter. */
export function addableVersions(all: readonly { id: string; name: string }[], quick: readonly string[], selected: string, filter: string) {
  const f = filter.trim().toLowerCase();
  const seen = new Set<string>();
  return all.filter((v) => {
    if (seen.has(v.id) || quick.includes(v.id) || v.id === selected) return false;
    seen.add(v.id);
    return !f || v.id.toLowerCase().includes(f) || (v.name ?? "").toLowerCase().includes(f);
  });
}

// ---------------------------------------------------------------- selection

/** The selection after a click on `clicked`. */
export function nextVerseSelection(
  selection: readonly number[],
  clicked: number,
  ctrl: boolean,
  shift: boolean,
  lastClicked: number | null,
  available?: readonly number[] | null,
): number[] {
  const sorted = (list: Iterable<number>) => [...new Set(list)].sort((a, b) => a - b);
  if (shift && lastClicked !== null) {
    const lo = Math.min(lastClicked, clicked);
    const hi = Math.max(lastClicked, clicked);
    let range: number[] = [];
    if (available && available.length) range = available.filter((n) => n >= lo && n <= hi);
    else for (let n = lo; n <= hi; n++) range.push(n);
    return ctrl ? sorted([...selection, ...range]) : sorted(range);
  }
  if (ctrl) return selection.includes(clicked) ? selection.filter((n) => n !== clicked) : sorted([...selection, clicked]);
  return [clicked];
}

export function goLiveLabel(selection: readonly number[]): string {
  return `⚡ Go Live (${compressVerseList(selection)})`;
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
