// A game: an id "game:<name>" belongs to it on every tab; it shows no text of the live item.
import type { ContentKind } from "./rule";
import { KINDS } from "../../content/kinds";

export const game: ContentKind = {
  id: KINDS.game.type,
  prefix: { text: "game:" },
  resolve: async () => ({ type: KINDS.game.type }),
  liveText: () => "",
  activity: (_c, id) => ({ detail: id, kind: "system" }),
};
