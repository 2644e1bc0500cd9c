import { lyricsOf } from "../lyrics";
import type { ContentKindRow } from "./row";

export const song: ContentKindRow<"songs"> = {
  type: "songs",
  aliases: ["song"],
  shownAs: "song",
  family: "songs",
  needs: "song",
  draggable: true,
  // A song shows at a slide it has.
  preview: { face: "songs", content: (a) => lyricsOf(a.content?.song)[a.slide] !== undefined },
  display: { needs: "song", content: (p) => ({ type: "songs", song: p.song, slide: p.slide as number }) },
};
