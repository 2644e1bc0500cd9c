// Every content kind, one row each. A new kind is one file in this folder and one entry below.
import { browser } from "./browser";
import { game } from "./game";
import { media } from "./media";
import { mediaPlayer } from "./mediaPlayer";
import { note } from "./note";
import type { ContentKindRow } from "./row";
import { slide } from "./slide";
import { song } from "./song";
import { verse } from "./verse";

export type { AudienceAsk, AudienceFace, ContentFamily, ContentKindRow, MonitorLayout, TransitionAsk, TransitionKey, PreviewAsk, PreviewFace, PreviewRule, ShownAs } from "./row";

/** The rows by name, for the guards and questions that need one kind. */
export const KINDS = { verse, song, note, slide, media, mediaPlayer, game, browser } as const;

/** Every row, in the order of the names above. */
export const KIND_ROWS = Object.values(KINDS);

/** The `type` of a record of a known kind. */
export type ContentType = (typeof KIND_ROWS)[number]["type"];

/** The rows by their type and by each alias. */
export const KINDS_BY_NAME: Readonly<Record<string, ContentKindRow>> = Object.fromEntries(
  KIND_ROWS.flatMap((row) => [row.type, ...(row.aliases ?? [])].map((name) => [name, row as ContentKindRow])),
);

/** The row of a content type (a record's `type`, a tab name or an alias); undefined for an unknown one. */
export function kindRow(type: unknown): ContentKindRow | undefined {
  return typeof type === "string" && Object.hasOwn(KINDS_BY_NAME, type) ? KINDS_BY_NAME[type] : undefined;
}

/** True when `type` is the type of `row` exactly (its aliases not counted). */
export function isKind<R extends { type: string }>(type: unknown, row: R): type is R["type"] {
  return type === row.type;
}

/** True when `type` names the kind shown as `shownAs` (its type or an alias). */
export function isShownAs(type: unknown, shownAs: ContentKindRow["shownAs"]): boolean {
  return kindRow(type)?.shownAs === shownAs;
}

/** The row whose `type` is `tab` exactly: the kind of a tab, or of a record by its own type (aliases not counted). */
export function tabRow(tab: unknown): ContentKindRow | undefined {
  const row = kindRow(tab);
  return row && row.type === tab ? row : undefined;
}

/** The rows of a tab and of a record, each by its type exactly (what is live: its tab's kind and its record's). */
export function rowsOf(tab: unknown, content?: { type?: unknown } | null): ContentKindRow[] {
  return [tabRow(tab), tabRow(content?.type)].filter((row): row is ContentKindRow => row !== undefined);
}

/** The kind whose item ids start with their prefix in the preview's rule. */
export function rowOfItem(item: string): ContentKindRow | undefined {
  return KIND_ROWS.find((row) => row.preview?.item && item.startsWith(row.preview.item));
}
