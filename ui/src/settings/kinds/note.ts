// A note's slide is edited in the note style; its text is plain lines that may be numbered, so a
// paste arrives as plain text and saving drops background colours.
import { noteTextStyle, resolveAlignment } from "../../content/textStyle";
import type { SlideEditFace } from "./face";

export const note: SlideEditFace = {
  textStyle: (style, o, text) => noteTextStyle(style, o, true, text),
  placement: (style, o) => resolveAlignment(style, o, "notes"),
  plainPaste: true,
  stripsBackgrounds: true,
  numbering: true,
};
