// The media player's file in preview: the media face, with the transport its tab gives it. Its
// library tab puts a file live from the player's list.
import { MediaPlayerTab } from "../../media/panels";
import type { ConsoleFaces, LibraryTabProps } from "./face";
import { mediaPreview } from "./media";

function PlayerLibraryTab({ model, search }: LibraryTabProps) {
  return (
    <MediaPlayerTab
      search={search}
      onGoLive={(path, _kind, loop) => {
        void model.selectPreviewItem(path, 0);
        void model.quickLive("media_player", path, 0, loop);
      }}
    />
  );
}

export const mediaPlayer: ConsoleFaces = { ...mediaPreview, libraryTab: PlayerLibraryTab };
