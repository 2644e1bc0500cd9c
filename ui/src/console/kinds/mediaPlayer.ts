// The media player's file in preview: the media face, with the transport its tab gives it.
import type { ConsoleFaces } from "./face";
import { media } from "./media";

export const mediaPlayer: ConsoleFaces = media;
