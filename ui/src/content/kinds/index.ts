// Every content kind, one row each. A new kind is one file in this folder and one entry below.
import { browser } from "./browser";
import { game } from "./game";
import { media } from "./media";
import { mediaPlayer } from "./mediaPlayer";
import { note } from "./note";
import type { ContentKindRow, ShownAs } from "./row";
import type { RecordShape } from "./shape";
import type { ContentKindRecords } from "../shown";
import type { MediaContent } from "./media";
import type { MediaPlayerContent } from "./mediaPlayer";
import { slide } from "./slide";
import { song } from "./song";
import { verse } from "./verse";

export type { BrowserContent } from "./browser";
export type { GameContent } from "./game";
export type { MediaContent } from "./media";
export type { MediaPlayerContent } from "./mediaPlayer";
export type { NoteContent } from "./note";
export type { SlideRecord } from "./slide";
export type { SongContent } from "./song";
export type { VerseContent } from "./verse";
export type { ContentBase, RecordShape } from "./shape";
export type { AnyContent, AudienceAsk, AudienceFace, ContentFamily, ContentKindRow, MonitorLayout, TransitionAsk, TransitionKey, PreviewAsk, PreviewFace, PreviewRule, ShownAs } from "./row";

/** The rows by name, for the guards and questions that need one kind. */
export const KINDS = { verse, song, note, slide, media, mediaPlayer, game, browser } as const;

export const KIND_ROWS = [verse, song, note, slide, media, mediaPlayer, game, browser] as const;

/** The `type` of a record of a known kind. */
export type ContentType = (typeof KIND_ROWS)[number]["type"];

/** The record of a kind, read off its row's record shape. */
export type RecordOf<Row> = Row extends { record: RecordShape<infer R> } ? R : never;

/** A record of a known kind, told apart by `type`: one member per row. */
export type KindContent = RecordOf<(typeof KIND_ROWS)[number]>;

/** Checks at build time that the content union (content/shown) holds each row's record, and nothing else. */
type Registered = ContentKindRecords[keyof ContentKindRecords];
type Holds<T extends true> = T;
export type RowsAreRegistered = Holds<[KindContent] extends [Registered] ? ([Registered] extends [KindContent] ? true : false) : false>;

/** Each kind's record by the name of its row: a table of faces keyed like KINDS gives each face its own record. */
export type KindRecords = { [K in keyof typeof KINDS]: RecordOf<(typeof KINDS)[K]> };

/**
 * A record of the kind named `tab` (its type or an alias) that carries nothing but the kind's type:
 * what a text on that tab is drawn from, in the kind's style, when no record is live.
 */
export function tabRecord(tab: unknown): KindContent | null {
  const named = kindRow(tab);
  const row = KIND_ROWS.find((r) => r === named);
  return row ? { type: row.type } : null;
}

/** The record when it is of the row's kind (by its type or an alias), as the row's own record; else null. */
export function ofKind<Row extends (typeof KIND_ROWS)[number]>(c: { type?: unknown } | null | undefined, row: Row): RecordOf<Row> | null {
  return c && kindRow(c.type) === row ? (c as RecordOf<Row>) : null;
}

/** The records of the kinds shown as each `shownAs`. */
export type ShownRecords = { [S in ShownAs]: RecordOf<Extract<(typeof KIND_ROWS)[number], { shownAs: S }>> };

/**
 * The record a surface draws as `shownAs`, when the record is of a kind shown so (by its type or
 * an alias); else null (a record of another kind on a tab of that kind).
 */
export function shownRecord<S extends ShownAs>(c: { type?: unknown } | null | undefined, shownAs: S): ShownRecords[S] | null {
  return c && kindRow(c.type)?.shownAs === shownAs ? (c as ShownRecords[S]) : null;
}

/** True when a record is of a kind that plays live media (its row names `media`): it carries a media address and item. */
export function playsMedia(c: { type?: unknown } | null | undefined): c is MediaContent | MediaPlayerContent {
  return !!kindRow(c?.type)?.media;
}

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

/** The kind whose item ids start with their prefix in the preview's rule. */
export function rowOfItem(item: string): ContentKindRow | undefined {
  return KIND_ROWS.find((row) => row.preview?.item && item.startsWith(row.preview.item));
}
