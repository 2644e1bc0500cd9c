// The library column's faces of every content kind, one file each keyed like the content kinds'
// rows (content/kinds): a new kind is one file here and one entry below, or an entry that reuses
// a kind's faces. A kind with no content view shows none.
import { KINDS, tabRow } from "../../content/kinds";
import type { LibraryFaces } from "./face";
import { browser } from "./browser";
import { game } from "./game";
import { note } from "./note";
import { slide } from "./slide";
import { song } from "./song";
import { verse } from "./verse";

export type { LibraryFaces, LibraryList } from "./face";

const NONE: LibraryFaces = {};

/** The faces by the names of the content kinds' rows; a kind without its entry does not compile. */
export const LIBRARY_KINDS: Readonly<Record<keyof typeof KINDS, LibraryFaces>> = {
  verse, song, note, slide, media: NONE, mediaPlayer: NONE, game, browser,
};

const BY_TYPE: ReadonlyMap<string, LibraryFaces> = new Map(
  (Object.keys(LIBRARY_KINDS) as (keyof typeof KINDS)[]).map((name) => [KINDS[name].type, LIBRARY_KINDS[name]]),
);

/** The faces of a tab (its kind's type exactly); undefined for a tab of no kind. */
export function libraryFaces(tab: string): LibraryFaces | undefined {
  const row = tabRow(tab);
  return row ? BY_TYPE.get(row.type) : undefined;
}
