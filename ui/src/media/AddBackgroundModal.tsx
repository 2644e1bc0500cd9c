// The full-window dialog that imports pictures, videos and audio into the backgrounds library,
// into the folder the tab shows.
import { AddFilesModal, type AddFilesWords } from "./AddFilesModal";
import { BACKGROUND_KINDS, backgroundKindOf, importBackgrounds, oversizeBackground, refusedText } from "./backgrounds";
import { getMediaService, type MediaFile } from "./mediaService";
import { nameOfPath } from "./player";

const ALL = [...BACKGROUND_KINDS.image, ...BACKGROUND_KINDS.video, ...BACKGROUND_KINDS.audio];
const FILTERS = [
  { name: "Background Files", extensions: ALL },
  { name: "Images", extensions: BACKGROUND_KINDS.image },
  { name: "Videos", extensions: BACKGROUND_KINDS.video },
  { name: "Audio", extensions: BACKGROUND_KINDS.audio },
];
const ACCEPT = "image/*,video/*,audio/*," + ALL.map((e) => "." + e).join(",");
const TAG = "[AddBackgroundModal]";

const files = (n: number) => `${n} ${n === 1 ? "file" : "files"}`;
const WORDS: AddFilesWords = {
  dragging: "Drop to add",
  success: "Added to your library",
  error: "Could not add these files",
  ready: (n) => `${files(n)} ready`,
  empty: "Drag files here, or click to browse",
  importing: "Importing…",
  done: "Done",
  add: (n) => (n > 0 ? `Add ${files(n)}` : "Add background"),
};

/** A picked or dropped path as a file the media store can copy by path. */
export function pathFile(path: string, size = 0): MediaFile {
  const file = new Blob([]) as MediaFile;
  Object.defineProperties(file, {
    name: { value: nameOfPath(path) },
    size: { value: size },
    path: { value: path },
  });
  return file;
}

export interface AddBackgroundModalProps {
  onClose(): void;
  onSuccess(): void;
  folderPath?: string;
  /** The store that imports (the page's own by default). */
  upload?: (file: MediaFile, category: string, kind: string, folder?: string) => Promise<unknown>;
}

export function AddBackgroundModal({ onClose, onSuccess, folderPath = "", upload }: AddBackgroundModalProps) {
  const run = async (list: readonly MediaFile[], onProgress: (done: number, total: number) => void) => {
    const store = upload ?? ((f, c, k, folder) => getMediaService().uploadMedia(f, c, k, folder));
    const outcome = await importBackgrounds(list, (f, category, kind) => store(f, category, kind, folderPath || undefined), onProgress);
    return outcome.error;
  };
  return (
    <AddFilesModal<MediaFile>
      onClose={onClose}
      onSuccess={onSuccess}
      title="Add Background"
      subtitle={"Adding to " + (folderPath || "Background Library")}
      summary="Add images, videos or audio to the background library."
      hint="Images, video and audio — mix them freely, up to 5 GB each"
      words={WORDS}
      tag={TAG}
      filters={FILTERS}
      accept={ACCEPT}
      refusedText={refusedText}
      dismissRefused
      kindOf={backgroundKindOf}
      fallbackKind="image"
      fromPath={(path) => pathFile(path)}
      fromBrowser={(picked) => picked as MediaFile[]}
      logDropFailure={(_, e) => console.error(`${TAG} Failed to handle drop`, e)}
      progressLabel="Importing…"
      refuse={oversizeBackground}
      run={run}
    />
  );
}
