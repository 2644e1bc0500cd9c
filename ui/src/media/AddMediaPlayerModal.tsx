// The full-window dialog that gathers videos, pictures and audio and imports them one by one into
// the media player folder, with a poster for each imported video.
import { ipc } from "../bridge";
import { PageLogger } from "../core/PageLogger";
import { AddFilesModal, type AddFilesWords } from "./AddFilesModal";
import { insideHost } from "./filePicking";
import { toDisplayUrl } from "../content/mediaLocation";
import {
  importMediaPlayerFiles,
  MEDIA_PLAYER_ACCEPT,
  MEDIA_PLAYER_FILTERS,
  mediaPlayerKindOf,
  mediaPlayerRefusedText,
  nameOfPath,
  oversizeError,
  type PendingFile,
} from "./player";
import { mediaThumbCache, snapVideoFrame, thumbCachePut } from "./thumbs";

export { CLOSE_AFTER_SUCCESS_MS } from "./AddFilesModal";

const TAG = "[AddMediaPlayer]";
const files = (n: number) => `${n} FILE${n > 1 ? "S" : ""}`;
const WORDS: AddFilesWords = {
  dragging: "DROP TO ADD",
  success: "UPLOAD COMPLETE",
  error: "UPLOAD FAILED",
  ready: (n) => `${files(n)} READY`,
  empty: "DRAG AND DROP OR CLICK TO BROWSE",
  importing: "IMPORTING...",
  done: "DONE",
  add: (n) => `ADD ${n > 0 ? files(n) : "MEDIA"}`,
};
const DESCRIPTION = "Upload video, image, or audio files to the media player.";

export interface AddMediaPlayerModalProps {
  onClose(): void;
  onSuccess(): void;
}

async function run(list: readonly PendingFile[], onProgress: (done: number, total: number) => void): Promise<string | undefined> {
  const bridge = ipc();
  const result = await importMediaPlayerFiles(list, {
    importFile: bridge ? (payload) => bridge.media_player_import_file({ payload }) : undefined,
    desktop: insideHost(),
    onProgress,
    log: (message, data) => (message.endsWith("failed") ? PageLogger.error(message, data) : PageLogger.info(message, data)),
    poster: async (path, name) => {
      const url = toDisplayUrl(path);
      const image = await snapVideoFrame(url, { width: 256, quality: 0.7 });
      if (image) for (const key of [path, name, url]) thumbCachePut(mediaThumbCache, key, image);
    },
  });
  return result.ok ? undefined : result.error;
}

export function AddMediaPlayerModal({ onClose, onSuccess }: AddMediaPlayerModalProps) {
  return (
    <AddFilesModal<PendingFile>
      onClose={onClose}
      onSuccess={onSuccess}
      title="Add to Media Player"
      subtitle="Videos, images, and audio"
      description={DESCRIPTION}
      summary={DESCRIPTION}
      hint="Video, images and audio — mix them freely, up to 5 GB each"
      words={WORDS}
      tag={TAG}
      filters={MEDIA_PLAYER_FILTERS}
      accept={MEDIA_PLAYER_ACCEPT}
      refusedText={mediaPlayerRefusedText}
      kindOf={mediaPlayerKindOf}
      fallbackKind="video"
      fromPath={(path) => ({ name: nameOfPath(path), path, size: 0 })}
      fromBrowser={(picked) => picked.map((file) => ({ name: file.name, size: file.size, file }))}
      logDropFailure={(message) => PageLogger.error(`${TAG} Failed to handle drop`, message)}
      onBrowse={() => PageLogger.info(`${TAG} upload zone clicked`)}
      progressLabel="Importing media…"
      refuse={oversizeError}
      run={run}
    />
  );
}
