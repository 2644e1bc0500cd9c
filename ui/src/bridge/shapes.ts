// Shapes of records from outside the page: a type, its fields, and each field's bounds, in the form
// the core's tables print them (the phones' events come generated in PHONE_EVENT_SHAPES, the page
// database's records have shapes of their own). One reading of them, with the core's rules: what
// fits is taken with only the fields its shape declares; what does not is told why.

/** One form a value may take: its type, its fields (of a record or a list's records) and its bounds. */
export interface FormShape {
  readonly type: string;
  readonly fields?: readonly FieldShape[];
  /** The most bytes of a text (as UTF-8). */
  readonly maxBytes?: number;
  readonly least?: number;
  readonly most?: number;
  /** The only texts a text may be. */
  readonly choices?: readonly string[];
  /** The most items of a list. */
  readonly maxItems?: number;
  /** The most bytes of each text of a text list. */
  readonly itemMaxBytes?: number;
}

export interface FieldShape extends FormShape {
  readonly key: string;
  readonly required: boolean;
  /** Other forms the same field may take. */
  readonly either?: readonly FormShape[];
}

/** The shape of a whole record (or other value): an event's payload, a stored record. */
export interface Shape {
  readonly type: string;
  readonly nullable: boolean;
  readonly fields?: readonly FieldShape[];
}

const INT_RANGE: Record<string, [number, number]> = {
  i32: [-(2 ** 31), 2 ** 31 - 1],
  u32: [0, 2 ** 32 - 1],
  i64: [-(2 ** 63), 2 ** 63],
};

/** The bytes a text takes as UTF-8, counted without encoding it. */
export function utf8Bytes(s: string): number {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c < 0xdc00 && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

const isMap = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** What a value is, for the reasons told. */
function kindOf(v: unknown): string {
  if (v === null) return "null";
  if (Array.isArray(v)) return "a list";
  if (typeof v === "object") return "a map";
  if (typeof v === "string") return "a text";
  return `${typeof v} ${JSON.stringify(v)}`;
}

const TYPE_WORDS: Record<string, string> = {
  text: "a text",
  i32: "an integer",
  u32: "an integer",
  i64: "an integer",
  f64: "a number",
  boolean: "a boolean",
  text_list: "a list of texts",
  list: "a list",
  record: "a map",
  bytes: "bytes",
  null: "null",
};

/** Whether a value is of the JSON kind a form reads. */
function ofKind(type: string, v: unknown): boolean {
  if (type === "text") return typeof v === "string";
  if (type in INT_RANGE || type === "f64") return typeof v === "number";
  if (type === "boolean") return typeof v === "boolean";
  if (type === "text_list" || type === "list") return Array.isArray(v);
  if (type === "record") return isMap(v);
  return false;
}

/** Why a present, non-null value does not fit one form; null when it does. */
function formMisfit(form: FormShape, v: unknown): string | null {
  const t = form.type;
  if (t === "value") return null;
  if (!ofKind(t, v) && t !== "bytes" && t !== "null") return `${kindOf(v)}, not ${TYPE_WORDS[t] ?? t}`;
  if (t === "null" && v !== null) return `${kindOf(v)}, not null`;
  if (t === "bytes" && !(isMap(v) && typeof v.$bytes === "string")) return `${kindOf(v)}, not bytes`;
  if (t in INT_RANGE) {
    const [lo, hi] = INT_RANGE[t];
    if (!Number.isInteger(v) || (v as number) < lo || (v as number) > hi) return `${kindOf(v)}, not ${t}`;
  }
  if (t === "f64" && !Number.isFinite(v)) return `${kindOf(v)}, not a number`;
  if (typeof v === "number") {
    if ((form.least !== undefined && v < form.least) || (form.most !== undefined && v > form.most)) {
      return `${v}, not ${TYPE_WORDS[t]} from ${form.least ?? "-∞"} to ${form.most ?? "∞"}`;
    }
  }
  if (typeof v === "string") {
    if (form.maxBytes !== undefined && utf8Bytes(v) > form.maxBytes) return `a text of ${utf8Bytes(v)} bytes, past ${form.maxBytes}`;
    if (form.choices && !form.choices.includes(v)) return `${JSON.stringify(v.slice(0, 40))}, not one of ${form.choices.join(", ")}`;
  }
  if (Array.isArray(v)) {
    if (form.maxItems !== undefined && v.length > form.maxItems) return `a list of ${v.length} items, past ${form.maxItems}`;
    if (t === "text_list") {
      const bad = v.find((s) => typeof s !== "string");
      if (bad !== undefined) return `a list holding ${kindOf(bad)}, not a list of texts`;
      if (form.itemMaxBytes !== undefined) {
        const long = (v as string[]).find((s) => utf8Bytes(s) > form.itemMaxBytes!);
        if (long !== undefined) return `a list holding a text of ${utf8Bytes(long)} bytes, past ${form.itemMaxBytes}`;
      }
    }
    if (t === "list" && form.fields?.length) {
      for (const item of v) {
        const why = isMap(item) ? fieldsMisfit(form.fields, item) : `${kindOf(item)}, not a map`;
        if (why) return `a list with an item where ${why}`;
      }
    }
  }
  if (t === "record" && form.fields?.length) return fieldsMisfit(form.fields, v as Record<string, unknown>);
  return null;
}

function fieldMisfit(f: FieldShape, record: Record<string, unknown>): string | null {
  const present = Object.prototype.hasOwnProperty.call(record, f.key) && record[f.key] !== undefined;
  const v = present ? record[f.key] : undefined;
  if (!present) return f.required ? `\`${f.key}\` is missing` : null;
  if (v === null && (!f.required || f.type === "value")) return null;
  const forms = [f, ...(f.either ?? [])];
  let told: string | null = null;
  for (const form of forms) {
    const why = formMisfit(form, v);
    if (why === null) return null;
    if (told === null && ofKind(form.type, v)) told = why;
  }
  // A field of a record inside it is named by its path.
  if (told?.startsWith("`")) return `\`${f.key}.${told.slice(1)}`;
  return `\`${f.key}\` is ${told ?? `${kindOf(v)}, not ${forms.map((form) => TYPE_WORDS[form.type] ?? form.type).join(" or ")}`}`;
}

function fieldsMisfit(fields: readonly FieldShape[], record: Record<string, unknown>): string | null {
  for (const f of fields) {
    const why = fieldMisfit(f, record);
    if (why) return why;
  }
  return null;
}

/** Why `value` does not fit `shape`; null when it fits. */
export function misfit(shape: Shape, value: unknown): string | null {
  if (value === null || value === undefined) {
    return shape.nullable || shape.type === "value" || shape.type === "null" ? null : `${kindOf(value ?? null)}, not ${TYPE_WORDS[shape.type] ?? shape.type}`;
  }
  return formMisfit(shape, value);
}

/**
 * A value that fits, with only what its shape (or form) declares: a record keeps its listed fields
 * (none when it lists none), a list of records each record's.
 */
export function fitted<T = unknown>(shape: FormShape, value: unknown): T {
  if (value === null || value === undefined) return (value ?? null) as T;
  const keep = (record: unknown) => {
    if (!isMap(record)) return record;
    const out: Record<string, unknown> = {};
    for (const f of shape.fields ?? []) {
      if (record[f.key] !== undefined && Object.prototype.hasOwnProperty.call(record, f.key)) out[f.key] = fitted(f, record[f.key]);
    }
    return out;
  };
  if (shape.type === "record") return keep(value) as T;
  if (shape.type === "list" && Array.isArray(value) && shape.fields) return value.map(keep) as T;
  return value as T;
}

/** The value when it fits (with only what its shape declares), else the reason it does not. */
export function checkShape<T>(shape: Shape, value: unknown): { ok: true; value: T } | { ok: false; why: string } {
  const why = misfit(shape, value);
  return why === null ? { ok: true, value: fitted<T>(shape, value) } : { ok: false, why };
}
