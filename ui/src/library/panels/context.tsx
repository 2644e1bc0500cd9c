// What the library panels use of the page: the library services, the command bridge, toasts,
// the clock and the browser download. The console uses the page's own; tests give theirs.
import { createContext, useContext, useMemo, type ReactNode } from "react";
import { ipc, type IpcRenderer } from "../../bridge";
import { realClock, type Clock } from "../../core/clock";
import { toast } from "../../core/Toaster";
import { bookmarkService, type BookmarkService } from "../bookmarks";
import { noteService, type NoteService } from "../notes";
import { presentationService, type PresentationService } from "../presentationService";
import { songService, type SongService } from "../songs";

export interface ToastOptions {
  id?: string;
  description?: string;
  duration?: number;
}

export interface Notify {
  success(message: string, options?: ToastOptions): void;
  error(message: string, options?: ToastOptions): void;
  message(message: string, options?: ToastOptions): void;
  loading(message: string, options?: ToastOptions): void;
}

/** What the console does for the panel and each of its tabs. */
export interface LibraryCallbacks {
  onSelectItem(id: string, slide?: number): void;
  onSelectContext(id: string): void;
  onQuickLive(tab: string, id: string, slide?: number, loop?: boolean): void;
  onTabChange(tab: string, keepContext?: boolean): void;
  onOpenStyleSettings(kind: string, section?: string): void;
  /** Chooses a Bible version (bookmarks of another version). */
  onVersionChange?(version: string): void;
}

export interface LibraryDeps {
  songs: SongService;
  notes: NoteService;
  bookmarks: BookmarkService;
  presentations: PresentationService;
  bridge: () => IpcRenderer | undefined;
  notify: Notify;
  clock: Clock;
  /** Saves a text file through the browser's download. */
  download(name: string, text: string): void;
}

/** The browser download of a text file (UTF-8, text/plain). */
export function downloadText(name: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: "text/plain;charset=utf-8" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

const pageNotify: Notify = {
  success: (m, o) => void toast.success(m, o),
  error: (m, o) => void toast.error(m, o),
  message: (m, o) => void toast(m, o),
  loading: (m, o) => void toast.loading(m, o),
};

export const pageLibraryDeps: LibraryDeps = {
  songs: songService,
  notes: noteService,
  bookmarks: bookmarkService,
  presentations: presentationService,
  bridge: ipc,
  notify: pageNotify,
  clock: realClock,
  download: downloadText,
};

const LibraryContext = createContext<LibraryDeps>(pageLibraryDeps);

export function LibraryProvider({ deps, children }: { deps: Partial<LibraryDeps>; children?: ReactNode }) {
  const value = useMemo(() => ({ ...pageLibraryDeps, ...deps }), [deps]);
  return <LibraryContext.Provider value={value}>{children}</LibraryContext.Provider>;
}

export const useLibrary = () => useContext(LibraryContext);

export { BOOKMARKS_UPDATED } from "../bookmarks";
