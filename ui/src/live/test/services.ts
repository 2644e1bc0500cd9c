// In-memory stand-ins for the live model's services (live/services.ts), for tests: each keeps
// what it was given and records what it was asked.
import type { BibleVerse } from "../../bible/types";
import type {
  ActiveBackground,
  Bookmark,
  BookmarkStore,
  KeyValueStorage,
  LiveBibleService,
  LiveLogger,
  LiveNotifier,
  LiveServices,
  LiveSettingsService,
  MediaItem,
  MediaStore,
  Note,
  NoteStore,
  OutputWindows,
  Presentation,
  PresentationSlide,
  PresentationStore,
  ProjectionPublisher,
  Song,
  SongStore,
} from "../services";
import type { AppSettings, OutputType, ProjectionSyncState, ProjectorStyle } from "../types";
import { splitNoteSlidesPlain } from "../../content/noteSlides";

// The test host's local-file addresses ("asset://localhost/" and the percent-encoded path), and
// the double's own simple rules for them.
const ASSET_PREFIX = "asset://localhost/";

function normalizeMediaUrlRule(url: string): string {
  if (!url) return "";
  if (url.startsWith("indexeddb://") || url.startsWith("data:")) return url;
  if (url.startsWith(ASSET_PREFIX)) return "file://" + decodeURIComponent(url.slice(ASSET_PREFIX.length));
  return url;
}

function toLocalFileUrlRule(url: string, convert: (path: string) => string): string {
  if (!url) return "";
  if (/^(https?:|blob:|data:|asset:)/i.test(url) || url.startsWith(ASSET_PREFIX)) return url;
  const path = url.startsWith("file://") ? decodeURIComponent(url.slice("file://".length)) : url;
  return convert(path);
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

export class MemoryPresentations implements PresentationStore {
  /** How many times an import was said to be near. */
  prepared = 0;
  constructor(readonly presentations: (Presentation & { slides: PresentationSlide[] })[] = []) {}
  prepareImport() {
    this.prepared++;
  }
  async getPresentationById(id: string) {
    const p = this.presentations.find((x) => x.id === id);
    return p ? { id: p.id, name: p.name, slideCount: p.slideCount } : null;
  }
  async getSlide(presentationId: string, slideIndex: number) {
    return this.presentations.find((x) => x.id === presentationId)?.slides.find((s) => s.slideIndex === slideIndex) ?? null;
  }
}

export class MemoryBookmarks implements BookmarkStore {
  constructor(readonly bookmarks: Bookmark[] = []) {}
  async getAllBookmarks() {
    return [...this.bookmarks];
  }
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
