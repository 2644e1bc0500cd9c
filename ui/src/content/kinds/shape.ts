// The records a kind's content takes on the live snapshot, as the pages check them where the
// snapshot comes in from outside: each kind's row names its record's shape, and its TypeScript type
// rides on the shape, so that the union of the kinds' records is read off the rows. Every field
// beyond the kind's `type` may be missing (older builds and partial records leave some out); a
// field that is present has its type. A record keeps every field it holds.
import type { FieldShape, Shape } from "../../bridge/shapes";

/** What every piece of content may carry: a new instance number and its slide. */
export interface ContentBase {
  version?: number;
  slide?: number;
  [field: string]: unknown;
}

/** The shape of a kind's records, carrying the record type it admits. */
export interface RecordShape<R> extends Shape {
  /** Never set: it names the type of the records that fit. */
  readonly admits?: R;
}

export const text = (key: string): FieldShape => ({ key, type: "text", required: false });
export const num = (key: string): FieldShape => ({ key, type: "f64", required: false });
export const flag = (key: string): FieldShape => ({ key, type: "boolean", required: false });
/** A map inside the record, with its own fields. */
export const map = (key: string, fields: FieldShape[]): FieldShape => ({ key, type: "record", required: false, fields });
/** A list of maps, each with the fields given. */
export const maps = (key: string, fields: FieldShape[]): FieldShape => ({ key, type: "list", required: false, fields });

/** The shape of a kind's records: its names as `type`, the common fields and its own. */
export function recordShape<R>(names: readonly string[], fields: FieldShape[]): RecordShape<R> {
  return {
    type: "record",
    nullable: false,
    fields: [{ key: "type", type: "text", required: true, choices: names }, num("version"), num("slide"), ...fields],
  };
}

/** A media item as content carries it: the library's fields, each when present. */
export const MEDIA_ITEM_FIELDS: FieldShape[] = [
  text("id"), text("name"), text("type"), text("url"), text("category"), num("fileSize"), text("format"), num("timestamp"),
  text("folderPath"), { key: "duration", type: "text", required: false, either: [{ type: "f64" }] }, text("thumbnail"),
  text("coverArt"), num("order"), flag("isMobileProjected"),
];
