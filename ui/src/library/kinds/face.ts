// What a content kind brings to the library column: the list or notice of its tab, its search
// box, and the content view of its tab's selection.
// Each kind's faces are one file of this folder; index.ts gathers them.
import type { ComponentType, ReactNode } from "react";
import type { ContentViewProps } from "../panels/cards";

/** The lists the library panel keeps (their records, searches and editors are the panel's state). */
export type LibraryList = "songs" | "notes" | "slides";

export interface LibraryFaces {
  /** The panel's list its tab shows. */
  list?: LibraryList;
  /** What its tab shows in place of a list. */
  notice?(): ReactNode;
  /** Its tab's search box: the panel's (with this hint, by the Bible's search mode), its own, or none. */
  search?: { box: "panel" | "own" | "none"; hint?(mode: "reference" | "text"): string };
  /** The content view beside the library panel while its tab is open. */
  content?: ComponentType<ContentViewProps>;
}
