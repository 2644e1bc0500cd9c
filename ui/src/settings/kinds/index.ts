// The slide editor's faces of every content kind, keyed like the content kinds' rows
// (content/kinds): a new kind is one entry below, its own file or the generic face.
import { KINDS, kindRow } from "../../content/kinds";
import { generic, type SlideEditFace } from "./face";
import { note } from "./note";
import { song } from "./song";
import { verse } from "./verse";

export type { SlideEditFace } from "./face";

/** The faces by the names of the content kinds' rows; a kind without its entry does not compile. */
export const SLIDE_EDIT_KINDS: Readonly<Record<keyof typeof KINDS, SlideEditFace>> = {
  verse, song, note, slide: generic, media: generic, mediaPlayer: generic, game: generic, browser: generic,
};

const BY_TYPE: ReadonlyMap<string, SlideEditFace> = new Map(
  (Object.keys(SLIDE_EDIT_KINDS) as (keyof typeof KINDS)[]).map((name) => [KINDS[name].type, SLIDE_EDIT_KINDS[name]]),
);

/** The slide editor's face of a content type, a tab name or an alias; the generic face for one of no kind. */
export function slideEditFace(type: unknown): SlideEditFace {
  const row = kindRow(type);
  return (row && BY_TYPE.get(row.type)) ?? generic;
}
