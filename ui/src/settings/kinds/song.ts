// A song's slide is edited in the song style.
import { resolveAlignment, songTextStyle } from "../../content/textStyle";
import type { SlideEditFace } from "./face";

export const song: SlideEditFace = {
  textStyle: (style, o, text) => songTextStyle(style, o, true, text),
  placement: (style, o) => resolveAlignment(style, o, "songs"),
};
