import type { ContentKindRow } from "./row";

export const song: ContentKindRow<"songs"> = {
  type: "songs",
  aliases: ["song"],
  shownAs: "song",
  family: "songs",
  needs: "song",
  draggable: true,
  display: { needs: "song", content: (p) => ({ type: "songs", song: p.song, slide: p.slide as number }) },
};
