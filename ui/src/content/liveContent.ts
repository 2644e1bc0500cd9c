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
