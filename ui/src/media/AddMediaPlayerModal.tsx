// The full-window dialog that gathers videos, pictures and audio and imports them one by one into
// the media player folder, with a poster for each imported video.
import { useEffect, useRef, useState } from "react";
import { FileAudio, FileImage, FileVideo, Loader2, Upload, X } from "lucide-react";
import { ipc } from "../bridge";
import { ModalFrame } from "../core/controls";
import { PageLogger } from "../core/PageLogger";
import { progressStore } from "../core/progressStore";
import { insideHost, openHostFiles, openPicker, useWindowDrop } from "./filePicking";
import { toDisplayUrl } from "./location";
import {
  importMediaPlayerFiles,
  MEDIA_PLAYER_ACCEPT,
  MEDIA_PLAYER_FILTERS,
  mediaPlayerKindOf,
  mediaPlayerRefusedText,
  nameOfPath,
  oversizeError,
  splitMediaPlayerFiles,
  type PendingFile,
} from "./player";
import { mediaThumbCache, snapVideoFrame, thumbCachePut } from "./thumbs";
import "./media.css";

const KIND_ICON = { video: FileVideo, image: FileImage, audio: FileAudio } as const;
export const CLOSE_AFTER_SUCCESS_MS = 900;

export interface AddMediaPlayerModalProps {
  onClose(): void;
  onSuccess(): void;
}

type Status = "idle" | "success" | "error";

export function AddMediaPlayerModal({ onClose, onSuccess }: AddMediaPlayerModalProps) {
  const [files, setFiles] = useState<PendingFile[]>([]);
  const [importing, setImporting] = useState(false);
  const [status, setStatus] = useState<Status>("idle");
  const [error, setError] = useState("");
  const [done, setDone] = useState(0);
  const [dragging, setDragging] = useState(false);
  const [rejected, setRejected] = useState<string[]>([]);
  const input = useRef<HTMLInputElement>(null);
  const closeTimer = useRef<number | undefined>(undefined);
  const running = useRef(false);

  useEffect(() => () => window.clearTimeout(closeTimer.current), []);

  const add = (offered: PendingFile[]) => {
    const { accepted, refused } = splitMediaPlayerFiles(offered);
    if (accepted.length > 0) {
      setFiles((list) => [...list, ...accepted]);
      setStatus("idle");
    }
    setRejected(refused);
  };

  useWindowDrop(
    true,
    {
      onDragging: setDragging,
      onPaths: (paths) => add(paths.map((path) => ({ name: nameOfPath(path), path, size: 0 }))),
      onFailure: (e) => {
        const message = e instanceof Error ? e.message : String(e);
        PageLogger.error("[AddMediaPlayer] Failed to handle drop", message);
        setStatus("error");
        setError(`Could not read dropped file: ${message}`);
      },
    },
    "[AddMediaPlayer] Drag-and-drop listener unavailable",
  );

  const browse = async () => {
    PageLogger.info("[AddMediaPlayer] upload zone clicked");
    if (insideHost()) {
      const paths = await openHostFiles(MEDIA_PLAYER_FILTERS, "[AddMediaPlayer]");
      if (paths) {
        if (paths.length) add(paths.map((path) => ({ name: nameOfPath(path), path, size: 0 })));
        return;
      }
    }
    openPicker(input.current);
  };

  const fromBrowser = (list: FileList | null) => {
    if (!list) return;
    add(Array.from(list, (file) => ({ name: file.name, size: file.size, file })));
  };

  const start = async () => {
    if (files.length === 0 || running.current) return;
    const big = oversizeError(files);
    if (big) {
      setStatus("error");
      setError(big);
      return;
    }
    const bridge = ipc();
    running.current = true;
    setImporting(true);
    setStatus("idle");
    setError("");
    setDone(0);
    progressStore.show("Importing media…");
    try {
      const result = await importMediaPlayerFiles(files, {
        invoke: bridge ? (channel, arg) => bridge.invoke(channel, arg) : undefined,
        desktop: insideHost(),
        onProgress: (k, total) => {
          setDone(k);
          progressStore.update((k / total) * 100);
        },
        log: (message, data) => (message.endsWith("failed") ? PageLogger.error(message, data) : PageLogger.info(message, data)),
        poster: async (path, name) => {
          const url = toDisplayUrl(path);
          const image = await snapVideoFrame(url, { width: 256, quality: 0.7 });
          if (image) for (const key of [path, name, url]) thumbCachePut(mediaThumbCache, key, image);
        },
      });
      if (result.ok) {
        setStatus("success");
        closeTimer.current = window.setTimeout(() => {
          onSuccess();
          onClose();
        }, CLOSE_AFTER_SUCCESS_MS);
      } else {
        setStatus("error");
        setError(result.error);
      }
    } finally {
      progressStore.hide();
      running.current = false;
      setImporting(false);
    }
  };

  const n = files.length;
  const headline = dragging
    ? "DROP TO ADD"
    : status === "success"
      ? "UPLOAD COMPLETE"
      : status === "error"
        ? "UPLOAD FAILED"
        : n > 0
          ? `${n} FILE${n > 1 ? "S" : ""} READY`
          : "DRAG AND DROP OR CLICK TO BROWSE";
  const mainLabel = importing ? "IMPORTING..." : status === "success" ? "DONE" : `ADD ${n > 0 ? `${n} FILE${n > 1 ? "S" : ""}` : "MEDIA"}`;

  return (
    <ModalFrame
      open
      fullScreen
      layer={60}
      className="kivo-media-modal"
      title="Add to Media Player"
      subtitle="Videos, images, and audio"
      closeLabel="Close"
      onClose={onClose}
      cardProps={{
        "data-status": status,
        "aria-description": "Upload video, image, or audio files to the media player.",
        onEscapeKeyDown: (e) => running.current && e.preventDefault(),
        onPointerDownOutside: (e) => e.preventDefault(),
        onInteractOutside: (e) => e.preventDefault(),
      }}
      footer={
        <>
          <span style={{ flex: 1 }} />
          <button type="button" className="kivo-media-btn" onClick={onClose}>Cancel</button>
          <button
            type="button"
            className="kivo-media-btn kivo-media-btn-primary"
            data-role="import"
            disabled={n === 0 || importing || status === "success"}
            onClick={() => void start()}
          >
            {importing && <Loader2 size={14} className="kivo-media-spin" />}
            {mainLabel}
          </button>
        </>
      }
    >
      <div className="kivo-media-modal-body">
        <span className="kivo-sr-only">Upload video, image, or audio files to the media player.</span>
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
            if (!insideHost()) fromBrowser(e.dataTransfer.files);
          }}
        >
          <Upload size={28} />
          <strong data-role="headline">{headline}</strong>
          {importing ? (
            <div className="kivo-media-progress">
              <div className="kivo-media-progress-bar"><span style={{ width: `${(done / Math.max(1, n)) * 100}%` }} /></div>
              <span>Importing {Math.min(done + 1, n)} of {n}</span>
            </div>
          ) : (
            <>
              <span data-role="hint">{status === "error" ? error : "Video, images and audio — mix them freely, up to 5 GB each"}</span>
              {status !== "success" && (
                <button type="button" className="kivo-media-btn" onClick={(e) => { e.stopPropagation(); void browse(); }}>
                  Browse Files
                </button>
              )}
            </>
          )}
        </div>
        <input
          ref={input}
          type="file"
          multiple
          hidden
          data-role="file-input"
          accept={MEDIA_PLAYER_ACCEPT}
          onChange={(e) => fromBrowser(e.currentTarget.files)}
        />
        {rejected.length > 0 && <div className="kivo-media-refused" data-role="refused">{mediaPlayerRefusedText(rejected)}</div>}
        <ul className="kivo-media-pending">
          {files.map((f, i) => {
            const kind = mediaPlayerKindOf(f.name) ?? "video";
            const Icon = KIND_ICON[kind];
            return (
              <li key={`${f.name}-${i}`}>
                <Icon size={14} />
                <span className="kivo-media-pending-name">{f.name}</span>
                <span className="kivo-media-pending-kind">{kind}</span>
                {!importing && (
                  <button
                    type="button"
                    className="kivo-lib-icon"
                    aria-label={`Remove ${f.name}`}
                    title={`Remove ${f.name}`}
                    onClick={() => setFiles((list) => list.filter((_, j) => j !== i))}
                  >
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
