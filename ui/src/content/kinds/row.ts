// What one content kind is: the `type` its records carry (also its tab), what every surface shows
// it as, its text family, the field it cannot show without, and how a "DISPLAY" command makes it.
// Each kind is one file of this folder; index.ts gathers them.

/** The text families: each has its own style, transition and background assignment. */
export type ContentFamily = "bible" | "songs" | "notes" | "powerpoint";

/** What a piece of content is shown as. */
export type ShownAs = "verse" | "song" | "note" | "slide" | "media" | "game" | "browser";

type Obj = Record<string, unknown>;

export interface ContentKindRow<T extends string = string> {
  /** The `type` of its records and the name of its tab. */
  type: T;
  /** Other names older records, the background assignments and "DISPLAY" commands use. */
  aliases?: readonly string[];
  shownAs: ShownAs;
  /** Its text family; none for content that draws no text. */
  family?: ContentFamily;
  /** The record field the content cannot show without. */
  needs?: "verse" | "song" | "note";
  /** The live media of the outputs (a library picture or video, or the media player's file). */
  media?: "library" | "player";
  /** Text the operator may drag into place on the live monitor. */
  draggable?: boolean;
  /** How a "DISPLAY" command shows it: the payload member it needs and the record made of the payload. */
  display?: { needs?: string; content(p: Obj): { type: T } & Obj };
}
