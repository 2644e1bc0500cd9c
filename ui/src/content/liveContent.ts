// The content the live state carries: a record of one of the kinds (content/kinds), or the speaker
// tag the lower third shows. A page that takes the live state from outside (an output window, a
// phone) checks each record here once, against its kind's shape, and refuses one that does not fit.
import { misfit } from "../bridge";
import { kindRow } from "./kinds";
import { flag, num, recordShape, text } from "./kinds/shape";
import type { ContentRecord, SpeakerTagContent } from "./shown";

const SPEAKER_TAG = recordShape<SpeakerTagContent>(["speaker_tag"], [
  text("speakerName"), text("speakerTitle"), text("speakerSocial"), text("speakerImage"), flag("speakerShowImage"), num("speakerTimer"),
  flag("speakerIsImageOverlay"), text("speakerImageOverlayUrl"),
]);

/** The shape of the records of a content type; undefined for a type no kind has. */
function shapeOf(type: unknown) {
  return type === "speaker_tag" ? SPEAKER_TAG : kindRow(type)?.record;
}

/**
 * A content record from outside as the live state carries it, when it fits its kind's shape (every
 * field it holds is kept); else why it is refused.
 */
export function checkContent(value: unknown): { ok: true; content: ContentRecord } | { ok: false; why: string } {
  const type = value && typeof value === "object" && !Array.isArray(value) ? (value as { type?: unknown }).type : undefined;
  const shape = shapeOf(type);
  if (!shape) return { ok: false, why: typeof type === "string" ? `no content is of type ${JSON.stringify(type.slice(0, 40))}` : "`type` is missing" };
  const why = misfit(shape, value);
  return why === null ? { ok: true, content: value as ContentRecord } : { ok: false, why };
}

/** A table of readers by content type: each reads the record of its own type. */
export type ByContentType<T> = { readonly [K in ContentRecord["type"]]?: (c: RecordOfType<K>) => T };

/** The record whose `type` may be `K` (a kind's records may carry its type or an alias). */
type RecordOfType<K, C = ContentRecord> = C extends { type: infer T } ? (K extends T ? C : never) : never;

/** What the table's reader of the record's own type makes of it; undefined for a type it has no reader of. */
export function readByType<T>(table: ByContentType<T>, c: ContentRecord): T | undefined {
  // The reader is looked up by the record's own type, so the record is the one it reads.
  const read = table[c.type] as ((c: ContentRecord) => T) | undefined;
  return read?.(c);
}
