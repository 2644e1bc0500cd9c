// What the live model needs of the other subsystems, each as an interface with an in-memory
// implementation. The subsystems' own services stand behind the same interfaces in the console.
import type { BibleVerse } from "../bible/types";
import type { AppSettings, OutputType, ProjectionSyncState, ProjectorStyle } from "./types";
import type { IpcRenderer } from "../bridge";
import { requestOperatorControls, type ControlsTarget } from "../output/operator/operatorControls";
import { slideText, splitNoteSlides } from "../content/noteSlides";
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

export class MemoryBible implements LiveBibleService {
  readonly verses: BibleVerse[];
  constructor(verses: BibleVerse[] = []) {
    this.verses = verses;
  }
  private chapter(version: string, book: string, chapter: number): BibleVerse[] {
    return this.verses
      .filter((v) => v.version === version && v.book === book && v.chapter === chapter)
      .sort((a, b) => a.verse - b.verse);
  }
  async getVerses(version: string, book: string, chapter: number) {
    return this.chapter(version, book, chapter);
  }
  async getVerse(version: string, book: string, chapter: number, verse: number) {
    return this.chapter(version, book, chapter).find((v) => v.verse === verse) ?? null;
  }
  async getCompositeVerse(version: string, book: string, chapter: number, numbers: number[]) {
    const found = this.chapter(version, book, chapter).filter((v) => numbers.includes(v.verse));
    if (found.length === 0) return null;
    const first = found[0];
    const last = found[found.length - 1];
    return {
      ...first,
      id: `composite:${version}:${book}:${chapter}:${numbers.join(",")}`,
      text: found.map((v) => v.text).join(" "),
      verseEnd: last.verse,
      verses: found,
      reference: `${book} ${chapter}:${first.verse}${last.verse > first.verse ? `-${last.verse}` : ""} (${version})`,
    };
  }
  async getVerseById(id: string) {
    const bare = id.replace(/^bible:/, "");
    return this.verses.find((v) => v.id === bare) ?? null;
  }
  private neighbour(id: string, step: 1 | -1): string | null {
    const v = this.verses.find((x) => x.id === id.replace(/^bible:/, ""));
    if (!v) return null;
    const book = this.verses
      .filter((x) => x.version === v.version && x.book === v.book)
      .sort((a, b) => a.chapter - b.chapter || a.verse - b.verse);
    const at = book.indexOf(v);
    return book[at + step]?.id ?? null;
  }
  async getNextVerse(id: string) {
    return this.neighbour(id, 1);
  }
  async getPreviousVerse(id: string) {
    return this.neighbour(id, -1);
  }
  async search(query: string, version?: string) {
    const m = /^\s*(.+?)\s+(\d+):(\d+)\s*$/.exec(query);
    if (!m) return [];
    const hit = this.verses.find(
      (v) => (!version || v.version === version) && v.book.toLowerCase() === m[1].toLowerCase() &&
        v.chapter === Number(m[2]) && v.verse === Number(m[3]),
    );
    return hit ? [hit] : [];
  }
}

// ---------------------------------------------------------------- Songs, notes, presentations, bookmarks


export interface SongStore {
  getSongSync(id: string): Song | undefined;
  getSongById(id: string): Promise<Song | null | undefined>;
  getAllSongs(): Promise<Song[]>;
}

export class MemorySongs implements SongStore {
  constructor(readonly songs: Song[] = []) {}
  getSongSync(id: string) {
    return this.songs.find((s) => s.id === id);
  }
  async getSongById(id: string) {
    return this.getSongSync(id) ?? null;
  }
  async getAllSongs() {
    return [...this.songs];
  }
}


export interface NoteStore {
  getAllNotes(): Promise<Note[]>;
  /** A "note:" prefix is ignored. */
  getNoteById(id: string): Promise<Note | null | undefined>;
  updateNote(note: Note): Promise<void>;
  /** The note-slide rule: a note's content split into slides. */
  splitSlides(content: string): string[];
}

/**
 * A note's slides as plain text: the outputs' own slide rule, so that slide N on the console, on
 * the phones and on every output is the same part of the note.
 */
export function splitNoteSlidesPlain(content: string): string[] {
  return splitNoteSlides(content ?? "").map((slide) => slideText(slide));
}

export class MemoryNotes implements NoteStore {
  readonly updates: Note[] = [];
  constructor(readonly notes: Note[] = []) {}
  async getAllNotes() {
    return [...this.notes].sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0));
  }
  async getNoteById(id: string) {
    const bare = id.replace(/^note:/, "");
    return this.notes.find((n) => n.id === bare) ?? null;
  }
  async updateNote(note: Note) {
    const saved = { ...note, updatedAt: Date.now() };
    const at = this.notes.findIndex((n) => n.id === note.id);
    if (at >= 0) this.notes[at] = saved;
    else this.notes.push(saved);
    this.updates.push(saved);
  }
  splitSlides(content: string) {
    return splitNoteSlidesPlain(content);
  }
}



export interface PresentationStore {
  getPresentationById(id: string): Promise<Presentation | null | undefined>;
  getSlide(presentationId: string, slideIndex: number): Promise<PresentationSlide | null | undefined>;
}

export class MemoryPresentations implements PresentationStore {
  constructor(readonly presentations: (Presentation & { slides: PresentationSlide[] })[] = []) {}
  async getPresentationById(id: string) {
    const p = this.presentations.find((x) => x.id === id);
    return p ? { id: p.id, name: p.name, slideCount: p.slideCount } : null;
  }
  async getSlide(presentationId: string, slideIndex: number) {
    return this.presentations.find((x) => x.id === presentationId)?.slides.find((s) => s.slideIndex === slideIndex) ?? null;
  }
}


export interface BookmarkStore {
  getAllBookmarks(): Promise<Bookmark[]>;
}

export class MemoryBookmarks implements BookmarkStore {
  constructor(readonly bookmarks: Bookmark[] = []) {}
  async getAllBookmarks() {
    return [...this.bookmarks];
  }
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

const ASSET_PREFIX = "asset://localhost/";

export function normalizeMediaUrlRule(url: string): string {
  if (!url) return "";
  if (url.startsWith("indexeddb://") || url.startsWith("data:")) return url;
  if (url.startsWith(ASSET_PREFIX)) return "file://" + decodeURIComponent(url.slice(ASSET_PREFIX.length));
  return url;
}

export function toLocalFileUrlRule(url: string, convert: (path: string) => string): string {
  if (!url) return "";
  if (/^(https?:|blob:|data:|asset:)/i.test(url) || url.startsWith(ASSET_PREFIX)) return url;
  const path = url.startsWith("file://") ? decodeURIComponent(url.slice("file://".length)) : url;
  return convert(path);
}

export class MemoryMedia implements MediaStore {
  readonly coverArtAsked: string[] = [];
  readonly timing: string[] = [];
  constructor(
    readonly items: MediaItem[] = [],
    readonly covers: Record<string, string> = {},
  ) {}
  async getMediaById(id: string) {
    return this.items.find((m) => m.id === id) ?? null;
  }
  async getMediaUrl(item: MediaItem) {
    return item.url ?? "";
  }
  normalizeMediaUrl(url: string) {
    return normalizeMediaUrlRule(url);
  }
  toLocalFileUrl(url: string) {
    return toLocalFileUrlRule(url, (p) => ASSET_PREFIX + encodeURIComponent(p));
  }
  async coverArt(path: string) {
    this.coverArtAsked.push(path);
    const c = this.covers[path];
    if (c === "throw") throw new Error("no tag");
    return c ?? null;
  }
  backgroundTimingStart(type: string, identifier: string) {
    this.timing.push(`start ${type} ${identifier}`);
  }
  backgroundTimingEnd(type: string, identifier: string, surface: string) {
    this.timing.push(`end ${type} ${identifier} ${surface}`);
  }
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

export class MemorySettings implements LiveSettingsService {
  readonly saved: { kind: string; value: unknown }[] = [];
  constructor(
    public app: AppSettings = { selectedBibleVersion: "KJV", theme: "default-dark" },
    public style: ProjectorStyle = { backgroundColor: "#000000", songStyle: { teleprompter: { enabled: false } } },
    public activeBackground: ActiveBackground | null = null,
  ) {}
  async getAppSettings() {
    return structuredClone(this.app);
  }
  async saveAppSettings(s: AppSettings) {
    this.app = structuredClone(s);
    this.saved.push({ kind: "app", value: this.app });
  }
  async getProjectorSettings() {
    return structuredClone(this.style);
  }
  async saveProjectorSettings(s: ProjectorStyle) {
    this.style = structuredClone(s);
    this.saved.push({ kind: "style", value: this.style });
  }
  async saveActiveBackground(bg: ActiveBackground) {
    this.activeBackground = { ...bg };
    this.saved.push({ kind: "background", value: this.activeBackground });
  }
}

// ---------------------------------------------------------------- Projection and output windows

/** Hands whole SYNC states (and the clear command) to the projection broker. */
export interface ProjectionPublisher {
  syncState(state: ProjectionSyncState): void;
  clear(): void;
}

export class MemoryPublisher implements ProjectionPublisher {
  readonly states: ProjectionSyncState[] = [];
  clears = 0;
  syncState(state: ProjectionSyncState) {
    this.states.push(structuredClone(state));
  }
  clear() {
    this.clears++;
  }
  get last(): ProjectionSyncState | undefined {
    return this.states[this.states.length - 1];
  }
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

export class MemoryOutputs implements OutputWindows {
  readonly calls: string[] = [];
  /** Output types whose opening fails, with the error text. */
  failOpen: Partial<Record<OutputType, string>> = {};
  async open(monitorId: string | null, type: OutputType) {
    this.calls.push(`open ${type} ${monitorId ?? "-"}`);
    const fail = this.failOpen[type];
    if (fail) throw new Error(fail);
  }
  async close(type: OutputType) {
    this.calls.push(`close ${type}`);
  }
  async control(command: string, type: OutputType) {
    this.calls.push(`control ${command} ${type}`);
  }
  hideBrowser() {
    this.calls.push("hide-browser");
  }
  toggleOperatorMenu(target = "all") {
    this.calls.push(`operator-menu ${target}`);
  }
}

/** What the page's bridge rows use of the command bridge. */
export type CommandBridge = Pick<
  IpcRenderer,
  "window_open_projection" | "window_close_projection" | "window_control_projection" | "browser_hide" | "emit"
>;

/** The output windows through the command bridge: one row per operation. */
export function bridgeOutputWindows(ipc: CommandBridge): OutputWindows {
  return {
    async open(monitorId, outputType) {
      await ipc.window_open_projection({ monitorId, outputType });
    },
    async close(outputType) {
      await ipc.window_close_projection({ outputType });
    },
    async control(command, outputType) {
      await ipc.window_control_projection({ command, outputType });
    },
    hideBrowser() {
      ipc.browser_hide().catch(() => {});
    },
    toggleOperatorMenu(target = "all") {
      requestOperatorControls(target as ControlsTarget, { bridge: ipc });
    },
  };
}

// ---------------------------------------------------------------- Page services

export interface LiveNotifier {
  message(title: string, description?: string): void;
  success(title: string, description?: string): void;
  error(title: string, description?: string): void;
}

export class MemoryNotifier implements LiveNotifier {
  readonly toasts: { kind: string; title: string; description?: string }[] = [];
  message(title: string, description?: string) {
    this.toasts.push({ kind: "message", title, description });
  }
  success(title: string, description?: string) {
    this.toasts.push({ kind: "success", title, description });
  }
  error(title: string, description?: string) {
    this.toasts.push({ kind: "error", title, description });
  }
}

export interface LiveLogger {
  info(message: string, data?: unknown): void;
  warn(message: string, data?: unknown): void;
  error(message: string, data?: unknown): void;
}

export class MemoryLogger implements LiveLogger {
  readonly lines: { level: string; message: string; data?: unknown }[] = [];
  info(message: string, data?: unknown) {
    this.lines.push({ level: "info", message, data });
  }
  warn(message: string, data?: unknown) {
    this.lines.push({ level: "warn", message, data });
  }
  error(message: string, data?: unknown) {
    this.lines.push({ level: "error", message, data });
  }
  has(pattern: string | RegExp): boolean {
    return this.lines.some((l) => (typeof pattern === "string" ? l.message.includes(pattern) : pattern.test(l.message)));
  }
}

/** The slice of local storage the model uses. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export class MemoryStorage implements KeyValueStorage {
  readonly map = new Map<string, string>();
  failWrites = false;
  getItem(key: string) {
    return this.map.has(key) ? this.map.get(key)! : null;
  }
  setItem(key: string, value: string) {
    if (this.failWrites) throw new Error("quota exceeded");
    this.map.set(key, String(value));
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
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

export interface MemoryServices extends LiveServices {
  bible: MemoryBible;
  songs: MemorySongs;
  notes: MemoryNotes;
  presentations: MemoryPresentations;
  bookmarks: MemoryBookmarks;
  media: MemoryMedia;
  settings: MemorySettings;
  publisher: MemoryPublisher;
  outputs: MemoryOutputs;
  notifier: MemoryNotifier;
  logger: MemoryLogger;
  storage: MemoryStorage;
}

export function createMemoryServices(seed: Partial<MemoryServices> = {}): MemoryServices {
  return {
    bible: seed.bible ?? new MemoryBible(),
    songs: seed.songs ?? new MemorySongs(),
    notes: seed.notes ?? new MemoryNotes(),
    presentations: seed.presentations ?? new MemoryPresentations(),
    bookmarks: seed.bookmarks ?? new MemoryBookmarks(),
    media: seed.media ?? new MemoryMedia(),
    settings: seed.settings ?? new MemorySettings(),
    publisher: seed.publisher ?? new MemoryPublisher(),
    outputs: seed.outputs ?? new MemoryOutputs(),
    notifier: seed.notifier ?? new MemoryNotifier(),
    logger: seed.logger ?? new MemoryLogger(),
    storage: seed.storage ?? new MemoryStorage(),
  };
}
