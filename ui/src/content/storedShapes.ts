// The shapes of the records the console lists from the page database. A record that does not fit
// its shape (a text field holding a map, say, stored by an older build or from outside before it
// was checked) is left out when the list is read and logged once, so that no list ever draws it;
// a record is stored only when it fits. Fields beyond the identity may be missing (older records
// lack some); a field that is present has its type. Records keep every field they hold.
import { misfit, type FieldShape, type Shape } from "../bridge";

const text = (key: string, required = false): FieldShape => ({ key, type: "text", required });
const num = (key: string): FieldShape => ({ key, type: "f64", required: false });
const flag = (key: string): FieldShape => ({ key, type: "boolean", required: false });
const record = (fields: FieldShape[]): Shape => ({ type: "record", nullable: false, fields });

/** The stored kinds the console lists, by what the lines about them call them. */
export const STORED_SHAPES = {
  bookmark: record([
    text("id", true), text("tab", true), text("contentId"), num("slide"), text("title"), text("subtitle"), text("previewText"),
    num("timestamp"), num("order"),
  ]),
  song: record([
    text("id", true), text("title"), text("artist"), text("category"),
    // One text per slide; older records hold one text.
    { key: "lyrics", type: "text_list", required: false, either: [{ type: "text" }] },
    num("timestamp"),
  ]),
  note: record([text("id", true), text("title"), text("content"), num("timestamp"), num("updatedAt"), num("fontSize")]),
  presentation: record([
    text("id", true), text("name"), num("slideCount"), num("timestamp"), text("type"), text("thumbnail"), num("autoSlideInterval"),
    flag("autoSlideLoop"),
  ]),
  "presentation slide": record([
    text("presentationId", true), { key: "slideIndex", type: "f64", required: true }, text("html"), text("type"), text("videoUrl"),
    text("videoTitle"), num("duration"),
  ]),
  "media item": record([
    text("id", true), text("name"), text("type"), text("url"), text("category"), num("fileSize"), text("format"), num("timestamp"),
    text("folderPath"), { key: "duration", type: "text", required: false, either: [{ type: "f64" }] }, text("thumbnail"),
    text("coverArt"), num("order"), flag("isMobileProjected"),
  ]),
  "saved graphic": record([text("id", true), text("name"), text("imageUrl"), text("thumbnailUrl"), num("timestamp")]),
} as const satisfies Record<string, Shape>;

export type StoredKind = keyof typeof STORED_SHAPES;

/** Why a record does not fit its kind's shape; null when it fits. */
export function storedMisfit(kind: StoredKind, value: unknown): string | null {
  return misfit(STORED_SHAPES[kind], value);
}

/** The records told about already, by kind and id: a list read again does not tell again. */
const told = new Set<string>();

function idOf(value: unknown): string {
  const id = value && typeof value === "object" ? (value as { id?: unknown; presentationId?: unknown; slideIndex?: unknown }) : {};
  if (id.id !== undefined) return JSON.stringify(id.id)?.slice(0, 80) ?? "?";
  if (id.presentationId !== undefined) return `${JSON.stringify(id.presentationId)?.slice(0, 80)} slide ${JSON.stringify(id.slideIndex)}`;
  return "(none)";
}

/**
 * The records of a list that fit their kind's shape, in their order. Each one left out is logged
 * once through `warn`, with its id and what does not fit, under the reading service's tag.
 */
export function keepFitting<T>(kind: StoredKind, list: readonly unknown[], tag: string, warn: (message: string) => void): T[] {
  const out: T[] = [];
  for (const value of list) {
    const why = storedMisfit(kind, value);
    if (why === null) {
      out.push(value as T);
      continue;
    }
    const id = idOf(value);
    const key = `${kind}\u0000${id}\u0000${why}`;
    if (told.has(key)) continue;
    if (told.size > 1000) told.clear();
    told.add(key);
    warn(`[${tag}] A stored ${kind} that does not fit its shape is left out (id ${id}): ${why}`);
  }
  return out;
}

/** One record read by its key: itself when it fits, else undefined (logged as keepFitting does). */
export function fittingOne<T>(kind: StoredKind, value: T | undefined, tag: string, warn: (message: string) => void): T | undefined {
  if (value === undefined) return undefined;
  return keepFitting<T>(kind, [value], tag, warn)[0];
}
