// The voice hub's faces of every content kind, keyed like the content kinds' rows (content/kinds):
// a new kind is one file here and one entry below, or an entry that reuses a kind's faces. A kind
// the hub has no use for has none: its bookmarks are listed, never opened in the Bible or projected.
import { KINDS, tabRow } from "../../content/kinds";
import type { VoiceFaces } from "./face";
import { song } from "./song";
import { verse } from "./verse";

export type { BookmarkPassage, VoiceFaces } from "./face";

const NONE: VoiceFaces = {};

/** The faces by the names of the content kinds' rows; a kind without its entry does not compile. */
export const VOICE_KINDS: Readonly<Record<keyof typeof KINDS, VoiceFaces>> = {
  verse, song, note: NONE, slide: NONE, media: NONE, mediaPlayer: NONE, game: NONE, browser: NONE,
};

const BY_TYPE: ReadonlyMap<string, VoiceFaces> = new Map(
  (Object.keys(VOICE_KINDS) as (keyof typeof KINDS)[]).map((name) => [KINDS[name].type, VOICE_KINDS[name]]),
);

/** The faces of a bookmark's tab (its kind's type exactly); undefined for a tab of no kind. */
export function voiceFaces(tab: unknown): VoiceFaces | undefined {
  const row = tabRow(tab);
  return row ? BY_TYPE.get(row.type) : undefined;
}
