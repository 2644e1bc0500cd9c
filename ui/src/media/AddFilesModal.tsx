// The full-window dialog both add dialogs are drawn with: files gathered by the host's open dialog,
// the page's picker or a drop, the list of files ready to import, the import's progress and the
// drop zone's headline for each state. What a dialog takes, says and imports is its own.
import { useEffect, useRef, useState } from "react";
import { FileAudio, FileImage, FileVideo, Loader2, Upload, X } from "lucide-react";
import { ModalFrame } from "../core/controls";
import { progressStore } from "../core/progressStore";
import { insideHost, openHostFiles, openPicker, splitByKind, type DialogFilter } from "./filePicking";
import { useWindowDrop } from "../core/windowDrop";
import "./media.css";

export type FileKind = "video" | "image" | "audio";

const KIND_ICON = { video: FileVideo, image: FileImage, audio: FileAudio } as const;

/** Close the dialog this long after a complete import. */
export const CLOSE_AFTER_SUCCESS_MS = 900;

/** The drop zone's headline and the import button's label in each state. */
export interface AddFilesWords {
  dragging: string;
  success: string;
  error: string;
  ready(n: number): string;
  empty: string;
  importing: string;
  done: string;
  add(n: number): string;
}

export interface AddFilesModalProps<F extends { name: string }> {
  onClose(): void;
  onSuccess(): void;
  title: string;
  subtitle: string;
  /** The dialog's accessible description, when it has one. */
  description?: string;
  /** The line read out before the drop zone. */
  summary: string;
  /** The drop zone's hint while nothing went wrong. */
  hint: string;
  words: AddFilesWords;
  /** Names the dialog in the file pickers' log lines. */
  tag: string;
  filters: readonly DialogFilter[];
  accept: string;
  refusedText(names: readonly string[]): string;
  /** Whether the refusal line has a button that dismisses it. */
  dismissRefused?: boolean;
  /** A file's kind by its name; files it does not know are refused. */
  kindOf(name: string): FileKind | undefined;
  /** The list's kind of a file `kindOf` does not know. */
  fallbackKind: FileKind;
  /** A picked or dropped path, and the page's own files, as files of the list. */
  fromPath(path: string): F;
  fromBrowser(files: File[]): F[];
  logDropFailure(message: string, error: unknown): void;
  onBrowse?(): void;
  /** The label of the page's progress overlay while importing. */
  progressLabel: string;
  /** Why the files cannot be imported at all (nothing is imported then), or undefined. */
  refuse(files: readonly F[]): string | undefined;
  /** Imports the files in order; answers the error that stopped it, or undefined. */
  run(files: readonly F[], onProgress: (done: number, total: number) => void): Promise<string | undefined>;
}

type Status = "idle" | "success" | "error";

export function AddFilesModal<F extends { name: string }>(p: AddFilesModalProps<F>) {
  const { onClose, onSuccess, words } = p;
  const [files, setFiles] = useState<F[]>([]);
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

  const add = (offered: F[]) => {
    const split = splitByKind(offered, p.kindOf);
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
      onPaths: (paths) => add(paths.map((path) => p.fromPath(path))),
      onFailure: (e) => {
        const message = e instanceof Error ? e.message : String(e);
        p.logDropFailure(message, e);
        setStatus("error");
        setError(`Could not read dropped file: ${message}`);
      },
    },
    `${p.tag} Drag-and-drop listener unavailable`,
  );

  const browse = async () => {
    p.onBrowse?.();
    if (insideHost()) {
      const paths = await openHostFiles(p.filters, p.tag);
      if (paths) {
        if (paths.length) add(paths.map((path) => p.fromPath(path)));
        return;
      }
    }
    openPicker(input.current);
  };

  const fromBrowser = (list: FileList | null) => {
    if (list) add(p.fromBrowser(Array.from(list)));
  };

  const start = async () => {
    if (files.length === 0 || running.current) return;
    const refusal = p.refuse(files);
    if (refusal) {
      setStatus("error");
      setError(refusal);
      return;
    }
    running.current = true;
    setImporting(true);
    setStatus("idle");
    setError("");
    setDone(0);
    progressStore.show(p.progressLabel);
    try {
      const failure = await p.run(files, (k, total) => {
        setDone(k);
        progressStore.update((k / total) * 100);
      });
      if (failure === undefined) {
        setStatus("success");
        closeTimer.current = window.setTimeout(() => {
          onSuccess();
          onClose();
        }, CLOSE_AFTER_SUCCESS_MS);
      } else {
        setStatus("error");
        setError(failure);
      }
    } finally {
      progressStore.hide();
      running.current = false;
      setImporting(false);
    }
  };

  const n = files.length;
  const headline = dragging
    ? words.dragging
    : status === "success"
      ? words.success
      : status === "error"
        ? words.error
        : n > 0
          ? words.ready(n)
          : words.empty;
  const button = importing ? words.importing : status === "success" ? words.done : words.add(n);

  return (
    <ModalFrame
      open
      fullScreen
      layer={60}
      className="kivo-media-modal"
      title={p.title}
      subtitle={p.subtitle}
      onClose={onClose}
      cardProps={{
        "data-status": status,
        "aria-description": p.description,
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
        <span className="kivo-sr-only">{p.summary}</span>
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
              <span data-role="hint">{status === "error" ? error : p.hint}</span>
              {status !== "success" && (
                <button type="button" className="kivo-media-btn" onClick={(e) => { e.stopPropagation(); void browse(); }}>Browse Files</button>
              )}
            </>
          )}
        </div>
        <input ref={input} type="file" multiple hidden data-role="file-input" accept={p.accept}
          onChange={(e) => fromBrowser(e.currentTarget.files)} />
        {refused.length > 0 && (
          <div className="kivo-media-refused" data-role="refused">
            {p.refusedText(refused)}
            {p.dismissRefused && (
              <button type="button" className="kivo-lib-icon" title="Dismiss" aria-label="Dismiss" onClick={() => setRefused([])}><X size={12} /></button>
            )}
          </div>
        )}
        <ul className="kivo-media-pending">
          {files.map((f, i) => {
            const kind = p.kindOf(f.name) ?? p.fallbackKind;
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
