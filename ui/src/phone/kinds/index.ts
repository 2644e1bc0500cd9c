// The phone's live card of every content kind, one file each keyed like the content kinds' rows
// (content/kinds): a new kind is one file here and one entry below, or an entry that reuses a
// kind's card. A kind with no card shows the idle card.
import { KINDS, type KindRecords } from "../../content/kinds";
import type { PhoneCard } from "./card";
import { media } from "./media";
import { note } from "./note";
import { slide } from "./slide";
import { song } from "./song";
import { verse } from "./verse";

export * from "./card";

/** The cards by the names of the content kinds' rows; a kind without its entry does not compile. */
export const PHONE_KINDS: { readonly [K in keyof typeof KINDS]: PhoneCard<KindRecords[K]> | null } = {
  verse, song, note, slide, media, mediaPlayer: media, game: null, browser: null,
};

const BY_TYPE: ReadonlyMap<string, PhoneCard | null> = new Map<string, PhoneCard | null>(
  (Object.keys(PHONE_KINDS) as (keyof typeof KINDS)[]).map((name) => [KINDS[name].type, PHONE_KINDS[name]]),
);

/** Every kind's card, for the markers each sets. */
export const PHONE_CARDS: readonly PhoneCard[] = [...new Set([...BY_TYPE.values()].filter((c): c is PhoneCard => c !== null))];

/** The card of a content type (its row's type, or an alias); null for one of no card. */
export function phoneCard(row: { type: string } | undefined): PhoneCard | null {
  return row ? BY_TYPE.get(row.type) ?? null : null;
}
