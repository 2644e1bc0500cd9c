// The page's songs: the `songs` store of the browser-side database, a copy in local storage (while
// the library is small enough for it, see COPY_LIMIT_CHARS), and one text file per song in the
// library's Songs folder, which is read back by the sync.
import { ipc, type IpcRenderer } from "../bridge";
import { PageLogger } from "../core/PageLogger";
import { slices } from "../core/slices";
import { getKivoDB, type KivoDB } from "../content/db";
import { Notices, relayToWindow } from "../content/notices";
import { cleanName, libraryFileName, nameProblem, storedName, titleSlug, withoutByteOrderMark } from "./libraryText";
import type { Song } from "../content/records";
import { fittingOne, keepFitting } from "../content/storedShapes";
export type { Song };

export const SONG_CATEGORIES = ["worship", "hymn", "contemporary", "gospel"] as const;
export type SongCategory = (typeof SONG_CATEGORIES)[number];

/** A change of the song library: a song stored (new or changed) or deleted. */
export type SongNotice = { kind: "updated"; id: string; song: Song } | { kind: "deleted"; id: string };

/** The window events a song change is known by elsewhere in the page. */
export function songWindowEvents(n: SongNotice) {
  const own = n.kind === "updated" ? { name: "kivo:song-updated", detail: { song: n.song, songId: n.id } } : { name: "kivo:song-deleted", detail: { songId: n.id } };
  return [own, { name: "kivo:songs-changed" }];
}

const STORE = "songs";
export const LS_KEY = "kivo_songs_backup";
/**
 * The longest local-storage copy written, in characters of its JSON text (a few thousand songs).
 * Local storage is read and written whole on the page's thread and shares a quota of a few
 * megabytes with every other key of the page: a library past this keeps no copy there, and the
 * Songs folder, which every save writes, is what an emptied store is filled from (by the sync).
 */
export const COPY_LIMIT_CHARS = 512 * 1024;

export interface SongLogger {
  info(message: string, data?: unknown): void;
  warn(message: string, data?: unknown): void;
  error(message: string, data?: unknown): void;
}

export interface SongServiceDeps {
  db?: () => Promise<KivoDB>;
  bridge?: () => IpcRenderer | undefined;
  storage?: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  logger?: SongLogger;
  now?: () => number;
}

/** The slides of a record, whichever form it has. */
export function songSlides(song: Pick<Song, "lyrics">): string[] {
  const l = song.lyrics as unknown;
  if (Array.isArray(l)) return l.map((s) => String(s ?? ""));
  return typeof l === "string" && l.trim() ? [l] : [];
}

/** The song text format: head lines, one blank line, slides two blank lines apart, LF only. */
export function formatSongForFile(song: Song): string {
  let out = `TITLE: ${song.title ?? ""}\n`;
  if (song.artist) out += `ARTIST: ${song.artist}\n`;
  out += `CATEGORY: ${song.category || "worship"}\n\n`;
  return out + songSlides(song).join("\n\n\n");
}

const keyOf = (s: string) => (s ?? "").replace(/[^A-Za-z0-9]/g, "").toLowerCase();

/** The id given to a song whose file name carries none: from its title and artist. */
export function derivedSongId(title: string, artist: string): string {
  return `s_${keyOf(title)}_${keyOf(artist) || "va"}`;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const DERIVED = /^s_[a-z0-9]*_[a-z0-9]+$/;

/**
 * The id a file name carries. The service names files id + "_" + title slug + ".txt", so the id is
 * what stands before "_" + the slug of the title read from the file, when it has the form of an id
 * this program makes (a UUID or a derived id) or is the id of a song already known. A UUID followed
 * by "_" is taken even when the title was changed by hand.
 */
function idFromFileName(fileName: string, title: string, knownIds?: ReadonlySet<string>): string | null {
  const base = fileName.replace(/\.txt$/i, "");
  const uuid = base.slice(0, 36);
  if (UUID.test(uuid) && base.charAt(36) === "_") return uuid;
  const tail = `_${titleSlug(title)}`;
  if (!base.endsWith(tail) || base.length === tail.length) return null;
  const prefix = base.slice(0, base.length - tail.length);
  return DERIVED.test(prefix) || knownIds?.has(prefix) ? prefix : null;
}

const HEAD = /^(TITLE|ARTIST|CATEGORY)\s*:(.*)$/i;

/** Reads a song file; head keys in any letter case, any order, the last one of a kind wins. */
export function parseSongFile(text: string, fileName: string, knownIds?: ReadonlySet<string>, now: () => number = Date.now): Song {
  const lines = withoutByteOrderMark(text ?? "").replace(/\r\n/g, "\n").split("\n");
  let title = fileName.replace(".txt", "").replace(/_/g, " ");
  let artist = "";
  let category: string = "worship";
  let body = 0;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i].trim();
    if (line === "") {
      body = i + 1;
      continue;
    }
    const m = HEAD.exec(line);
    if (!m) break;
    const key = m[1].toUpperCase();
    const value = m[2].trim();
    if (key === "TITLE") title = value;
    else if (key === "ARTIST") artist = value;
    else if ((SONG_CATEGORIES as readonly string[]).includes(value.toLowerCase())) category = value.toLowerCase();
    body = i + 1;
  }
  const lyrics = lines
    .slice(body)
    .join("\n")
    .trim()
    .split(/\n{3,}/)
    .map((s) => s.trim())
    .filter((s) => s.length > 0);
  // Names from a file are taken in stored form, without what a typed name may not hold; the id a
  // file name carries is found by the title as written too (a file of an earlier version).
  const name = cleanName(title);
  const by = cleanName(artist);
  const id = idFromFileName(fileName, name, knownIds) ?? idFromFileName(fileName, title, knownIds) ?? derivedSongId(name, by);
  return { id, title: name, artist: by, category, lyrics, timestamp: now() };
}

/**
 * The upload template: the head keys and the slide breaks the reader takes (two blank lines
 * between stanzas).
 */
export const SONG_TEMPLATE = [
  "Title: Song Title Here",
  "Artist: Composer Name",
  "",
  "Verse 1",
  "Write your first verse here.",
  "Keep lines short for better projection.",
  "Leave two blank lines between stanzas.",
  "",
  "",
  "Chorus",
  "This is the chorus text.",
  "It becomes a separate slide automatically",
  "because two blank lines stand above it.",
  "",
  "",
  "Verse 2",
  "Write your second verse here.",
  "God bless your ministry!",
].join("\n");

const sameText = (a: unknown, b: unknown) => String(a ?? "") === String(b ?? "");

/** Song files read by one call; the first call of a sync asks for fewer, so its songs show sooner. */
const READ_BATCH = 500;
const FIRST_READ_BATCH = 100;
/** Calls of one sync the core works on at a time. */
const READS_IN_FLIGHT = 3;
/** The least time between two progress reports of one sync. */
const PROGRESS_EVERY_MS = 250;
/** The longest run of a sync's work over its songs before the page's thread gets a turn. */
const SYNC_SLICE_MS = 30;
/** What the last sync saw of each song file: its stamp, the song it gave and that song's signature. */
const FILES_KEY = "kivo_song_files";
type FileIndex = Record<string, { stamp: string; id: string; sig: string }>;
type FileText = { text?: string | null; error?: string | null };

/** The texts of one batch of song files: by name, the text (null: gone) or why it could not be read. */
async function readSongBatch(bridge: IpcRenderer, names: string[]): Promise<Map<string, FileText>> {
  const texts = new Map<string, FileText>();
  if (names.length === 0) return texts;
  const got = await bridge.song_read_files({ names });
  for (const r of Array.isArray(got) ? got : []) if (r && typeof r.name === "string") texts.set(r.name, r);
  return texts;
}

/** The texts of song files, read in batches. */
async function readSongFiles(bridge: IpcRenderer, names: readonly string[]): Promise<Map<string, FileText>> {
  const texts = new Map<string, FileText>();
  for (let i = 0; i < names.length; i += READ_BATCH)
    for (const [name, r] of await readSongBatch(bridge, names.slice(i, i + READ_BATCH))) texts.set(name, r);
  return texts;
}

/** The files of a sync in folder order, cut into runs where the files that must be read fill a batch. */
function readChunks(needsRead: readonly boolean[]): { from: number; to: number }[] {
  const chunks: { from: number; to: number }[] = [];
  let from = 0;
  let reads = 0;
  for (let i = 0; i < needsRead.length; i++) {
    if (!needsRead[i]) continue;
    if (reads === (chunks.length === 0 ? FIRST_READ_BATCH : READ_BATCH)) {
      chunks.push({ from, to: i });
      from = i;
      reads = 0;
    }
    reads++;
  }
  if (from < needsRead.length) chunks.push({ from, to: needsRead.length });
  return chunks;
}

/** A short digest of what a song file carries (title, artist, category, slides). */
export function songSignature(song: Song): string {
  const text = JSON.stringify([String(song.title ?? ""), String(song.artist ?? ""), song.category || "worship", songSlides(song)]);
  let h1 = 0x811c9dc5;
  let h2 = 0x1b873593;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 0x01000193);
    h2 = Math.imul(h2 ^ c, 0x5bd1e995);
  }
  return `${text.length.toString(36)}.${(h1 >>> 0).toString(36)}.${(h2 >>> 0).toString(36)}`;
}

/**
 * Whether `a` and `b` read back alike once written as JSON (keys holding undefined dropped,
 * undefined in a list read as null). Values JSON does not carry as they are answer false.
 */
function sameAsJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameAsJson(a[i] === undefined ? null : a[i], b[i])) return false;
    return true;
  }
  if (Object.prototype.toString.call(a) !== "[object Object]") return false;
  if (!b || typeof b !== "object" || Array.isArray(b)) return false;
  const one = a as Record<string, unknown>;
  const other = b as Record<string, unknown>;
  let count = 0;
  for (const k in one) {
    if (!Object.prototype.hasOwnProperty.call(one, k) || one[k] === undefined) continue;
    if (!sameAsJson(one[k], other[k])) return false;
    count++;
  }
  for (const k in other) if (Object.prototype.hasOwnProperty.call(other, k) && other[k] !== undefined) count--;
  return count === 0;
}

/** Whether two lists hold the same songs, one per id, in any order. */
function sameSongSet(a: readonly Song[], b: readonly Song[]): boolean {
  if (a.length !== b.length) return false;
  const byId = new Map(a.map((s) => [s.id, s] as const));
  if (byId.size !== a.length) return false;
  return b.every((s) => sameAsJson(s, byId.get(s.id)));
}

/** The song to keep for one read from its file: the stored record when nothing differs, else the two merged. */
function mergeFromFile(song: Song, current: Song | undefined): Song {
  // A file whose stamp and song are what the last sync saw gives the stored song itself.
  if (song === current) return current;
  if (
    current &&
    sameText(current.title, song.title) &&
    sameText(current.artist, song.artist) &&
    sameText(current.category || "worship", song.category) &&
    JSON.stringify(songSlides(current)) === JSON.stringify(songSlides(song))
  ) {
    return current;
  }
  return current ? { ...current, ...song } : song;
}

/** The songs as one JSON array, or null as soon as its text would pass `limit` characters. */
function copyText(songs: readonly Song[], limit: number): string | null {
  const parts: string[] = [];
  let size = 2;
  for (const s of songs) {
    const text = JSON.stringify(s);
    size += text.length + (parts.length > 0 ? 1 : 0);
    if (size > limit) return null;
    parts.push(text);
  }
  return `[${parts.join(",")}]`;
}

export class SongService {
  private readonly songsCache = new Map<string, Song>();
  private cacheLoaded = false;
  private loadPromise: Promise<Song[]> | null = null;
  private readonly dbPromise: Promise<KivoDB>;
  private readonly bridge: () => IpcRenderer | undefined;
  private readonly storage: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  private readonly logger: SongLogger;
  private readonly now: () => number;
  private readonly notices = new Notices<SongNotice>("SongService");
  /** The songs the local-storage copy was last read or written with by this page, if known. */
  private copied: readonly Song[] | null = null;
  /** This page found the library too large for the copy and removed it. */
  private copyDropped = false;
  /** The index of the song files as this page last read or wrote it. */
  private indexText: string | null = null;

  constructor(deps: SongServiceDeps = {}) {
    this.bridge = deps.bridge ?? ipc;
    this.storage = deps.storage === undefined ? (typeof localStorage === "undefined" ? null : localStorage) : deps.storage;
    this.logger = deps.logger ?? PageLogger;
    this.now = deps.now ?? Date.now;
    this.dbPromise = (deps.db ?? getKivoDB)();
    // A rejected open is reported by the calls that need it.
    this.dbPromise.catch(() => undefined);
    // A copy past the limit (written before there was one) is read only to fill an empty store.
    const copy = this.loadFromLocalStorage(COPY_LIMIT_CHARS);
    this.copied = copy;
    for (const s of copy) this.songsCache.set(s.id, s);
    this.getAllSongs().catch((e) => this.logger.warn("[SongService] Initial load failed:", String(e)));
  }

  /** Hears every stored or deleted song once; answers the unsubscribe. */
  subscribe(listener: (notice: SongNotice) => void): () => void {
    return this.notices.subscribe(listener);
  }

  getSongSync(id: string): Song | undefined {
    return this.songsCache.get(id);
  }

  getAllSongsSync(): Song[] {
    return [...this.songsCache.values()];
  }

  getAllSongs(): Promise<Song[]> {
    if (this.cacheLoaded) return Promise.resolve(this.getAllSongsSync());
    if (this.loadPromise) return this.loadPromise;
    const load = (async () => {
      const db = await this.dbPromise;
      let result = this.fitting(await db.getAll(STORE));
      // The copy is read again only to fill an empty store, and written only when it does not
      // already hold the stored songs.
      const copy = result.length === 0 ? this.loadFromLocalStorage() : [];
      if (copy.length > 0) {
        this.logger.info(`[SongService] Restoring ${copy.length} songs from localStorage backup`);
        const tx = db.transaction(STORE, "readwrite");
        for (const s of copy) void tx.store.put(s);
        await tx.done;
        result = copy;
        this.copied = copy;
      } else if (result.length > 0) {
        this.refreshLocalCopy(result);
      }
      this.songsCache.clear();
      for (const s of result) this.songsCache.set(s.id, s);
      this.cacheLoaded = true;
      return result;
    })();
    this.loadPromise = load;
    const forget = () => {
      if (this.loadPromise === load) this.loadPromise = null;
    };
    load.then(forget, forget);
    return load;
  }

  async getSongById(id: string): Promise<Song | undefined> {
    const cached = this.songsCache.get(id);
    if (cached) return cached;
    if (!this.cacheLoaded) {
      await this.getAllSongs();
      return this.songsCache.get(id);
    }
    const stored = fittingOne("song", await (await this.dbPromise).get<Song>(STORE, id), "SongService", (m) => this.logger.warn(m));
    if (stored) this.songsCache.set(stored.id, stored);
    return stored;
  }

  /**
   * Stores the song, refreshes the copy, writes its file (removing the file of its old title). A
   * title or artist holding a control character, a text-direction override or a byte-order mark is
   * refused; both are stored composed (NFC), so that a look-alike typed another way is the same name.
   */
  async saveSong(input: Song): Promise<void> {
    const problem = nameProblem(input.title, "title") ?? nameProblem(input.artist, "artist");
    if (problem) throw new Error(problem);
    const song: Song = { ...input, title: storedName(input.title), ...(input.artist !== undefined ? { artist: storedName(input.artist) } : {}) };
    // A load still running would refill the cache from the store as it was before this save.
    await this.loadPromise?.catch(() => undefined);
    const db = await this.dbPromise;
    const previous = this.songsCache.get(song.id) ?? (await db.get<Song>(STORE, song.id));
    this.songsCache.set(song.id, song);
    await db.put(STORE, song);
    this.saveToLocalStorage(this.getAllSongsSync());
    const bridge = this.bridge();
    if (bridge) {
      const filename = libraryFileName(song);
      await bridge.song_save_file({ payload: { content: formatSongForFile(song), filename } });
      if (previous && libraryFileName(previous) !== filename) {
        // A renamed song leaves no file under its old name, which a sync would read back.
        await bridge.song_delete_file({ filename: libraryFileName(previous) }).catch((e) =>
          this.logger.warn("[SongService] Failed to remove the file of the old title:", String(e)),
        );
      }
    }
    this.notices.announce({ kind: "updated", id: song.id, song });
  }

  async deleteSong(id: string): Promise<void> {
    await this.loadPromise?.catch(() => undefined);
    const song = this.songsCache.get(id) ?? (await this.getSongById(id));
    this.songsCache.delete(id);
    await (await this.dbPromise).delete(STORE, id);
    this.saveToLocalStorage(this.getAllSongsSync());
    const bridge = this.bridge();
    if (song && bridge) {
      const own = libraryFileName(song);
      await bridge.song_delete_file({ filename: own });
      // Other files that read back as this song (copies, older names) go too.
      try {
        const listed = await bridge.song_list_stamps();
        const names = (Array.isArray(listed) ? listed : []).map((f) => f?.name).filter((n): n is string => typeof n === "string" && n !== own);
        for (const [name, r] of await readSongFiles(bridge, names)) {
          if (r.text && parseSongFile(r.text, name, new Set([id])).id === id) await bridge.song_delete_file({ filename: name });
        }
      } catch {
        // The song is gone from the library; a stray copy is left for the next delete.
      }
    }
    this.notices.announce({ kind: "deleted", id });
  }

  /**
   * Reads the Songs folder into the library. A file is the master copy of its song; a stored song
   * without a file is kept (an empty or missing folder never empties the library) and its file is
   * written again. Only files whose stamp changed since the last sync are read, unless the stored
   * song no longer matches what its file held then. The files are read in batches, a few at a time,
   * and taken in folder order; `onProgress` hears the library as it stands while later batches are
   * still on their way (what it ends as is what `getAllSongsSync` answers once the sync is done).
   */
  async syncWithFilesystem(options: { onProgress?(songs: Song[]): void } = {}): Promise<void> {
    const bridge = this.bridge();
    if (!bridge) return;
    try {
      const listed = await bridge.song_list_stamps();
      if (!Array.isArray(listed)) return;
      const files = listed.filter(
        (f): f is { name: string; stamp: string } => !!f && typeof f.name === "string" && typeof f.stamp === "string",
      );
      const db = await this.dbPromise;
      const stored = new Map(this.fitting(await db.getAll(STORE)).map((s) => [s.id, s] as const));
      const known = new Set([...stored.keys(), ...this.songsCache.keys()]);
      const seen = this.loadFileIndex();
      // A library of thousands of songs is gone through in slices, the page answering between them.
      const slice = slices(SYNC_SLICE_MS);
      // The stored song of a file whose stamp and song are what the last sync saw; it is not read.
      const unchanged: (Song | undefined)[] = [];
      for (const f of files) {
        const was = seen[f.name];
        const song = was && f.stamp !== "" && was.stamp === f.stamp ? stored.get(was.id) : undefined;
        unchanged.push(song && songSignature(song) === was!.sig ? song : undefined);
        if (slice.due()) await slice.next();
      }
      const chunks = readChunks(unchanged.map((u) => !u));
      const reads: Promise<Map<string, FileText>>[] = [];
      const read = (k: number) =>
        (reads[k] ??= readSongBatch(bridge, files.slice(chunks[k].from, chunks[k].to).filter((_, i) => !unchanged[chunks[k].from + i]).map((f) => f.name)));

      const index: FileIndex = {};
      const fromFiles = new Map<string, string>();
      const unreadable = new Set<string>();
      const writes = new Map<string, Song>();
      const stores: Promise<void>[] = [];
      let reported = performance.now();
      for (let k = 0; k < chunks.length; k++) {
        for (let next = k; next < Math.min(chunks.length, k + READS_IN_FLIGHT); next++) void read(next).catch(() => undefined);
        const texts = await read(k);
        const written = new Set<string>();
        for (let i = chunks[k].from; i < chunks[k].to; i++) {
          const name = files[i].name;
          let parsed = unchanged[i];
          if (!parsed) {
            const r = texts.get(name);
            if (r?.error !== undefined) {
              unreadable.add(name);
              this.logger.warn(`[SongService] Skipped the song file ${name}:`, r.error);
              continue;
            }
            const text = r?.text;
            if (!text || !text.trim()) continue;
            parsed = parseSongFile(text, name, known, this.now);
          }
          const current = stored.get(parsed.id);
          const earlier = fromFiles.get(parsed.id);
          // Two files of one song: the one under the song's own file name wins.
          if (earlier !== undefined && !(current && libraryFileName(current) === name)) continue;
          fromFiles.set(parsed.id, name);
          const base = writes.get(parsed.id) ?? current;
          const song = mergeFromFile(parsed, base);
          if (song !== base) {
            writes.set(song.id, song);
            written.add(song.id);
          }
          this.songsCache.set(song.id, song);
          // An unchanged file's song is the stored one, whose signature the last sync wrote.
          const sig = song === unchanged[i] ? seen[name].sig : songSignature(song);
          index[name] = { stamp: files[i].stamp, id: song.id, sig };
          if (slice.due()) await slice.next();
        }
        // Each batch is stored in a transaction of its own while the next ones are read; a later
        // transaction over the same song lands after an earlier one.
        if (written.size > 0) {
          const tx = db.transaction(STORE, "readwrite");
          for (const id of written) void tx.store.put(writes.get(id)!);
          // A failed batch fails the sync below (not as an unheard rejection when an earlier step failed).
          tx.done.catch(() => undefined);
          stores.push(tx.done);
        }
        const now = performance.now();
        if (options.onProgress && k < chunks.length - 1 && (k === 0 || now - reported >= PROGRESS_EVERY_MS)) {
          reported = now;
          options.onProgress(this.getAllSongsSync());
        }
      }
      await Promise.all(stores);
      const kept = [...stored.values()].filter((s) => !fromFiles.has(s.id));
      for (const s of kept) this.songsCache.set(s.id, s);
      // Songs removed meanwhile (in another window) leave the cache.
      for (const id of [...this.songsCache.keys()]) if (!stored.has(id) && !fromFiles.has(id)) this.songsCache.delete(id);
      if (kept.length > 0) {
        this.logger.info(
          files.length === 0
            ? `[SongService] The Songs folder is empty: kept all ${kept.length} songs of the library and wrote their files again`
            : `[SongService] Kept ${kept.length} songs that have no file in the Songs folder and wrote their files again`,
        );
        for (const s of kept) {
          // A file that could not be read is the user's: it is not written over.
          if (unreadable.has(libraryFileName(s))) continue;
          await bridge
            .song_save_file({ payload: { content: formatSongForFile(s), filename: libraryFileName(s) } })
            .catch((e) => this.logger.warn("[SongService] Failed to write a song file:", String(e)));
        }
      }
      this.saveFileIndex(index);
      this.refreshLocalCopy(this.getAllSongsSync());
      this.cacheLoaded = true;
    } catch (e) {
      this.logger.error("[SongService] Sync failed:", String(e));
    }
  }

  /** Stores a song read from its file when it differs from the stored one; answers what is kept. */
  async syncSongToDB(song: Song, stored?: Song, db?: KivoDB): Promise<Song> {
    const conn = db ?? (await this.dbPromise);
    const current = stored ?? (await conn.get<Song>(STORE, song.id));
    const merged = mergeFromFile(song, current);
    if (merged !== current) await conn.put(STORE, merged);
    return merged;
  }

  private loadFileIndex(): FileIndex {
    try {
      const text = this.storage?.getItem(FILES_KEY) ?? "{}";
      this.indexText = text;
      const v = JSON.parse(text);
      return v && typeof v === "object" && !Array.isArray(v) ? (v as FileIndex) : {};
    } catch {
      return {};
    }
  }

  /** Writes the index of the files unless it holds what it held when the sync read it. */
  private saveFileIndex(index: FileIndex): void {
    try {
      const text = JSON.stringify(index);
      if (text === this.indexText) return;
      this.storage?.setItem(FILES_KEY, text);
      this.indexText = text;
    } catch {
      // Without the index the next sync reads every file again.
    }
  }

  formatSongForFile(song: Song): string {
    return formatSongForFile(song);
  }

  parseSongFile(text: string, fileName: string): Song {
    return parseSongFile(text, fileName, new Set(this.songsCache.keys()), this.now);
  }

  /**
   * Writes the local-storage copy: the songs' JSON array when its text fits COPY_LIMIT_CHARS;
   * otherwise, or when the storage refuses it (its quota), the copy is removed, so that no older
   * copy brings back songs deleted since.
   */
  saveToLocalStorage(songs: Song[]): void {
    const text = copyText(songs, COPY_LIMIT_CHARS);
    if (text !== null) {
      try {
        this.storage?.setItem(LS_KEY, text);
        this.copied = songs.slice();
        this.copyDropped = false;
        return;
      } catch (e) {
        this.logger.warn("[SongService] The local-storage copy of the songs could not be written:", String(e));
      }
    } else if (!this.copyDropped) {
      this.logger.info(`[SongService] ${songs.length} songs are too many for the local-storage copy; the Songs folder keeps them`);
    }
    if (this.copyDropped) return;
    this.copyDropped = true;
    this.copied = null;
    try {
      this.storage?.removeItem(LS_KEY);
    } catch {
      // Nothing more to do: the copy is read only to fill an empty store.
    }
  }

  /** The songs of a stored list that fit their shape; the others are left out and logged. */
  private fitting(list: readonly unknown[]): Song[] {
    return keepFitting<Song>("song", list, "SongService", (m) => this.logger.warn(m));
  }

  /** The local-storage copy; one longer than `maxChars` is not read (an empty list). */
  loadFromLocalStorage(maxChars = Infinity): Song[] {
    try {
      const text = this.storage?.getItem(LS_KEY) ?? "[]";
      if (text.length > maxChars) return [];
      const list = JSON.parse(text);
      return Array.isArray(list) ? this.fitting(list) : [];
    } catch {
      return [];
    }
  }

  /** Writes `songs` to the local-storage copy unless it holds them already (in any order). */
  private refreshLocalCopy(songs: readonly Song[]): void {
    if (this.copied && sameSongSet(this.copied, songs)) return;
    this.saveToLocalStorage([...songs]);
  }
}

/** The page's one song service. */
export const songService = new SongService();
relayToWindow(songService, songWindowEvents);
