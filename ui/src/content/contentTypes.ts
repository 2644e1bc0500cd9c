// The content types a live item resolves to, looked up in the rows of content/kinds: what each is shown as on every surface
// (the audience window, the live and preview monitors, the stage display, the phones' live card),
// the text family whose style, transition and background assignment it takes, and the record field
// it cannot show without. A surface looks a type up here instead of comparing type names.

import { KINDS_BY_NAME, kindRow, type ContentFamily, type ContentKindRow, type ShownAs } from "./kinds";

export type { ContentFamily, ShownAs } from "./kinds";
export type ContentTypeRow = ContentKindRow;

/** Every content type and alias with its kind's row (the rows live in content/kinds). */
export const CONTENT_TYPES: Readonly<Record<string, ContentTypeRow>> = KINDS_BY_NAME;

/** The row of a content type (a record's `type`, or a tab name); undefined for an unknown one. */
export function contentTypeRow(type: unknown): ContentTypeRow | undefined {
  return kindRow(type);
}

/** The text family of a content type. */
export function familyOf(type: unknown): ContentFamily | undefined {
  return contentTypeRow(type)?.family;
}

/** What a record is shown as, when it carries the field its type cannot show without. */
export function shownAsOf(content: { type?: unknown; [field: string]: unknown } | null | undefined): ShownAs | undefined {
  const row = contentTypeRow(content?.type);
  if (!row) return undefined;
  if (row.needs) {
    const v = content![row.needs];
    if (!v || typeof v !== "object") return undefined;
  }
  return row.shownAs;
}

/** What each text family takes from the style settings. */
export interface FamilyRow {
  /** Its own style record, over the common fields. */
  style?: "songStyle" | "noteStyle";
  /** Where its transition sits: a field of the settings, or of its own style record. */
  transition: { in: "settings" | "own"; field: string };
  /** The alignment it takes when none is set. */
  align?: { h: "center"; v: "middle" };
  /** The weight of its text when its own style sets none. */
  weight?: string;
  /** The operator's drag offsets are kept in its own style record. */
  ownOffsets?: boolean;
}

export const FAMILIES: Readonly<Record<ContentFamily, FamilyRow>> = {
  bible: { transition: { in: "settings", field: "bibleTransition" } },
  songs: { style: "songStyle", transition: { in: "own", field: "transition" }, weight: "800", ownOffsets: true },
  notes: { style: "noteStyle", transition: { in: "own", field: "transition" }, align: { h: "center", v: "middle" }, weight: "normal" },
  powerpoint: { transition: { in: "settings", field: "slideTransition" } },
};

/** The style record a content type keeps the operator's drag offsets in, when it has its own. */
export function offsetsRecordOf(type: unknown): "songStyle" | "noteStyle" | undefined {
  const family = familyOf(type);
  return family && FAMILIES[family].ownOffsets ? FAMILIES[family].style : undefined;
}
