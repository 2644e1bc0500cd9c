// The full-window dialog that imports pictures, videos and audio into the backgrounds library,
// into the folder the tab shows.
import { useEffect, useRef, useState } from "react";
import { FileAudio, FileImage, FileVideo, Loader2, Upload, X } from "lucide-react";
import { ModalFrame } from "../core/controls";
import { progressStore } from "../core/progressStore";
import { BACKGROUND_KINDS, backgroundKindOf, importBackgrounds, refusedText, splitBackgroundFiles } from "./backgrounds";
import { insideHost, openHostFiles, openPicker, useWindowDrop } from "./filePicking";
import { getMediaService, type MediaFile } from "./mediaService";
import { nameOfPath } from "./player";
import "./media.css";

const KIND_ICON = { video: FileVideo, image: FileImage, audio: FileAudio } as const;
const ALL = [...BACKGROUND_KINDS.image, ...BACKGROUND_KINDS.video, ...BACKGROUND_KINDS.audio];
const FILTERS = [
  { name: "Background Files", extensions: ALL },
  { name: "Images", extensions: BACKGROUND_KINDS.image },
  { name: "Videos", extensions: BACKGROUND_KINDS.video },
  { name: "Audio", extensions: BACKGROUND_KINDS.audio },
];
const ACCEPT = "image/*,video/*,audio/*," + ALL.map((e) => "." + e).join(",");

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

type Status = "idle" | "success" | "error";

export function AddBackgroundModal({ onClose, onSuccess, folderPath = "", upload }: AddBackgroundModalProps) {
  const [files, setFiles] = useState<MediaFile[]>([]);
  const [importing, setImporting] = useState(false);
  const [status, setStatus] = useState<Status>("idle");
  const [error, setError] = useState("");
  const [done, setDone] = useState(0);
  const [dragging, setDragging] = useState(false);
  const [refused, setRefused] = useState<string[]>([]);
  const input = useRef<HTMLInputElement>(null);
  const closeTimer = useRef<number | undefined>(undefined);
  const running = useRef(false);

  useEffect(() => () => window.clearTimeout(closeTimer.current), []);

  const add = (offered: MediaFile[]) => {
    const split = splitBackgroundFiles(offered);
    if (split.accepted.length > 0) {
      setFiles((list) => [...list, ...split.accepted]);
      setStatus("idle");
    }
    setRefused(split.refused);
  };

  useWindowDrop(
    true,
    {
      onDragging: setDragging,
      onPaths: (paths) => add(paths.map((p) => pathFile(p))),
      onFailure: (e) => {
        const message = e instanceof Error ? e.message : String(e);
        console.error("[AddBackgroundModal] Failed to handle drop", e);
        setStatus("error");
        setError(`Could not read dropped file: ${message}`);
      },
    },
    "[AddBackgroundModal] Drag-and-drop listener unavailable",
  );

  const browse = async () => {
    if (insideHost()) {
      const paths = await openHostFiles(FILTERS, "[AddBackgroundModal]");
      if (paths) {
        if (paths.length) add(paths.map((p) => pathFile(p)));
        return;
      }
    }
    openPicker(input.current);
  };

  const start = async () => {
    if (files.length === 0 || running.current) return;
    running.current = true;
    setError("");
    setDone(0);
    const big = files.find((f) => f.size > 5 * 1024 ** 3);
    if (!big) {
      setImporting(true);
      progressStore.show("Importing…");
    }
    const store = upload ?? ((f, c, k, folder) => getMediaService().uploadMedia(f, c, k, folder));
    try {
      const outcome = await importBackgrounds(files, (f, category, kind) => store(f, category, kind, folderPath || undefined), (k, n) => {
        setDone(k);
        progressStore.update((k / n) * 100);
      });
      if (outcome.error) {
        setStatus("error");
        setError(outcome.error);
      } else {
        setStatus("success");
        closeTimer.current = window.setTimeout(() => {
          onSuccess();
          onClose();
        }, 900);
      }
    } finally {
      progressStore.hide();
      running.current = false;
      setImporting(false);
    }
  };

  const n = files.length;
  const zone = dragging
    ? "Drop to add"
    : status === "success"
      ? "Added to your library"
      : status === "error"
        ? "Could not add these files"
        : n > 0
          ? `${n} ${n === 1 ? "file" : "files"} ready`
          : "Drag files here, or click to browse";
  const button = importing ? "Importing…" : status === "success" ? "Done" : n > 0 ? `Add ${n} ${n === 1 ? "file" : "files"}` : "Add background";

  return (
    <ModalFrame
      open
      fullScreen
      layer={60}
      className="kivo-media-modal"
      title="Add Background"
      subtitle={"Adding to " + (folderPath || "Background Library")}
      onClose={onClose}
      cardProps={{
        "data-status": status,
        onEscapeKeyDown: (e) => running.current && e.preventDefault(),
        onPointerDownOutside: (e) => e.preventDefault(),
        onInteractOutside: (e) => e.preventDefault(),
      }}
      footer={
        <>
          <span style={{ flex: 1 }} />
          <button type="button" className="kivo-media-btn" onClick={onClose}>Cancel</button>
          <button type="button" className="kivo-media-btn kivo-media-btn-primary" data-role="import"
            disabled={n === 0 || importing || status === "success"} onClick={() => void start()}>
            {importing && <Loader2 size={14} className="kivo-media-spin" />}
            {button}
          </button>
        </>
      }
    >
      <div className="kivo-media-modal-body">
        <span className="kivo-sr-only">Add images, videos or audio to the background library.</span>
        <div
          className="kivo-media-dropzone"
          data-dragging={dragging || undefined}
          role="button"
          tabIndex={0}
          onClick={() => void browse()}
          onDragOver={(e) => e.preventDefault()}
          onDrop={(e) => {
            e.preventDefault();
            setDragging(false);
            if (!insideHost()) add(Array.from(e.dataTransfer.files) as MediaFile[]);
          }}
        >
          <Upload size={28} />
          <strong data-role="headline">{zone}</strong>
          {importing ? (
            <div className="kivo-media-progress">
              <div className="kivo-media-progress-bar"><span style={{ width: `${(done / Math.max(1, n)) * 100}%` }} /></div>
              <span>Importing {Math.min(done + 1, n)} of {n}</span>
            </div>
          ) : (
            <>
              <span data-role="hint">{status === "error" ? error : "Images, video and audio — mix them freely, up to 5 GB each"}</span>
              {status !== "success" && (
                <button type="button" className="kivo-media-btn" onClick={(e) => { e.stopPropagation(); void browse(); }}>Browse Files</button>
              )}
            </>
          )}
        </div>
        <input ref={input} type="file" multiple hidden data-role="file-input" accept={ACCEPT}
          onChange={(e) => add(Array.from(e.currentTarget.files ?? []) as MediaFile[])} />
        {refused.length > 0 && (
          <div className="kivo-media-refused" data-role="refused">
            {refusedText(refused)}
            <button type="button" className="kivo-lib-icon" title="Dismiss" aria-label="Dismiss" onClick={() => setRefused([])}><X size={12} /></button>
          </div>
        )}
        <ul className="kivo-media-pending">
          {files.map((f, i) => {
            const kind = backgroundKindOf(f.name) ?? "image";
            const Icon = KIND_ICON[kind];
            return (
              <li key={`${f.name}-${i}`}>
                <Icon size={14} />
                <span className="kivo-media-pending-name">{f.name}</span>
                <span className="kivo-media-pending-kind">{kind}</span>
                {!importing && (
                  <button type="button" className="kivo-lib-icon" title={`Remove ${f.name}`} aria-label={`Remove ${f.name}`}
                    onClick={() => setFiles((list) => list.filter((_, j) => j !== i))}>
                    <X size={12} />
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      </div>
    </ModalFrame>
  );
}
