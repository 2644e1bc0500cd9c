// A verse's slide is edited in the Bible style with its reference under it; a verse with no text
// opens empty.
import { bibleReferenceStyle, bibleTextStyle, resolveAlignment } from "../../content/textStyle";
import type { SlideEditFace } from "./face";

export const verse: SlideEditFace = {
  textStyle: (style, o, text) => bibleTextStyle(style, text, o, true),
  placement: (style, o) => resolveAlignment(style, o, "bible"),
  startsEmpty: true,
  reference: (style, text, o) => bibleReferenceStyle(style, text, o, true),
};
