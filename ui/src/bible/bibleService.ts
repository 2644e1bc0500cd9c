// The page's one door to Bible data: native commands first, the browser-side store as fallback,
// and the verses of one version held in memory.
import { EVENTS } from "../bridge";
import { pageBridge, type BibleBridge, type BridgeProvider } from "./bridge";
import { getKivoDB, type KivoDB } from "../content/db";
import {
  CANONICAL_BOOKS,
  bookNameCandidates,
  canonicalPosition,
  normalizeBookName,
  parseReferenceQuery,
  referenceBookCandidates,
} from "./reference";
import { isComposite, type BibleVerse, type BibleVersion, type CompositeVerse } from "./types";
import { BUILT_IN_VERSIONS, FULL_NAMES, splitVersionFromQuery, type BuiltInVersion } from "./versions";
import { compositeReference, findVerseForNumber, lastVerseOf, parseVerseList } from "./verseFormat";
import { Notices, relayToWindow } from "../content/notices";
import { BibleUploadError, readUpload, type UploadFile } from "./bibleFile";

export type SearchMode = "reference" | "text";

/** Verses by book in canonical order (unknown books last), then chapter and verse. */
export function canonicalVerseOrder(a: BibleVerse, b: BibleVerse): number {
  return canonicalPosition(a.book) - canonicalPosition(b.book) || a.chapter - b.chapter || a.verse - b.verse;
}
export type SearchResult = BibleVerse | CompositeVerse;

export const MAX_RESULTS = 50;
export const SANITIZED_KEY = "kivo_kjv_acv_sanitized_v5";

/** How the installed versions changed: one installed, all installed, or one removed. */
export type InstalledAction = "installed" | "installed-all" | "uninstalled";

/** A change of the installed versions; `versions` is the fresh list, `id` absent for a bulk install. */
export interface BibleNotice {
  kind: "installed-changed";
  id?: string;
  action: InstalledAction;
  versions: BibleVersion[];
}

/** The window event the pages know an install or removal by. */
export function bibleWindowEvents(n: BibleNotice) {
  const { kind: _kind, ...detail } = n;
  return [{ name: "kivo:bible-installed-changed", detail }];
}

const TAG = "[BibleService]";
const FORCED_NAMES: Record<string, string> = {
  KJV: "King James Version (KJV)",
  NKJV: "New King James Version (NKJV)",
};

export interface VersionMetadata {
  books: string[];
  chapterCounts: Record<string, number>;
}

export interface BibleServiceOptions {
  bridge?: BridgeProvider;
  openDB?: () => Promise<KivoDB>;
  storage?: Pick<Storage, "getItem" | "setItem"> | null;
  now?: () => number;
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

const byVerse = (a: BibleVerse, b: BibleVerse) => a.verse - b.verse;

export class BibleService {
  verseCache = new Map<string, BibleVerse>();
  currentCachedVersion: string | null = null;
  preloadInFlight: { versionId: string; promise: Promise<void> } | null = null;
  preloadGeneration = 0;
  versionMetadataCache = new Map<string, VersionMetadata>();
  cachedVersions: BibleVersion[] | null = null;
  cachedDefaultVersion: BibleVersion | null = null;
  _bundledVersions: BuiltInVersion[] = [...BUILT_IN_VERSIONS];

  private chapterIndex = new Map<string, BibleVerse[]>();
  private metadataInFlight = new Map<string, Promise<VersionMetadata>>();
  private readonly bridgeProvider: BridgeProvider;
  private readonly openDB: () => Promise<KivoDB>;
  private readonly storage: Pick<Storage, "getItem" | "setItem"> | null;
  private readonly now: () => number;
  private bridgeListening = false;
  private readonly notices = new Notices<BibleNotice>("BibleService");

  constructor(options: BibleServiceOptions = {}) {
    this.bridgeProvider = options.bridge ?? pageBridge;
    this.openDB = options.openDB ?? getKivoDB;
    this.storage = options.storage !== undefined ? options.storage : typeof localStorage !== "undefined" ? localStorage : null;
    this.now = options.now ?? Date.now;
    this.listenToBridge();
  }

  /** Hears every install or removal of versions once; answers the unsubscribe. */
  subscribe(listener: (notice: BibleNotice) => void): () => void {
    return this.notices.subscribe(listener);
  }

  /** Told by whoever installed or removed versions: the version caches go, then the subscribers hear it. */
  installedChanged(change: Omit<BibleNotice, "kind">): void {
    this.clearVersionsCache();
    this.notices.announce({ kind: "installed-changed", ...change });
  }

  // ---- plumbing ----

  private bridge(): BibleBridge | null {
    const bridge = this.bridgeProvider();
    if (bridge && !this.bridgeListening) this.listenToBridge(bridge);
    return bridge;
  }

  private listenToBridge(bridge = this.bridgeProvider()): void {
    if (!bridge || this.bridgeListening || typeof bridge.on !== "function") return;
    this.bridgeListening = true;
    try {
      bridge.on(EVENTS.bible_import_complete, () => this.clearVersionsCache());
      bridge.on(EVENTS.bible_cloud_update, () => this.clearVersionsCache());
    } catch (e) {
      console.warn(TAG, "could not listen for Bible changes:", errorText(e));
    }
  }

  /** Calls a native command; undefined when there is no bridge, and a logged undefined when it fails. */
  private async native<T>(command: string, run: (bridge: BibleBridge) => Promise<unknown>): Promise<{ ok: true; value: T } | { ok: false }> {
    const bridge = this.bridge();
    if (!bridge) return { ok: false };
    try {
      return { ok: true, value: (await run(bridge)) as T };
    } catch (e) {
      console.warn(TAG, `${command} failed:`, errorText(e));
      return { ok: false };
    }
  }

  getDB(): Promise<KivoDB> {
    return this.openDB();
  }

  private holds(version: string): boolean {
    return this.currentCachedVersion !== null && this.currentCachedVersion === version;
  }

  // ---- simple accessors ----

  clearVersionsCache(): void {
    this.cachedVersions = null;
    this.cachedDefaultVersion = null;
  }

  getFullName(id: string): string {
    return FULL_NAMES[id] ?? id;
  }

  getBundledVersions(): Array<{ id: string; name: string }> {
    const list = this._bundledVersions.length > 0 ? this._bundledVersions : BUILT_IN_VERSIONS;
    return list.map(({ id, name }) => ({ id, name }));
  }

  normalizeBookName(name: string): string {
    return normalizeBookName(name);
  }

  // ---- versions ----

  async getVersions(): Promise<BibleVersion[]> {
    if (this.cachedVersions && this.cachedVersions.length > 0) return this.cachedVersions;
    const nativeReply = await this.native<BibleVersion[]>("bible_get_versions", (b) => b.bible_get_versions());
    const nativeList = nativeReply.ok && Array.isArray(nativeReply.value) ? nativeReply.value : [];
    const db = await this.getDB();
    const browserList = await db.getAll<BibleVersion>("bibleVersions");
    const merged = new Map<string, BibleVersion>();
    for (const v of browserList) merged.set(v.id, v);
    for (const v of nativeList) merged.set(v.id, v);
    const list = [...merged.values()].map((v) => (FORCED_NAMES[v.id] ? { ...v, name: FORCED_NAMES[v.id] } : v));
    this.cachedVersions = list;
    return list;
  }

  async getDefaultVersion(): Promise<BibleVersion | null> {
    if (this.cachedDefaultVersion) return this.cachedDefaultVersion;
    const versions = await this.getVersions();
    const found = versions.find((v) => v.isDefault) ?? versions[0] ?? null;
    if (found) this.cachedDefaultVersion = found;
    return found;
  }

  async setDefaultVersion(id: string): Promise<void> {
    this.clearVersionsCache();
    const reply = await this.native<null>("bible_set_default", (b) => b.bible_set_default({ id }));
    if (reply.ok) {
      await this.preloadVersion(id);
      return;
    }
    console.warn(TAG, `could not set ${id} as default in the library; keeping it in this window`);
    const versions = await this.getVersions();
    const db = await this.getDB();
    const tx = db.transaction("bibleVersions", "readwrite");
    for (const v of versions) void tx.store.put({ ...v, isDefault: v.id === id });
    await tx.done;
    // The list read above still carries the old default.
    this.clearVersionsCache();
    this.preloadVersion(id).catch((e) => console.warn(TAG, "preload failed:", errorText(e)));
  }

  /** The number of verses a version really holds. */
  async countVerses(id: string): Promise<number> {
    if (this.holds(id)) return this.verseCache.size;
    const reply = await this.native<BibleVerse[]>("bible_get_all_verses", (b) => b.bible_get_all_verses({ version: id }));
    if (reply.ok && Array.isArray(reply.value) && reply.value.length > 0) return reply.value.length;
    const db = await this.getDB();
    return db.countFromIndex("bibleVerses", "by_version", id);
  }

  /** Every verse of a version: from the library, else from this window's own storage. */
  async getAllVerses(id: string): Promise<BibleVerse[]> {
    if (this.holds(id)) return [...this.verseCache.values()];
    const reply = await this.native<BibleVerse[]>("bible_get_all_verses", (b) => b.bible_get_all_verses({ version: id }));
    if (reply.ok && Array.isArray(reply.value) && reply.value.length > 0) return reply.value;
    const db = await this.getDB();
    return db.getAllFromIndex<BibleVerse>("bibleVerses", "by_version", id);
  }

  async hasVersion(id: string): Promise<boolean> {
    const versions = await this.getVersions();
    if (!versions.some((v) => v.id === id)) return false;
    if (this.bridge()) return true;
    return (await this.countVerses(id)) > 0;
  }

  // ---- books and chapters ----

  private ensureMetadata(version: string): Promise<VersionMetadata> {
    const known = this.versionMetadataCache.get(version);
    if (known) return Promise.resolve(known);
    const running = this.metadataInFlight.get(version);
    if (running) return running;
    const load = this.loadMetadata(version).finally(() => this.metadataInFlight.delete(version));
    this.metadataInFlight.set(version, load);
    return load;
  }

  private async loadMetadata(version: string): Promise<VersionMetadata> {
    let books: string[] = [];
    const chapterCounts: Record<string, number> = {};
    const collect = (verses: Iterable<BibleVerse>) => {
      const set = new Set<string>();
      for (const v of verses) {
        const book = normalizeBookName(v.book);
        set.add(book);
        chapterCounts[book] = Math.max(chapterCounts[book] ?? 0, v.chapter);
      }
      return [...set];
    };
    if (this.holds(version)) {
      books = collect(this.verseCache.values());
    } else {
      const reply = await this.native<string[]>("bible_get_books", (b) => b.bible_get_books({ version }));
      if (reply.ok && Array.isArray(reply.value)) books = [...new Set(reply.value.map((b) => normalizeBookName(b)))];
    }
    if (books.length === 0) {
      try {
        const db = await this.getDB();
        books = collect(await db.getAllFromIndex<BibleVerse>("bibleVerses", "by_version", version));
      } catch (e) {
        console.warn(TAG, `could not read the books of ${version}:`, errorText(e));
      }
    }
    books.sort((a, b) => canonicalPosition(a) - canonicalPosition(b));
    const meta = { books, chapterCounts };
    // A version that has no books yet (still being installed) is asked again next time.
    if (books.length > 0) this.versionMetadataCache.set(version, meta);
    return meta;
  }

  async getBooks(version: string): Promise<string[]> {
    return [...(await this.ensureMetadata(version)).books];
  }

  async getChapters(version: string, book: string): Promise<number[]> {
    const name = normalizeBookName(book);
    const meta = await this.ensureMetadata(version);
    const range = (n: number) => Array.from({ length: n }, (_, i) => i + 1);
    const known = meta.chapterCounts[name];
    if (known && known > 0) return range(known);
    const candidates = bookNameCandidates(book);
    for (const candidate of candidates) {
      const reply = await this.native<number[]>("bible_get_chapters", (b) => b.bible_get_chapters({ version, book: candidate }));
      if (reply.ok && Array.isArray(reply.value) && reply.value.length > 0) {
        meta.chapterCounts[name] = reply.value[reply.value.length - 1];
        return reply.value;
      }
    }
    try {
      const db = await this.getDB();
      for (const candidate of candidates) {
        const verses = await db.getAllFromIndex<BibleVerse>("bibleVerses", "by_version_book", [version, candidate]);
        if (verses.length > 0) {
          const highest = Math.max(...verses.map((v) => v.chapter));
          meta.chapterCounts[name] = highest;
          return range(highest);
        }
      }
    } catch (e) {
      console.warn(TAG, `could not read the chapters of ${version} ${book}:`, errorText(e));
    }
    return [];
  }

  // ---- verses ----

  async getVerses(version: string, book: string, chapter: number): Promise<BibleVerse[]> {
    const candidates = bookNameCandidates(book);
    if (this.holds(version)) {
      // The cache holds the whole version: what it lacks, the version lacks.
      for (const candidate of candidates) {
        const found = this.chapterIndex.get(`${candidate.toLowerCase()}|${chapter}`);
        if (found && found.length > 0) return [...found].sort(byVerse);
      }
      return [];
    }
    for (const candidate of candidates) {
      const reply = await this.native<BibleVerse[]>("bible_get_verses", (b) => b.bible_get_verses({ version, book: candidate, chapter }));
      if (reply.ok && Array.isArray(reply.value) && reply.value.length > 0) return [...reply.value].sort(byVerse);
    }
    const db = await this.getDB();
    for (const candidate of candidates) {
      const found = await db.getAllFromIndex<BibleVerse>("bibleVerses", "by_version_book_chapter", [version, candidate, chapter]);
      if (found.length > 0) return found.sort(byVerse);
    }
    return [];
  }

  async getVerse(version: string, book: string, chapter: number, verse: number): Promise<BibleVerse | null> {
    const candidates = bookNameCandidates(book);
    if (this.holds(version)) {
      for (const candidate of candidates) {
        const hit =
          this.verseCache.get(`${version}:${candidate}:${chapter}:${verse}`) ??
          this.verseCache.get(`${version}_${candidate}_${chapter}_${verse}`);
        if (hit) return hit;
      }
      return verse > 0 ? (findVerseForNumber(await this.getVerses(version, book, chapter), verse) ?? null) : null;
    }
    for (const candidate of candidates) {
      const reply = await this.native<BibleVerse | null>("bible_get_verse_specific", (b) => b.bible_get_verse_specific({ version, book: candidate, chapter, verse }));
      if (reply.ok && reply.value) return reply.value;
    }
    const db = await this.getDB();
    for (const candidate of candidates) {
      const hit = await db.get<BibleVerse>("bibleVerses", `${version}:${candidate}:${chapter}:${verse}`);
      if (hit) return hit;
    }
    if (verse > 0) return findVerseForNumber(await this.getVerses(version, book, chapter), verse) ?? null;
    return null;
  }

  async getCompositeVerse(
    version: string,
    book: string,
    chapter: number,
    numbers: readonly number[],
  ): Promise<BibleVerse | CompositeVerse | null> {
    const distinct = [...new Set(numbers)].sort((a, b) => a - b);
    if (distinct.length === 0) return null;
    if (distinct.length === 1) return this.getVerse(version, book, chapter, distinct[0]);
    const verses = await this.getVerses(version, book, chapter);
    const found: BibleVerse[] = [];
    for (const n of distinct) {
      const v = findVerseForNumber(verses, n);
      if (v && !found.some((f) => f.id === v.id)) found.push(v);
    }
    if (found.length === 0) return null;
    // Only one of the asked verses exists (or one merged verse covers them all): that verse itself.
    if (found.length === 1) return found[0];
    return buildComposite(version, book, chapter, found);
  }

  async getVerseById(rawId: string): Promise<BibleVerse | CompositeVerse | null> {
    if (!rawId) return null;
    const id = rawId.startsWith("bible:") ? rawId.slice("bible:".length) : rawId;
    if (this.currentCachedVersion && id.startsWith(this.currentCachedVersion)) {
      const hit = this.verseCache.get(id);
      if (hit) return hit;
    }
    const reply = await this.native<BibleVerse | null>("bible_get_verse_by_id", (b) => b.bible_get_verse_by_id({ id }));
    if (reply.ok && reply.value) return reply.value;
    const db = await this.getDB();
    const stored = await db.get<BibleVerse>("bibleVerses", id);
    if (stored) return stored;

    if (id.startsWith("composite:")) {
      const parts = id.slice("composite:".length).split(":");
      if (parts.length === 4) {
        return this.getCompositeVerse(parts[0], parts[1], Number(parts[2]), parseVerseList(parts[3]));
      }
      return null;
    }
    const parts = id.split(":");
    if (parts.length === 4) {
      const [version, book, chapter, verse] = parts;
      if (/[-,\u2013\u2014]/.test(verse)) return this.getCompositeVerse(version, book, Number(chapter), parseVerseList(verse));
      return this.getVerse(version, book, Number(chapter), Number(verse));
    }
    if (parts.length === 3) {
      const [book, chapter, verse] = parts;
      return this.getVerse(this.currentCachedVersion ?? "KJV", book, Number(chapter), Number(verse));
    }
    return null;
  }

  /** The id of the verse after this one, continuing into the next chapter and book; null at the end. */
  async getNextVerse(id: string): Promise<string | null> {
    return this.neighbour(id, "bible_get_next_verse", 1);
  }

  /** The id of the verse before this one, continuing into the previous chapter and book; null at the start. */
  async getPreviousVerse(id: string): Promise<string | null> {
    return this.neighbour(id, "bible_get_previous_verse", -1);
  }

  // The core steps within a book; where it has no answer (a book's end, a composite or browser-side
  // id) or fails, the same rule is applied here, so both sources cross books alike.
  private async neighbour(id: string, command: "bible_get_next_verse" | "bible_get_previous_verse", step: 1 | -1): Promise<string | null> {
    const reply = await this.native<string | null>(command, (b) => b[command]({ id }));
    if (reply.ok && typeof reply.value === "string" && reply.value) return reply.value;
    const current = await this.getVerseById(id);
    if (!current) return null;
    const from = step > 0 ? lastVerseOf(current) : current.verse;
    const { version, chapter } = current;
    const book = normalizeBookName(current.book);

    const inChapter = await this.getVerses(version, book, chapter);
    const sameChapter = step > 0 ? inChapter.find((v) => v.verse > from) : [...inChapter].reverse().find((v) => v.verse < from);
    if (sameChapter) return sameChapter.id;

    const edgeOf = async (b: string, chapters: number[]) => {
      for (const c of step > 0 ? chapters : [...chapters].reverse()) {
        const verses = await this.getVerses(version, b, c);
        if (verses.length > 0) return (step > 0 ? verses[0] : verses[verses.length - 1]).id;
      }
      return null;
    };
    const chapters = await this.getChapters(version, book);
    const later = chapters.filter((c) => (step > 0 ? c > chapter : c < chapter));
    const inBook = await edgeOf(book, later);
    if (inBook) return inBook;

    const books = await this.getBooks(version);
    const at = books.indexOf(book);
    if (at < 0) return null;
    for (let i = at + step; i >= 0 && i < books.length; i += step) {
      const found = await edgeOf(books[i], await this.getChapters(version, books[i]));
      if (found) return found;
    }
    return null;
  }

  // ---- search ----

  async search(query: string, version?: string, mode: SearchMode = "reference"): Promise<SearchResult[]> {
    const base = version || (await this.getDefaultVersion())?.id || "NKJV";
    const target = splitVersionFromQuery(query, base);
    const v = target.targetVersion;
    if (target.isBareVersion) {
      const samples: BibleVerse[] = (await this.getVerses(v, "Genesis", 1)).slice(0, 3);
      const john = await this.getVerse(v, "John", 3, 16);
      if (john) samples.push(john);
      return samples;
    }
    const p = target.cleanQuery.toLowerCase().trim();
    if (!p) return [];
    if (mode === "reference") {
      const found = await this.searchReference(v, p);
      if (found.length > 0) return found;
    }
    return this.searchText(v, p, target.cleanQuery.trim());
  }

  private async searchReference(version: string, p: string): Promise<SearchResult[]> {
    for (const ref of parseReferenceQuery(p)) {
      const books = referenceBookCandidates(ref.book);
      if (books.length === 0) continue;
      const results: SearchResult[] = [];
      const seen = new Set<string>();
      const add = (item: SearchResult) => {
        if (results.length >= MAX_RESULTS || seen.has(item.id)) return;
        seen.add(item.id);
        results.push(item);
      };
      for (const book of books) {
        if (results.length >= MAX_RESULTS) break;
        if (ref.kind === "verses") {
          const item = await this.getCompositeVerse(version, book, ref.chapter, ref.verses);
          if (!item) continue;
          add(item);
          if (isComposite(item)) item.verses.forEach(add);
        } else if (ref.kind === "chapter") {
          if (ref.verse !== undefined) {
            const item = await this.getVerse(version, book, ref.chapter, ref.verse);
            if (item) add(item);
          } else {
            (await this.getVerses(version, book, ref.chapter)).slice(0, MAX_RESULTS).forEach(add);
          }
        } else {
          const share = Math.ceil(MAX_RESULTS / books.length);
          (await this.getVerses(version, book, 1)).slice(0, share).forEach(add);
        }
      }
      if (results.length > 0) return results;
    }
    return [];
  }

  private async searchText(version: string, p: string, cleanQuery: string): Promise<BibleVerse[]> {
    const matches = (v: BibleVerse) =>
      v.text.toLowerCase().includes(p) ||
      v.book.toLowerCase().includes(p) ||
      `${v.book} ${v.chapter}:${v.verse}`.toLowerCase().includes(p);
    // Results come in canonical order (Genesis first), whatever order the
    // verses were stored in; the cap takes the first 50 of that order.
    const firstInCanonicalOrder = (verses: Iterable<BibleVerse>) => [...verses].filter(matches).sort(canonicalVerseOrder).slice(0, MAX_RESULTS);
    if (this.holds(version)) return firstInCanonicalOrder(this.verseCache.values());
    const reply = await this.native<BibleVerse[]>("bible_search", (b) => b.bible_search({ query: cleanQuery, version }));
    if (reply.ok && Array.isArray(reply.value) && reply.value.length > 0) return [...reply.value].sort(canonicalVerseOrder);
    const db = await this.getDB();
    return firstInCanonicalOrder(await db.getAllFromIndex<BibleVerse>("bibleVerses", "by_version", version));
  }

  // ---- the verse cache ----

  preloadVersion(id: string): Promise<void> {
    if (this.holds(id)) return Promise.resolve();
    if (this.preloadInFlight && this.preloadInFlight.versionId === id) return this.preloadInFlight.promise;
    const generation = ++this.preloadGeneration;
    const promise = this.loadVersion(id, generation).finally(() => {
      if (this.preloadInFlight?.promise === promise) this.preloadInFlight = null;
    });
    this.preloadInFlight = { versionId: id, promise };
    return promise;
  }

  private async loadVersion(id: string, generation: number): Promise<void> {
    try {
      let verses: BibleVerse[];
      const bridge = this.bridge();
      if (bridge) {
        const reply = await bridge.bible_get_all_verses({ version: id });
        verses = Array.isArray(reply) ? (reply as BibleVerse[]) : [];
      } else {
        const db = await this.getDB();
        verses = await db.getAllFromIndex<BibleVerse>("bibleVerses", "by_version", id);
      }
      if (generation !== this.preloadGeneration) {
        console.info(TAG, `preload of ${id} superseded`);
        return;
      }
      this.fillCache(id, verses);
      console.info(TAG, `loaded ${verses.length} verses of ${id}`);
      await this.ensureMetadata(id);
    } catch (e) {
      console.warn(TAG, `preload of ${id} failed:`, errorText(e));
    }
  }

  private fillCache(id: string, verses: readonly BibleVerse[]): void {
    this.verseCache = new Map();
    this.chapterIndex = new Map();
    for (const v of verses) {
      this.verseCache.set(v.id, v);
      const key = `${v.book.toLowerCase()}|${v.chapter}`;
      const list = this.chapterIndex.get(key);
      if (list) list.push(v);
      else this.chapterIndex.set(key, [v]);
    }
    this.currentCachedVersion = id;
  }

  private clearVerseCache(): void {
    this.verseCache = new Map();
    this.chapterIndex = new Map();
    this.currentCachedVersion = null;
  }

  // ---- installing and removing ----

  async uploadBible(file: UploadFile, name: string): Promise<BibleVersion> {
    const { id, record, verses } = await readUpload(file, name, () => this.getVersions(), this.now);

    const bridge = this.bridge();
    if (bridge) {
      // The library is where an installed Bible lives: one it refused is not installed, and is
      // kept nowhere else either (a copy in this window's storage would be listed as if it were).
      try {
        await bridge.bible_import_verses({ ...record, verses });
      } catch (e) {
        const nativeError = errorText(e);
        console.warn(TAG, `import of ${id} into the library failed:`, nativeError);
        throw new BibleUploadError(`${name} could not be added to the library (${nativeError}). Nothing was installed.`, null);
      }
      this.clearVersionsCache();
      return record;
    }
    // Without the core this window's own storage is the library.
    const db = await this.getDB();
    await db.put("bibleVersions", record);
    const tx = db.transaction("bibleVerses", "readwrite");
    for (const v of verses) void tx.store.put(v);
    await tx.done;
    this.clearVersionsCache();
    return record;
  }

  /** Removes a version: from the library when it lives there, else from this window's own storage. */
  async removeBible(id: string): Promise<void> {
    const bridge = this.bridge();
    let nativeIds: string[] = [];
    if (bridge) {
      const reply = await this.native<BibleVersion[]>("bible_get_versions", (b) => b.bible_get_versions());
      if (!reply.ok) throw new Error(`Could not read the installed Bibles, so ${id} was not removed.`);
      nativeIds = Array.isArray(reply.value) ? reply.value.map((v) => v.id) : [];
    }
    if (nativeIds.some((n) => n.toLowerCase() === id.trim().toLowerCase())) {
      try {
        await bridge!.bible_uninstall_version({ id });
      } catch (e) {
        console.warn(TAG, `uninstall of ${id} failed:`, errorText(e));
        throw new Error(errorText(e));
      }
      if (this.holds(id)) this.clearVerseCache();
      this.clearVersionsCache();
      return;
    }
    // Lives only in this window's own storage.
    const db = await this.getDB();
    const tx = db.transaction(["bibleVerses", "bibleVersions"], "readwrite");
    await tx.deleteByIndex("bibleVerses", "by_version", id);
    void tx.objectStore("bibleVersions").delete(id);
    await tx.done;
    if (this.holds(id)) this.clearVerseCache();
    this.versionMetadataCache.delete(id);
    this.clearVersionsCache();
  }

  async loadBundledBibles(): Promise<void> {
    const db = await this.getDB();
    if (this.storage?.getItem(SANITIZED_KEY) !== "true") {
      try {
        const tx = db.transaction(["bibleVerses", "bibleVersions"], "readwrite");
        await tx.deleteByIndex("bibleVerses", "by_version", "KJV");
        await tx.deleteByIndex("bibleVerses", "by_version", "ACV");
        void tx.objectStore("bibleVersions").delete("ACV");
        await tx.done;
        this.clearVerseCache();
        this.versionMetadataCache.clear();
        this.clearVersionsCache();
        this.storage?.setItem(SANITIZED_KEY, "true");
      } catch (e) {
        console.warn(TAG, "browser-side Bible cleanup failed:", errorText(e));
      }
    }
    this._bundledVersions = [...BUILT_IN_VERSIONS];
    const def = await this.getDefaultVersion().catch(() => null);
    if (def) this.preloadVersion(def.id).catch((e) => console.warn(TAG, "preload failed:", errorText(e)));
  }
}

function buildComposite(version: string, book: string, chapter: number, found: BibleVerse[]): CompositeVerse {
  const verses = [...found].sort(byVerse);
  const numbers = verses.map((v) => v.verse);
  const last = verses[verses.length - 1];
  return {
    id: `composite:${version}:${book}:${chapter}:${numbers.join(",")}`,
    version,
    book,
    chapter,
    verse: numbers[0],
    text: verses.map((v) => v.text).join(" "),
    translation: version,
    verseEnd: last.verseEnd ?? last.verse,
    verses,
    reference: compositeReference(book, chapter, numbers, version),
  };
}

/** The page's one Bible service. */
export const bibleService = new BibleService();
relayToWindow(bibleService, bibleWindowEvents);

export { CANONICAL_BOOKS };
