// The library column's faces of every content kind, one file each keyed like the content kinds'
// rows (content/kinds): a new kind is one file here and one entry below, or an entry that reuses
// a kind's faces. A kind with no content view shows none.
import { Bookmark, Layers } from "lucide-react";
import { KINDS, tabRow } from "../../content/kinds";
import type { LibraryFaces, LibraryTabRow } from "./face";
import { browser } from "./browser";
import { game } from "./game";
import { media } from "./media";
import { mediaPlayer } from "./mediaPlayer";
import { note } from "./note";
import { slide } from "./slide";
import { song } from "./song";
import { verse } from "./verse";

export type { BookmarkFace, LibraryFaces, LibraryList, LibraryTabRow } from "./face";

/** The faces by the names of the content kinds' rows; a kind without its entry does not compile. */
export const LIBRARY_KINDS: Readonly<Record<keyof typeof KINDS, LibraryFaces>> = {
  verse, song, note, slide, media, mediaPlayer, game, browser,
};

const BY_TYPE: ReadonlyMap<string, LibraryFaces> = new Map(
  (Object.keys(LIBRARY_KINDS) as (keyof typeof KINDS)[]).map((name) => [KINDS[name].type, LIBRARY_KINDS[name]]),
);

/** The faces of a tab (its kind's type exactly); undefined for a tab of no kind. */
export function libraryFaces(tab: string): LibraryFaces | undefined {
  const row = tabRow(tab);
  return row ? BY_TYPE.get(row.type) : undefined;
}

/** The tabs of no kind: the bookmarks of every kind, and the lower third's overlays. */
export const BOOKMARKS_TAB = "bookmarks";
const OTHER_TABS: readonly LibraryTabRow[] = [
  { id: BOOKMARKS_TAB, label: "Bookmarks", short: "Bookmark", icon: Bookmark, place: 0 },
  { id: "overlays", label: "Overlays", short: "Overlays", icon: Layers, place: 8 },
];

/** The library column's tabs in their first order: every kind's tab and those of no kind. */
export const LIBRARY_TABS: readonly LibraryTabRow[] = [
  ...OTHER_TABS,
  ...[...BY_TYPE].map(([id, faces]) => ({ id, ...faces.tab })),
].sort((a, b) => a.place - b.place);

/** The row of a library tab; undefined for an unknown one. */
export function libraryTab(id: string): LibraryTabRow | undefined {
  return LIBRARY_TABS.find((t) => t.id === id);
}
