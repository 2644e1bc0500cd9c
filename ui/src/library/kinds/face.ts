// What a content kind brings to the library column: the content view of its tab's selection.
// Each kind's faces are one file of this folder; index.ts gathers them.
import type { ComponentType } from "react";
import type { ContentViewProps } from "../panels/cards";

export interface LibraryFaces {
  /** The content view beside the library panel while its tab is open. */
  content?: ComponentType<ContentViewProps>;
}
