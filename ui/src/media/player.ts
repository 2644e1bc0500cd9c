// The media player's rules without React: the files it takes, how the list is filtered and grouped,
// sizes and clock times, media references, the delete flows, the poster warm-up, the transport's
// remote commands and the import run of the add dialog.
import { isAssetAddress, toRawMediaUrl } from "../content/mediaLocation";
import type { Release } from "./thumbs";

export type PlayerKind = "video" | "image" | "audio";

/** One file of the media player folder, as the core lists it. */
export interface MediaPlayerFile {
  name: string;
  path: string;
  type: PlayerKind | string;
  size: number;
  mtime: number;
}

export const MEDIA_PLAYER_KINDS: readonly { ext: string; kind: PlayerKind }[] = [
  ...["mp4", "webm", "mov", "avi", "mkv"].map((ext) => ({ ext, kind: "video" as const })),
  ...["jpg", "jpeg", "png", "gif", "webp", "bmp", "svg"].map((ext) => ({ ext, kind: "image" as const })),
  ...["mp3", "wav", "ogg", "flac", "m4a", "aac"].map((ext) => ({ ext, kind: "audio" as const })),
];

const extensionsOf = (kind?: PlayerKind) => MEDIA_PLAYER_KINDS.filter((k) => !kind || k.kind === kind).map((k) => k.ext);

/** The add dialog's kind of a file: the text after the last dot (the whole name without one). */
export function mediaPlayerKindOf(name: string): PlayerKind | undefined {
  const ext = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  return MEDIA_PLAYER_KINDS.find((k) => k.ext === ext)?.kind;
}

export const MEDIA_PLAYER_FILTERS = [
  { name: "Media Files", extensions: extensionsOf() },
  { name: "Videos", extensions: extensionsOf("video") },
  { name: "Images", extensions: extensionsOf("image") },
  { name: "Audio", extensions: extensionsOf("audio") },
];

export const MEDIA_PLAYER_ACCEPT = "video/*,image/*,audio/*," + extensionsOf().map((e) => "." + e).join(",");

/** A file waiting in the add dialog: a picked or dropped path, or a browser file with its content. */
export interface PendingFile {
  name: string;
  path?: string;
  size: number;
  file?: Blob;
}


export const mediaPlayerRefusedText = (names: readonly string[]) => "Not a supported media file: " + names.join(", ");

/** The name of a picked or dropped path: its last segment, "media_file" when that is empty. */
export function nameOfPath(path: string): string {
  return path.split(/[\\/]/).pop() || "media_file";
}

// ------------------------------------------------------------------ media references

export function normalizeMediaRef(ref: string | null | undefined): string {
  if (!ref) return "";
  let r = ref.trim();
  if (r.startsWith("indexeddb://")) r = r.slice("indexeddb://".length);
  if (r.startsWith("color:")) return r.slice("color:".length).toLowerCase();
  if (r.startsWith("#")) return r.toLowerCase();
  // A local-file address (of this run or another) names the same file as its stored form.
  if (isAssetAddress(r)) return toRawMediaUrl(r);
  return r;
}

export function matchesMediaItem(ref: string | null | undefined, item: { url?: string; id?: string }): boolean {
  const n = normalizeMediaRef(ref);
  if (!n) return false;
  return n === normalizeMediaRef(item.url) || n === normalizeMediaRef(item.id);
}

export function sameMediaRef(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a || !b) return false;
  return normalizeMediaRef(a) === normalizeMediaRef(b);
}

// ------------------------------------------------------------------ list

/** Why a media element could not play, by its error code, with the engine's own detail when it gave one. */
const MEDIA_ERROR_REASONS: Record<number, string> = {
  1: "Loading was stopped",
  2: "The file could not be read",
  3: "The file is damaged or its format cannot be decoded",
  4: "This format is not supported, or the file could not be opened",
};

export function mediaErrorText(error: { code?: number; message?: string } | null | undefined): string {
  const reason = (error?.code && MEDIA_ERROR_REASONS[error.code]) || "The file cannot be played";
  const detail = error?.message?.trim();
  return detail ? `${reason} (${detail})` : reason;
}

export function formatSize(size: number): string {
  return size < 1048576 ? `${Math.round(size / 1024)} KB` : `${(size / 1048576).toFixed(1)} MB`;
}

/** Whole minutes, a colon and two-digit whole seconds. */
export function formatClock(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export function visibleFiles<F extends { name: string }>(files: readonly F[], search: string): F[] {
  const q = search.trim().toLowerCase();
  return q ? files.filter((f) => f.name.toLowerCase().includes(q)) : [...files];
}

export const PLAYER_GROUPS = [
  { type: "image", label: "Images" },
  { type: "video", label: "Videos" },
  { type: "audio", label: "Audio" },
] as const;

export function groupFiles<F extends { type: string }>(visible: readonly F[]): { type: string; label: string; files: F[] }[] {
  return PLAYER_GROUPS.map((g) => ({ ...g, files: visible.filter((f) => f.type === g.type) })).filter((g) => g.files.length > 0);
}

export const selectionBarText = (n: number) => `${n} ${n === 1 ? "file" : "files"} selected`;

export function deleteConfirmRequest(n: number) {
  return {
    title: n === 1 ? "Delete Media File?" : `Delete ${n} Media Files?`,
    message:
      n === 1
        ? "Are you sure you want to delete this media file?"
        : `Are you sure you want to delete these ${n} media files? This cannot be undone.`,
    confirmText: "Delete",
    cancelText: "Cancel",
    destructive: true,
  };
}

export interface DeleteDeps {
  /** Deletes one file of the media-player folder; the reply tells whether it went. */
  deleteFile(path: string): Promise<unknown>;
  confirm(request: ReturnType<typeof deleteConfirmRequest>): Promise<boolean>;
  notify: { success(m: string): void; error(m: string): void };
  log: (message: string, e: unknown) => void;
}

/** The error of a delete reply that reports a failed removal, else nothing. */
export function deleteFailure(reply: unknown): string | undefined {
  if (!reply || typeof reply !== "object" || (reply as { success?: unknown }).success !== false) return undefined;
  const error = (reply as { error?: unknown }).error;
  return typeof error === "string" && error ? error : "The file could not be removed";
}

/** One file from its own button: no question. A removal the core reports as failed is shown. */
export async function deleteOneFile(path: string, name: string, deps: Pick<DeleteDeps, "deleteFile" | "log" | "notify">): Promise<void> {
  try {
    const failure = deleteFailure(await deps.deleteFile(path));
    if (failure) deps.notify.error(`Could not delete ${name}: ${failure}`);
  } catch (e) {
    deps.log("[MediaPlayer] Failed to delete file:", e);
  }
}

/**
 * The multi-selection: asked first; `removed` runs once the operator agreed, before the calls go
 * out. Answers false when the operator refused.
 */
export async function deleteManyFiles(paths: readonly string[], deps: DeleteDeps, removed: () => void): Promise<boolean> {
  const n = paths.length;
  if (n === 0 || !(await deps.confirm(deleteConfirmRequest(n)))) return false;
  removed();
  try {
    const replies = await Promise.all(paths.map((p) => deps.deleteFile(p)));
    const failed = replies.map(deleteFailure).filter(Boolean);
    if (failed.length > 0) throw new Error(failed.join("; "));
    deps.notify.success(n === 1 ? "Media file deleted" : `${n} media files deleted`);
  } catch (e) {
    deps.log("[MediaPlayer] Failed to delete selected files:", e);
    deps.notify.error("Failed to delete some media files");
  }
  return true;
}

// ------------------------------------------------------------------ poster warm-up

export const WARMUP_DELAY_MS = 2000;
export const WARMUP_GAP_MS = 200;

export interface WarmupDeps {
  has(key: string): boolean;
  put(key: string, image: string): void;
  snap(path: string): Promise<string>;
  sleep(ms: number): Promise<void>;
  /** Stops the run (the panel closed or listed again). */
  cancelled(): boolean;
}

/** The videos of a listing without a cached poster (under their path or name). */
export function videosWithoutPoster(files: readonly MediaPlayerFile[], has: (key: string) => boolean): MediaPlayerFile[] {
  return files.filter((f) => f.type === "video" && !has(f.path) && !has(f.name));
}

/** Posters one video after another, 2 s after the listing, with a pause after each. */
export async function warmPosters(files: readonly MediaPlayerFile[], deps: WarmupDeps): Promise<void> {
  const todo = videosWithoutPoster(files, deps.has);
  if (todo.length === 0) return;
  await deps.sleep(WARMUP_DELAY_MS);
  for (const f of todo) {
    if (deps.cancelled()) return;
    try {
      const image = await deps.snap(f.path);
      if (image) {
        deps.put(f.path, image);
        deps.put(f.name, image);
      }
    } catch {
      // a poster that cannot be made leaves the icon
    }
    await deps.sleep(WARMUP_GAP_MS);
  }
}

// ------------------------------------------------------------------ transport

export type TransportCommand =
  | { channel: "remote_command_media_play"; payload: { position: number } }
  | { channel: "remote_command_media_pause"; payload: { position: number } }
  | { channel: "remote_command_media_seek"; payload: { position: number } }
  | { channel: "remote_command_media_stop"; payload?: undefined };

export type TransportAction =
  | { kind: "toggle" }
  | { kind: "rewind" }
  | { kind: "forward" }
  | { kind: "stop" }
  | { kind: "bar"; fraction: number };

/** What a transport action does to the position and which remote command it sends (none: no effect). */
export function transportStep(
  action: TransportAction,
  el: { currentTime: number; paused: boolean },
  duration: number,
): { position?: number; playing?: boolean; command: TransportCommand } | null {
  const t = el.currentTime;
  switch (action.kind) {
    case "toggle":
      return el.paused
        ? { playing: true, command: { channel: "remote_command_media_play", payload: { position: t } } }
        : { playing: false, command: { channel: "remote_command_media_pause", payload: { position: t } } };
    case "rewind": {
      const position = Math.max(0, t - 10);
      return { position, command: { channel: "remote_command_media_seek", payload: { position } } };
    }
    case "forward": {
      if (!duration) return null;
      const position = Math.min(duration, t + 10);
      return { position, command: { channel: "remote_command_media_seek", payload: { position } } };
    }
    case "bar": {
      if (!duration) return null;
      const position = Math.min(1, Math.max(0, action.fraction)) * duration;
      return { position, command: { channel: "remote_command_media_seek", payload: { position } } };
    }
    case "stop":
      return { position: 0, playing: false, command: { channel: "remote_command_media_stop" } };
  }
}

/** Switching loop on restarts a file that ended or has less than 0.25 s to go. */
export function loopRestarts(turningOn: boolean, el: { ended: boolean; currentTime: number }, duration: number): boolean {
  return turningOn && (el.ended || (duration > 0 && duration - el.currentTime < 0.25));
}

// ------------------------------------------------------------------ import run

export const IMPORT_SIZE_LIMIT = 5 * 1024 ** 3;
export const BUFFER_LIMIT = 10 * 1024 ** 2;
export const BUFFER_TOO_LARGE = "File too large for direct memory transfer. Please click 'Browse' to select the file directly.";

export interface ImportDeps {
  /** Copies one file into the media-player folder; absent outside the desktop program. */
  importFile?: (arg: { filename: string; sourcePath?: string; buffer?: Uint8Array }) => Promise<unknown>;
  /** Inside the desktop host bytes held in memory are capped at 10 MiB. */
  desktop: boolean;
  onProgress(done: number, total: number): void;
  log(message: string, data?: unknown): void;
  /** A poster for an imported video (its new path, else the source path). */
  poster(path: string, name: string): Promise<void>;
}

export type ImportResult = { ok: true; done: number } | { ok: false; done: number; error: string; started: boolean };

/** The first file over 5 GB, by its error text, before anything is imported. */
export function oversizeError(files: readonly PendingFile[]): string | undefined {
  const big = files.find((f) => f.size > IMPORT_SIZE_LIMIT);
  return big ? `File ${big.name} exceeds the 5 GB limit.` : undefined;
}

/** Imports the files in order; the first failure stops the run and keeps the earlier imports. */
export async function importMediaPlayerFiles(files: readonly PendingFile[], deps: ImportDeps): Promise<ImportResult> {
  const big = oversizeError(files);
  if (big) return { ok: false, done: 0, error: big, started: false };
  let done = 0;
  try {
    if (!deps.importFile) throw new Error("Desktop IPC not available");
    for (const f of files) {
      const arg: { filename: string; sourcePath?: string; buffer?: Uint8Array } = { filename: f.name };
      if (f.path) arg.sourcePath = f.path;
      else {
        const blob = f.file;
        if (deps.desktop && (blob?.size ?? f.size) > BUFFER_LIMIT) throw new Error(BUFFER_TOO_LARGE);
        const bytes = blob ? new Uint8Array(await blob.arrayBuffer()) : new Uint8Array();
        arg.buffer = bytes;
      }
      const reply = await deps.importFile(arg);
      deps.log("[AddMediaPlayer] import result", reply);
      const error = reply && typeof reply === "object" ? (reply as { error?: unknown }).error : undefined;
      if (typeof error === "string") throw new Error(error);
      done++;
      deps.onProgress(done, files.length);
      if (mediaPlayerKindOf(f.name) === "video") {
        const path = (reply as { path?: unknown } | null)?.path;
        const target = typeof path === "string" && path ? path : f.path;
        if (target) {
          try {
            await deps.poster(target, f.name);
          } catch (e) {
            console.warn("[AddMediaPlayerModal] Could not snap video frame on upload:", e);
          }
        }
      }
    }
    return { ok: true, done };
  } catch (e) {
    const message = (e instanceof Error ? e.message : typeof e === "string" ? e : "") || "Failed to upload media";
    deps.log("[AddMediaPlayer] upload failed", message);
    return { ok: false, done, error: message, started: true };
  }
}

/** Acquires a decode slot unless the caller went away first; the slot is given back then. */
export async function slotUnlessGone(acquire: () => Promise<Release>, gone: () => boolean): Promise<Release | null> {
  const release = await acquire();
  if (gone()) {
    release();
    return null;
  }
  return release;
}
