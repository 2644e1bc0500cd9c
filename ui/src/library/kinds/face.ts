// What a content kind brings to the library column: its tab, the list or notice of its tab, its
// search box, the content view of its tab's selection, and how a bookmark of it opens.
// Each kind's faces are one file of this folder; index.ts gathers them.
import type { ComponentType, ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import type { ContentViewProps } from "../panels/cards";

/** A tab of the library column (a kind's, named by its type, or one of no kind). */
export interface LibraryTabRow {
  id: string;
  label: string;
  /** Its label in the header's tab row. */
  short: string;
  icon: LucideIcon;
  /** Where it stands in the first order of the tabs (lowest first). */
  place: number;
}

/** How a bookmark of the kind opens in the library column. */
export interface BookmarkFace {
  /** Its icon in the bookmarks list. */
  icon: LucideIcon;
  /** Its stored slide counts from 1; the console's slides count from 0. */
  slideFromOne?: boolean;
  /** The context its preview selects, made of its item; none when unset or null. */
  previewContext?(item: string): string | null;
  /** The context, and the Bible version, it goes live with; unset or null: its item is the context. */
  liveTarget?(item: string, currentVersion: string): { version: string; context: string } | null;
}

/** The lists the library panel keeps (their records, searches and editors are the panel's state). */
export type LibraryList = "songs" | "notes" | "slides";

export interface LibraryFaces {
  /** Its tab (its id is the kind's type). */
  tab: Omit<LibraryTabRow, "id">;
  /** A bookmark of it; a kind without one is never bookmarked. */
  bookmark?: BookmarkFace;
  /** The panel's list its tab shows. */
  list?: LibraryList;
  /** What its tab shows in place of a list. */
  notice?(): ReactNode;
  /** Its tab's search box: the panel's (with this hint, by the Bible's search mode), its own, or none. */
  search?: { box: "panel" | "own" | "none"; hint?(mode: "reference" | "text"): string };
  /** The content view beside the library panel while its tab is open. */
  content?: ComponentType<ContentViewProps>;
}
