// Session files of the console: Save, Export and Open of the File menu. The page stages its
// browser-side data for the core, which packs it with the library into one ".kivo" package; an
// open writes an automatic backup first, lets the core replace the library, then restores the
// page's data (the console reloads afterwards).
import type { IpcRenderer } from "../bridge";
import { EVENTS, getHost } from "../bridge";
import {
  CARRIED_KEYS,
  bridgeFileIO,
  dumpBrowserData,
  mapStrings,
  movePathPrefix,
  restoreBrowserData,
  type SessionFileIO,
} from "../library/sessionData";
import { isAssetAddress, locationToPath } from "../content/mediaLocation";
import { missingPlayerFiles, playerFileNames, writeMissingPlayerFiles, type PlayerFileName } from "../media/playerFilesAway";

export type SessionStart = () => void;
export type SessionProgress = (percent: number) => void;

export const CURRENT_SESSION_KEY = "kivo_current_session_path";
export const SESSION_FILTERS = [{ name: "Kivo Session", extensions: ["kivo"] }];
export const SAVE_DIALOG_TITLE = "Save Kivo Session";

/** A package written: where, and the Media Player files that stayed on this computer. */
export interface SessionWritten {
  path: string;
  staysHere: PlayerFileName[];
}

/** What the File menu's handlers call; each answers null when the operator cancelled. */
export interface SessionFiles {
  /** Writes to the current session file when one is known, else asks where. */
  save(onStart: SessionStart, onProgress: SessionProgress): Promise<SessionWritten | null>;
  /** Asks where, writes a copy there; the current session file stays. */
  exportTo(onStart: SessionStart, onProgress: SessionProgress): Promise<SessionWritten | null>;
  /** Asks for a package and opens it; answers its path. The page is to be reloaded afterwards. */
  open(onStart: SessionStart, onProgress: SessionProgress): Promise<string | null>;
}

/** The host's file dialogs: a chosen path, or null when cancelled. */
export interface FileDialogs {
  save(options: Record<string, unknown>): Promise<string | null>;
  open(options: Record<string, unknown>): Promise<string | string[] | null>;
}

export interface SessionDeps {
  dialogs: FileDialogs;
  /** Asks the operator a yes/no question (the host's native dialog). */
  confirm?: (message: string) => Promise<boolean> | boolean;
  io?: SessionFileIO;
  storage?: Storage;
  console?: Pick<Console, "warn">;
  now?: () => Date;
}

/** True when the page runs inside the web-view host. */
export function insideHost(): boolean {
  return !!getHost();
}

/** The host's own dialogs; none outside the host. */
export function hostDialogs(): FileDialogs | null {
  const dialog = (getHost() as unknown as { dialog?: FileDialogs } | undefined)?.dialog;
  if (!dialog) return null;
  return {
    save: async (o) => ((await dialog.save(o)) as string | null) || null,
    open: async (o) => ((await dialog.open(o)) as string | string[] | null) || null,
  };
}

const two = (n: number) => String(n).padStart(2, "0");

/** The suggested file name: local date and time, "2024-05-01_09-30-00.kivo". */
export function defaultSessionFileName(now = new Date()): string {
  const date = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  return `${date}_${two(now.getHours())}-${two(now.getMinutes())}-${two(now.getSeconds())}.kivo`;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
/** The core's refusal of a package file the operator did not choose in the save dialog. */
const NOT_CHOSEN = /it was not chosen in the save dialog$/;

export function backupFailedQuestion(error: unknown): string {
  return `The automatic backup of the current session failed: ${errorText(error)}\n\nOpen the session anyway, without a backup?`;
}

/**
 * A stored media location moved from one library root to another: a plain path, a "file://"
 * location and a local-file address of any run (its path percent-encoded) alike. A moved address
 * comes back in stored form ("file://" and the path), which every page makes loadable again.
 */
export function moveLocation(location: string, from: string, to: string): string {
  const plain = movePathPrefix(location, from, to);
  if (plain !== location) return plain;
  if (!location.startsWith("file://") && !isAssetAddress(location)) return location;
  const path = locationToPath(location);
  const moved = movePathPrefix(path, from, to);
  return moved === path ? location : "file://" + moved;
}

/** Every media location in a value moved from one library root to another (member names too). */
export function moveLibraryRoot(value: unknown, from: string, to: string): unknown {
  return mapStrings(value, (s) => moveLocation(s, from, to));
}

/** A carried local-storage value moved likewise: JSON text inside, else the text as a location. */
export function moveCarriedValue(text: string, from: string, to: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return moveLocation(text, from, to);
  }
  if (parsed === null || typeof parsed !== "object") return typeof parsed === "string" ? JSON.stringify(moveLocation(parsed, from, to)) : text;
  const moved = JSON.stringify(moveLibraryRoot(parsed, from, to));
  return moved === JSON.stringify(parsed) ? text : moved;
}

/** The fields of a package's manifest read here; the package may hold anything in them. */
interface PackageManifest {
  source_library_root?: unknown;
  media_player_files?: unknown;
}

export function createSessionFiles(bridge: IpcRenderer, dialogsOrDeps: FileDialogs | SessionDeps) {
  const deps: SessionDeps = "dialogs" in dialogsOrDeps ? dialogsOrDeps : { dialogs: dialogsOrDeps };
  const { dialogs } = deps;
  const io = deps.io ?? bridgeFileIO(bridge);
  const storage = () => deps.storage ?? window.localStorage;
  const log = deps.console ?? console;
  const confirm = deps.confirm ?? ((m: string) => Promise.resolve(window.confirm(m)));
  const cleanup = (dir: string | undefined) => {
    if (dir) return bridge.session_cleanup({ stagingDir: dir }).catch(() => {});
  };

  /** This computer's Media Player files, by name; none when the folder cannot be listed. */
  async function playerFilesHere(): Promise<PlayerFileName[]> {
    try {
      return playerFileNames(await bridge.media_player_list_files());
    } catch (e) {
      log.warn("[Session] Could not list the Media Player files:", e);
      return [];
    }
  }

  /**
   * Writes a package to dest; answers the written path and the Media Player files that stay here
   * (the package names them in its manifest, never carries them).
   */
  async function exportSession(dest: string, extraMeta: Record<string, unknown> = {}, onProgress: SessionProgress = () => {}): Promise<SessionWritten> {
    const staysHere = await playerFilesHere();
    const staging = await bridge.session_stage_begin();
    const off = bridge.on(EVENTS.session_export_progress, (p: { done?: number; total?: number }) => {
      if (p && typeof p.done === "number" && typeof p.total === "number" && p.total > 0) onProgress(75 + (24 * p.done) / p.total);
    });
    try {
      onProgress(2);
      const counts = await dumpBrowserData(staging, io, (f) => onProgress(2 + 68 * f));
      onProgress(75);
      const written = await bridge.session_export({
        payload: { dest, stagingDir: staging, meta: { app: "KivoDesktop", asset_counts: counts, media_player_files: staysHere, ...extraMeta } },
      });
      onProgress(100);
      return { path: written, staysHere };
    } catch (e) {
      await cleanup(staging);
      throw e;
    } finally {
      off();
    }
  }

  /**
   * The library's copy of the media list (media.json) came with the package: its records are moved
   * to this library too, so a later restore from it finds the files. A failure here is logged; the
   * page's own records, already moved, stay the first source.
   */
  async function moveMediaBackup(from: string, to: string) {
    try {
      const saved = await bridge.media_load_backup<unknown>();
      if (saved === null || saved === undefined) return;
      const moved = moveLibraryRoot(saved, from, to);
      if (JSON.stringify(moved) !== JSON.stringify(saved)) await bridge.media_save_backup({ mediaItems: moved });
    } catch (e) {
      log.warn("[Session] Could not move media.json to this library:", e);
    }
  }

  /** Opens a package after an automatic backup; false when the operator chose not to go on without one. */
  async function importSession(path: string, onProgress: SessionProgress = () => {}): Promise<boolean> {
    try {
      const backup = await bridge.session_backup_path();
      await exportSession(backup, { kind: "auto-backup" }, (p) => onProgress(p / 4));
    } catch (e) {
      log.warn("[Session] Auto-backup before import failed:", e);
      // The library is replaced next: without a backup there is no way back, so the operator decides.
      if (!(await confirm(backupFailedQuestion(e)))) return false;
    }
    onProgress(25);
    const reply = await bridge.session_import({ payload: { path } });
    onProgress(45);
    try {
      let dump: unknown = reply?.indexeddb ?? null;
      const manifest = (reply?.manifest ?? null) as PackageManifest | null;
      const from = manifest?.source_library_root;
      const to = reply?.currentLibraryRoot;
      // A package from another library: what names its files is moved to this library.
      const moving = typeof from === "string" && !!from && typeof to === "string" && !!to && from !== to;
      const move = (text: string) => (moving ? moveCarriedValue(text, from as string, to as string) : text);
      if (dump && moving) dump = moveLibraryRoot(dump, from as string, to as string);
      await restoreBrowserData(dump, reply?.stagingDir ?? "", io, (f) => onProgress(45 + 45 * f));
      if (moving) await moveMediaBackup(from as string, to as string);
      onProgress(92);
      const store = storage();
      for (const key of CARRIED_KEYS) store.removeItem(key);
      const carried = reply?.localstorage;
      if (carried && typeof carried === "object" && !Array.isArray(carried)) {
        for (const [key, value] of Object.entries(carried as Record<string, unknown>)) {
          if ((CARRIED_KEYS as readonly string[]).includes(key)) store.setItem(key, move(String(value)));
        }
      }
      store.setItem(CURRENT_SESSION_KEY, path);
      // The package's Media Player files that are not on this computer show as missing by name.
      writeMissingPlayerFiles(store, missingPlayerFiles(playerFileNames(manifest?.media_player_files), await playerFilesHere()));
      onProgress(100);
      return true;
    } finally {
      await cleanup(reply?.stagingDir);
    }
  }

  const chooseSessionFile = () =>
    dialogs.save({ title: SAVE_DIALOG_TITLE, defaultPath: defaultSessionFileName(deps.now?.()), filters: SESSION_FILTERS });

  const files: SessionFiles = {
    async save(onStart, onProgress) {
      const current = storage().getItem(CURRENT_SESSION_KEY);
      const path = current || (await chooseSessionFile());
      if (!path) return null;
      onStart();
      let written: SessionWritten;
      try {
        written = await exportSession(path, {}, onProgress);
      } catch (e) {
        // The core writes only where the operator chose; a current file it never saw chosen
        // (kept by an earlier version) is asked for once more.
        if (!current || !NOT_CHOSEN.test(errorText(e))) throw e;
        const chosen = await chooseSessionFile();
        if (!chosen) return null;
        written = await exportSession(chosen, {}, onProgress);
      }
      storage().setItem(CURRENT_SESSION_KEY, written.path);
      return written;
    },
    async exportTo(onStart, onProgress) {
      const path = await chooseSessionFile();
      if (!path) return null;
      onStart();
      return exportSession(path, {}, onProgress);
    },
    async open(onStart, onProgress) {
      const chosen = await dialogs.open({ multiple: false, filters: SESSION_FILTERS });
      const path = Array.isArray(chosen) ? (chosen.length === 1 ? chosen[0] : null) : chosen;
      if (typeof path !== "string" || !path) return null;
      onStart();
      return (await importSession(path, onProgress)) ? path : null;
    },
  };
  return { ...files, exportSession, importSession, chooseSessionFile };
}
