// A file of the media player, shown with its cover art; its audio plays on the outputs, so it may go live.
import { resolveMediaPlayer } from "../resolve";
import type { ContentKind } from "./rule";
import { mediaName } from "./media";
import { KINDS } from "../../content/kinds";
import { isMediaPlayerContent, type MediaPlayerContent } from "../../content/records";

export const mediaPlayer: ContentKind<MediaPlayerContent> = {
  id: KINDS.mediaPlayer.type,
  resolve: (deps, _s, id, _slide, loop) => resolveMediaPlayer(deps, id, loop, "[App] media_player cover-art failed:"),
  async refresh(deps, s) {
    const current = isMediaPlayerContent(s.resolvedContent) ? s.resolvedContent : undefined;
    if (current?.mediaItem?.id === s.liveItem) return { content: current, text: "" };
    // Another file: its own cover art, never the one of the file before it.
    const content = await resolveMediaPlayer(deps, s.liveItem, current?.mediaLoop === true, "[App] media_player live cover-art failed:");
    delete content.mediaLoop;
    return { content, text: "" };
  },
  activity: (c) => ({ detail: mediaName(c, "Media Player"), kind: "media" }),
};
