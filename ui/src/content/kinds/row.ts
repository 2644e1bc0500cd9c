// What one content kind is: the `type` its records carry (also its tab), what every surface shows
// it as, its text family, the field it cannot show without, and how a "DISPLAY" command makes it.
// Each kind is one file of this folder; index.ts gathers them.

/** The text families: each has its own style, transition and background assignment. */
export type ContentFamily = "bible" | "songs" | "notes" | "powerpoint";

/** What a piece of content is shown as. */
export type ShownAs = "verse" | "song" | "note" | "slide" | "media" | "game" | "browser";

import type { AudienceContent, AudienceInputs, AudienceState, ContentRecord, TextSource } from "../shown";
import type { ContentBase, RecordShape } from "./shape";

type Obj = Record<string, unknown>;

/** A record of some kind, as a row's faces take it when the row does not name its own. */
export type AnyContent = ContentBase & { type: string };

/**
 * What a kind's audience face reads: the live state and its record. A face asked of the record's
 * own kind (`record`, `shown`) reads the kind's own record.
 */
export interface AudienceAsk<C = ContentRecord | null> {
  s: AudienceState;
  c: C;
  inputs: AudienceInputs;
}

/**
 * A kind's part in what the audience screen shows. The first answer wins, asked in this order:
 * `over` (of the tab's kind and the record's, before the text-clear flag), `record` (of a record
 * that carries what it needs), `tab` (of the live tab's kind), the live media, `text` (an override
 * text: of the kind that owns texts, then the record's kind, then the tab's), `shown` (of a record
 * that carries what it needs), `idle` (of the tab's kind).
 */
export interface AudienceFace<R = AnyContent> {
  over?(a: AudienceAsk): AudienceContent | null;
  record?(a: AudienceAsk<R>): AudienceContent | null;
  tab?(a: AudienceAsk): AudienceContent | null;
  /** The override text `text` in the kind's face; `source` is what it is drawn from. */
  text?(a: AudienceAsk, text: string, source: TextSource): AudienceContent | null;
  shown?(a: AudienceAsk<R>): AudienceContent | null;
  idle?(a: AudienceAsk): AudienceContent | null;
  /** Its tab shows no override text (a game runs on its own). */
  dropsText?: boolean;
}

/**
 * How the preview monitor draws a kind's item: by the face of a kind (its `type`; a kind may draw
 * with another kind's face) or by the shared text box ("text").
 */
export type PreviewFace = "browser" | "games" | "powerpoint" | "media" | "bible" | "songs" | "text";

/** What the preview asks a kind about the item it is to draw. */
export interface PreviewAsk {
  tab: string;
  item: string;
  slide: number;
  content: Obj | null;
}

/**
 * When the preview draws an item with the kind's face. The kinds are asked in this order: `any`
 * (the item on any tab), then the tab's own kind by `tab`, then (after an override text) the kind
 * whose `item` prefix the item id carries, then the found record's kind by `content`.
 */
export interface PreviewRule {
  face: PreviewFace;
  any?(a: PreviewAsk): boolean;
  tab?(a: PreviewAsk): boolean;
  /** The prefix of item ids that name an item of this kind on any tab. */
  item?: string;
  content?(a: PreviewAsk): boolean;
  /** Items of its tab the preview shows nothing of (the media player takes file paths only). */
  refuses?: RegExp;
  /** The voice assistant stages items of this kind on its tab (the preview badges them). */
  voice?: boolean;
}

/** What the key of a surface's content area is made from. */
export interface TransitionAsk {
  tab: string;
  slide: number;
  liveItem?: string;
  content?: ContentRecord | null;
  mediaUrl?: string;
}

/**
 * The key that rebuilds a surface's content area, by kind: `tab` is asked of the tab's kind before
 * all else, `record` of the record's kind, then `teleprompter` of the record's kind while its
 * teleprompter shows, and `page` of the tab's kind after it.
 */
export interface TransitionKey {
  tab?(a: TransitionAsk): string;
  record?(a: TransitionAsk): string | null;
  teleprompter?(a: TransitionAsk): string;
  page?(a: TransitionAsk): string;
}

/** Which of the console's monitors show while the kind's tab is previewed. */
export interface MonitorLayout {
  live: boolean;
  preview: boolean;
  /** The tab the live monitor is told it shows; null keeps the live tab. */
  liveTab: string | null;
  /** True when the live monitor drops the live override text. */
  dropOverrideText: boolean;
}

export interface ContentKindRow<T extends string = string, R extends AnyContent = AnyContent, S extends ShownAs = ShownAs> {
  /** The `type` of its records and the name of its tab. */
  type: T;
  /** The shape of its records: one that does not fit is refused where the live state comes in. */
  record: RecordShape<R>;
  /** Other names older records, the background assignments and "DISPLAY" commands use. */
  aliases?: readonly string[];
  shownAs: S;
  /** Its text family; none for content that draws no text. */
  family?: ContentFamily;
  /** The record field the content cannot show without. */
  needs?: "verse" | "song" | "note";
  /** The live media of the outputs (a library picture or video, or the media player's file). */
  media?: "library" | "player";
  /** Text the operator may drag into place on the live monitor. */
  draggable?: boolean;
  /** Its item's own text is loaded into the preview's override text, and an override text on its tab or of its record is its text. */
  ownsText?: boolean;
  /** Its text may be read as a teleprompter (the live monitor offers the switch on its tab or record). */
  teleprompter?: boolean;
  /** The texts its record reads as, one after another (the teleprompter's lines). */
  lines?(c: R): string[];
  /** The plain text and caption a small monitor shows of its record at a slide; the override text wins. */
  monitorText?(c: R, slide: number, overrideText: string): { text: string; caption: string };
  /** What the audience screen shows of it. */
  audience?: AudienceFace<R>;
  /** How the preview monitor draws its items. */
  preview?: PreviewRule;
  /** The key of a surface's content area while it shows. */
  transition?: TransitionKey;
  /** The monitor column while its tab is previewed, when it is not both monitors side by side. */
  monitors?: MonitorLayout;
  /** How a "DISPLAY" command shows it: the payload member it needs and the record made of the payload. */
  display?: { needs?: string; content(p: Obj): { type: T } & Obj };
}
