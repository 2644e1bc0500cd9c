// What the live model needs of the other subsystems, each as an interface. The subsystems' own
// services stand behind them in the console (console/pageServices.ts); the tests' in-memory
// stand-ins are in live/test/services.ts.
import type { BibleVerse } from "../bible/types";
import type { AppSettings, OutputType, ProjectionSyncState, ProjectorStyle } from "./types";
import type { Bookmark, MediaItem, Note, Presentation, PresentationSlide, Song } from "../content/records";
export type { Bookmark, MediaItem, Note, Presentation, PresentationSlide, Song };

// ---------------------------------------------------------------- Bible

export type VerseRecord = BibleVerse & { verses?: BibleVerse[]; reference?: string };

/** The Bible store's lookups; the page's Bible data service answers them as they are. */
export interface LiveBibleService {
  getVerses(version: string, book: string, chapter: number): Promise<BibleVerse[]>;
  getVerse(version: string, book: string, chapter: number, verse: number): Promise<BibleVerse | null>;
  getCompositeVerse(version: string, book: string, chapter: number, numbers: number[]): Promise<VerseRecord | null>;
  getVerseById(id: string): Promise<VerseRecord | null>;
  getNextVerse(id: string): Promise<string | null>;
  getPreviousVerse(id: string): Promise<string | null>;
  search(query: string, version?: string, mode?: "reference" | "text"): Promise<VerseRecord[]>;
}

// ---------------------------------------------------------------- Songs, notes, presentations, bookmarks

export interface SongStore {
  getSongSync(id: string): Song | undefined;
  getSongById(id: string): Promise<Song | null | undefined>;
  getAllSongs(): Promise<Song[]>;
}

export interface NoteStore {
  getAllNotes(): Promise<Note[]>;
  /** A "note:" prefix is ignored. */
  getNoteById(id: string): Promise<Note | null | undefined>;
  updateNote(note: Note): Promise<void>;
  /** The note-slide rule: a note's content split into slides. */
  splitSlides(content: string): string[];
}

export interface PresentationStore {
  getPresentationById(id: string): Promise<Presentation | null | undefined>;
  getSlide(presentationId: string, slideIndex: number): Promise<PresentationSlide | null | undefined>;
  /** An import may follow soon (the Slides tab is opening): whatever it needs starts now. */
  prepareImport?(): void;
}

export interface BookmarkStore {
  getAllBookmarks(): Promise<Bookmark[]>;
}

// ---------------------------------------------------------------- Media

export interface MediaStore {
  getMediaById(id: string): Promise<MediaItem | null | undefined>;
  /** A displayable URL for the item. */
  getMediaUrl(item: MediaItem): Promise<string>;
  /** The media-URL rule. */
  normalizeMediaUrl(url: string): string;
  /** The local-file URL rule. */
  toLocalFileUrl(pathOrUrl: string): string;
  /** The embedded cover art of an audio file as a data URL, or null. */
  coverArt(path: string): Promise<string | null>;
  /** Background timing marks. */
  backgroundTimingStart(type: string, identifier: string): void;
  backgroundTimingEnd(type: string, identifier: string, surface: string): void;
}

// ---------------------------------------------------------------- Settings

export interface ActiveBackground {
  liveBgImage: string;
  liveBgVideo: string;
  liveBgAudio: string;
  liveBgColor: string;
}

export interface LiveSettingsService {
  getAppSettings(): Promise<AppSettings>;
  saveAppSettings(settings: AppSettings): Promise<void>;
  getProjectorSettings(): Promise<ProjectorStyle>;
  saveProjectorSettings(style: ProjectorStyle): Promise<void>;
  saveActiveBackground(bg: ActiveBackground): Promise<void>;
}

// ---------------------------------------------------------------- Projection and output windows

/** Hands whole SYNC states (and the clear command) to the projection broker. */
export interface ProjectionPublisher {
  syncState(state: ProjectionSyncState): void;
  clear(): void;
}

/** The output windows as the console drives them; open and close settle when the core has acted. */
export interface OutputWindows {
  open(monitorId: string | null, type: OutputType): Promise<void>;
  close(type: OutputType): Promise<void>;
  control(command: string, type: OutputType): Promise<void>;
  /** Hides the browser-tab windows. */
  hideBrowser(): void;
  /** Toggles the operator menu on every projection window. */
  toggleOperatorMenu(target?: string): void;
}

// ---------------------------------------------------------------- Page services

export interface LiveNotifier {
  message(title: string, description?: string): void;
  success(title: string, description?: string): void;
  error(title: string, description?: string): void;
}

export interface LiveLogger {
  info(message: string, data?: unknown): void;
  warn(message: string, data?: unknown): void;
  error(message: string, data?: unknown): void;
}

/** The slice of local storage the model uses. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface LiveServices {
  bible: LiveBibleService;
  songs: SongStore;
  notes: NoteStore;
  presentations: PresentationStore;
  bookmarks: BookmarkStore;
  media: MediaStore;
  settings: LiveSettingsService;
  publisher: ProjectionPublisher;
  outputs: OutputWindows;
  notifier: LiveNotifier;
  logger: LiveLogger;
  storage: KeyValueStorage;
}

