// The output renderers' faces of every content kind, one file each keyed like the content kinds'
// rows (content/kinds): a new kind is one file here and one entry below, or an entry that reuses
// a kind's faces. A kind that draws no text has no text faces.
import { KINDS, kindRow, type KindRecords } from "../../content/kinds";
import type { OutputFaces } from "./face";
import { note } from "./note";
import { song } from "./song";
import { verse } from "./verse";

export { Frame, type OutputFaces, type TextFaceContext } from "./face";

const NONE: OutputFaces = {};

/** The faces by the names of the content kinds' rows; a kind without its entry does not compile. */
export const OUTPUT_KINDS: { readonly [K in keyof typeof KINDS]: OutputFaces<KindRecords[K]> } = {
  verse, song, note, slide: NONE, media: NONE, mediaPlayer: NONE, game: NONE, browser: NONE,
};

const BY_TYPE: ReadonlyMap<string, OutputFaces> = new Map<string, OutputFaces>(
  (Object.keys(OUTPUT_KINDS) as (keyof typeof KINDS)[]).map((name) => [KINDS[name].type, OUTPUT_KINDS[name]]),
);

/** The faces of a content type or an alias; undefined for one of no kind. */
export function outputFaces(type: unknown): OutputFaces | undefined {
  const row = kindRow(type);
  return row ? BY_TYPE.get(row.type) : undefined;
}
