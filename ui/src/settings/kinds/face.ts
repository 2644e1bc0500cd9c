// What a content kind brings to the per-slide editor: the text style its slide is drawn in, where
// the text block sits, and how the editor treats its text. Each kind with faces of its own is one
// file of this folder; index.ts gathers them, and a kind without its own takes the generic face.
import type { CSSProperties } from "react";
import { genericTextStyle, resolveAlignment, type Alignment, type StyleOverrides, type StyleSettings } from "../../content/textStyle";

export interface SlideEditFace {
  /** The slide's projected text style at full size under the slide's overrides. */
  textStyle(style: StyleSettings, overrides: StyleOverrides, text: string): CSSProperties;
  /** Where the text block sits on the canvas and how its lines align. */
  placement(style: StyleSettings, overrides: StyleOverrides): Alignment;
  /** A slide with no text opens empty instead of with the sanitised (empty) content. */
  startsEmpty?: boolean;
  /** Pasted text arrives as plain text. */
  plainPaste?: boolean;
  /** Saving drops the text's background colours. */
  stripsBackgrounds?: boolean;
  /** The editor offers numbered lines: a "1." button, and Enter continues a numbered list. */
  numbering?: boolean;
  /** The verse reference shows under the text, in the kind's reference style. */
  reference?(style: StyleSettings, text: string, overrides: StyleOverrides): CSSProperties;
}

/** Any other text: the common text style and placement. */
export const generic: SlideEditFace = {
  textStyle: (style, o, text) => genericTextStyle(style, o, true, text),
  placement: (style, o) => resolveAlignment(style, o, undefined),
};
