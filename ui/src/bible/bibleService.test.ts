import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BibleService, SANITIZED_KEY } from "./bibleService";
import { BibleUploadError, MAX_BIBLE_FILE_BYTES, importTextBytes, readBibleJson } from "./bibleFile";
import { coreCommands } from "../bridge/contract";
import type { BibleBridge } from "./bridge";
import { openKivoDB, type KivoDB } from "../content/db";
import { canonicalPosition } from "./reference";
import type { BibleVerse, BibleVersion, CompositeVerse } from "./types";

// A small Bible: enough books to cross book boundaries and to tell candidates apart.
const SMALL: Record<string, Record<string, Record<string, unknown>>> = {
  Genesis: { "1": { "1": "In the beginning", "2": "And the earth was without form", "3": "Let there be light" } },
  Psalm: { "23": { "1": "The LORD is my shepherd", "2": "green pastures", "3": "restoreth my soul" } },
  "Song of Songs": { "2": { "1": "I am the rose of Sharon" } },
  John: {
    "3": { "15": "should not perish", "16": "For God so loved the world", "17": "not to condemn", "18": "He that believeth" },
    "21": { "25": "the world itself could not contain the books" },
  },
  "I John": { "4": { "7": "Beloved, let us love one another", "8": "God is love" } },
  Jude: { "1": { "1": "Jude, the servant", "2": "Mercy unto you" } },
};

function file(name: string, data: unknown): { name: string; text(): Promise<string> } {
  return { name, text: async () => (typeof data === "string" ? data : JSON.stringify(data)) };
}

function nativeVerses(version: string): BibleVerse[] {
  return readBibleJson({ books: SMALL }, version).map((v) => ({
    ...v,
    id: `${version}_${v.book}_${v.chapter}_${v.verse}`,
  }));
}

/** A stand-in for the core's Bible commands over an in-memory table, with the same replies. */
class NativeStandIn {
  versions: BibleVersion[] = [];
  verses: BibleVerse[] = [];
  calls: string[] = [];
  failing = new Set<string>();
  listeners = new Map<string, Array<(...a: unknown[]) => void>>();
  gate: Promise<void> | null = null;

  addVersion(id: string, isDefault = false) {
    this.versions.push({ id, name: `${id} native`, filename: `${id}.json`, isDefault, timestamp: 1, bookCount: 6 });
    this.verses.push(...nativeVerses(id));
  }

  on(channel: string, listener: (...a: unknown[]) => void) {
    const list = this.listeners.get(channel) ?? [];
    list.push(listener);
    this.listeners.set(channel, list);
    return () => undefined;
  }

  emit(channel: string, ...args: unknown[]) {
    for (const l of this.listeners.get(channel) ?? []) l(...args);
  }

  /** The bridge the service gets: the generated command functions over this table. */
  bridge(): BibleBridge {
    return { ...coreCommands((command, args) => this.invoke(command, args) as Promise<never>), on: (e, l) => this.on(e, l) };
  }

  async invoke(command: string, a: Record<string, any>): Promise<unknown> {
    this.calls.push(command);
    if (this.gate) await this.gate;
    if (this.failing.has(command)) throw `${command} failed: database is locked`;
    const of = (version: string) => this.verses.filter((v) => v.version === version);
    const byOrder = (x: BibleVerse, y: BibleVerse) => x.chapter - y.chapter || x.verse - y.verse;
    switch (command) {
      case "bible_get_versions":
        return this.versions.map((v) => ({ ...v }));
      case "bible_set_default":
        this.versions.forEach((v) => (v.isDefault = v.id === a.id));
        return null;
      case "bible_get_books":
        return [...new Set(of(a.version).map((v) => v.book))];
      case "bible_get_chapters":
        return [...new Set(of(a.version).filter((v) => v.book === a.book).map((v) => v.chapter))].sort((x, y) => x - y);
      case "bible_get_verses":
        return of(a.version).filter((v) => v.book === a.book && v.chapter === a.chapter).sort(byOrder);
      case "bible_get_verse_specific":
        return of(a.version).find((v) => v.book === a.book && v.chapter === a.chapter && v.verse === a.verse) ?? null;
      case "bible_get_verse_by_id":
        return this.verses.find((v) => v.id === a.id) ?? null;
      case "bible_get_all_verses":
        return of(a.version);
      case "bible_get_next_verse":
      case "bible_get_previous_verse": {
        const cur = this.verses.find((v) => v.id === a.id);
        if (!cur) return null;
        const book = of(cur.version).filter((v) => v.book === cur.book).sort(byOrder);
        const i = book.indexOf(cur) + (command === "bible_get_next_verse" ? 1 : -1);
        return book[i]?.id ?? null;
      }
      case "bible_search":
        return of(a.version).filter((v) => v.text.toLowerCase().includes(String(a.query).toLowerCase())).slice(0, 50);
      case "bible_import_verses":
        this.versions.push({ id: a.id, name: a.name, filename: a.filename, isDefault: false, timestamp: a.timestamp, bookCount: a.bookCount });
        this.verses.push(...a.verses);
        return null;
      case "bible_uninstall_version":
        if (["kjv", "nkjv"].includes(String(a.id).toLowerCase())) throw "Core system Bibles cannot be uninstalled.";
        this.versions = this.versions.filter((v) => v.id !== a.id);
        this.verses = this.verses.filter((v) => v.version !== a.id);
        return null;
      default:
        throw `Command ${command} not found`;
    }
  }
}

class MemoryStorage {
  data = new Map<string, string>();
  getItem(k: string) {
    return this.data.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.data.set(k, v);
  }
}

let db: Promise<KivoDB>;

beforeEach(() => {
  db = openKivoDB(new IDBFactory());
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(async () => {
  (await db).close();
  vi.restoreAllMocks();
});

function browserOnly(): BibleService {
  return new BibleService({ bridge: () => null, openDB: () => db, storage: new MemoryStorage(), now: () => 1000 });
}

function withNative(native: NativeStandIn): BibleService {
  return new BibleService({ bridge: () => native.bridge(), openDB: () => db, storage: new MemoryStorage(), now: () => 1000 });
}

const refs = (items: Array<BibleVerse | CompositeVerse>) =>
  items.map((v) => ("reference" in v ? `[${v.reference}]` : `${v.book} ${v.chapter}:${v.verse}`));

describe("reference search", () => {
  // The same table runs against the browser-side store and against the native commands.
  const cases: Array<[string, string[]]> = [
    ["jn 3:16", ["John 3:16"]],
    ["john 3:16", ["John 3:16"]],
    ["1 jo 4:8", ["1 John 4:8"]],
    ["Ps 23", ["Psalms 23:1", "Psalms 23:2", "Psalms 23:3"]],
    ["song of songs 2:1", ["Song of Solomon 2:1"]],
    ["john 3:16-18", ["[John 3:16-18 (BK)]", "John 3:16", "John 3:17", "John 3:18"]],
    ["john 3:15, 17", ["[John 3:15, 17 (BK)]", "John 3:15", "John 3:17"]],
    ["jude 1:2-3", ["Jude 1:2"]],
    ["jude 1 1 2", ["[Jude 1:1-2 (BK)]", "Jude 1:1", "Jude 1:2"]],
    ["genesis", ["Genesis 1:1", "Genesis 1:2", "Genesis 1:3"]],
    ["jo 3:16", ["John 3:16"]],
    ["God is love", ["1 John 4:8"]],
  ];

  async function fillBrowser(service: BibleService) {
    await service.uploadBible(file("bk.json", { books: SMALL }), "BK");
  }

  it.each(cases)("browser store: %s", async (query, expected) => {
    const service = browserOnly();
    await fillBrowser(service);
    expect(refs(await service.search(query, "BK"))).toEqual(expected);
  });

  it.each(cases)("native commands: %s", async (query, expected) => {
    const native = new NativeStandIn();
    native.addVersion("BK");
    const service = withNative(native);
    expect(refs(await service.search(query, "BK"))).toEqual(expected);
  });

  it.each(cases)("cached version: %s", async (query, expected) => {
    const native = new NativeStandIn();
    native.addVersion("BK");
    const service = withNative(native);
    await service.preloadVersion("BK");
    native.calls = [];
    expect(refs(await service.search(query, "BK"))).toEqual(expected);
    expect(native.calls).toEqual([]);
  });

  it("answers a keyword search in canonical order whatever order the verses are stored in", async () => {
    const native = new NativeStandIn();
    native.addVersion("BK");
    native.verses.reverse();  // as an alphabetical import left them: the last books first
    const service = withNative(native);
    const books = (items: Array<BibleVerse | CompositeVerse>) => items.map((v) => v.book);
    const native_ = await service.search("love", "BK", "text");
    expect(books(native_)).toEqual([...books(native_)].sort((a, b) => canonicalPosition(a) - canonicalPosition(b)));
    await service.preloadVersion("BK");
    const cached = await service.search("love", "BK", "text");
    expect(books(cached)).toEqual(books(native_));
    expect(cached.length).toBeGreaterThan(1);
  });

  it("targets a version named in the query and gives samples for a bare version name", async () => {
    const native = new NativeStandIn();
    native.addVersion("NKJV", true);
    native.addVersion("NIV");
    native.verses = native.verses.filter((v) => !(v.version === "NKJV" && v.book === "John"));
    const service = withNative(native);
    const hit = await service.search("john 3:16 niv");
    expect(hit.map((v) => v.id)).toEqual(["NIV_John_3_16"]);
    expect((await service.search("(niv)")).map((v) => v.id)).toEqual([]);
    expect((await service.search("niv")).map((v) => v.id)).toEqual([
      "NIV_Genesis_1_1", "NIV_Genesis_1_2", "NIV_Genesis_1_3", "NIV_John_3_16",
    ]);
    // Without a version in the query, the default version answers: no John in this NKJV.
    expect(await service.search("john 3:16")).toEqual([]);
  });

  it("builds composites from the verses found, merged verses included", async () => {
    const service = browserOnly();
    await fillBrowser(service);
    const c = (await service.getCompositeVerse("BK", "John", 3, [17, 16, 99])) as CompositeVerse;
    expect(c.id).toBe("composite:BK:John:3:16,17");
    expect(c.text).toBe("For God so loved the world not to condemn");
    expect([c.verse, c.verseEnd, c.reference]).toEqual([16, 17, "John 3:16-17 (BK)"]);
    expect(await service.getVerseById(c.id)).toEqual(c);
    expect(((await service.getVerseById("BK:John:3:16-17")) as CompositeVerse).verses).toHaveLength(2);
    expect((await service.getVerseById("bible:BK:John:3:16"))?.text).toBe("For God so loved the world");
    expect(await service.getCompositeVerse("BK", "John", 3, [])).toBeNull();
  });
});

describe("next and previous verse", () => {
  const walk: Array<[string, "next" | "prev", string | null]> = [
    ["John 3 16", "next", "John 3 17"],
    ["John 3 18", "next", "John 21 25"],
    ["John 21 25", "next", "1 John 4 7"],
    ["Jude 1 2", "next", null],
    ["John 21 25", "prev", "John 3 18"],
    ["John 3 15", "prev", "Song of Solomon 2 1"],
    ["Genesis 1 1", "prev", null],
  ];

  it.each(walk)("browser store: %s %s", async (from, dir, to) => {
    const service = browserOnly();
    await service.uploadBible(file("bk.json", { books: SMALL }), "BK");
    const id = `BK:${from.replace(/ (\d+) (\d+)$/, ":$1:$2")}`;
    const got = dir === "next" ? await service.getNextVerse(id) : await service.getPreviousVerse(id);
    expect(got).toBe(to === null ? null : `BK:${to.replace(/ (\d+) (\d+)$/, ":$1:$2")}`);
  });

  it.each(walk)("native commands: %s %s", async (from, dir, to) => {
    const native = new NativeStandIn();
    native.addVersion("BK");
    const service = withNative(native);
    const id = `BK_${from.replace(/ (\d+) (\d+)$/, "_$1_$2")}`;
    const got = dir === "next" ? await service.getNextVerse(id) : await service.getPreviousVerse(id);
    expect(got).toBe(to === null ? null : `BK_${to.replace(/ (\d+) (\d+)$/, "_$1_$2")}`);
  });

  it("steps past the end of a composite and gives null for an unknown id", async () => {
    const service = browserOnly();
    await service.uploadBible(file("bk.json", { books: SMALL }), "BK");
    expect(await service.getNextVerse("composite:BK:John:3:15,16")).toBe("BK:John:3:17");
    expect(await service.getPreviousVerse("composite:BK:John:3:17,18")).toBe("BK:John:3:16");
    expect(await service.getNextVerse("BK:Nowhere:1:1")).toBeNull();
  });
});

describe("versions, books and counts", () => {
  it("merges browser-side and native versions by id, with the native record in its place", async () => {
    const native = new NativeStandIn();
    native.addVersion("KJV", true);
    native.addVersion("SHARED");
    const store = await db;
    await store.put("bibleVersions", { id: "LOCAL", name: "Local", filename: "l.json", isDefault: false, timestamp: 1, bookCount: 1 });
    await store.put("bibleVersions", { id: "SHARED", name: "Old", filename: "s.json", isDefault: false, timestamp: 1, bookCount: 1 });
    const service = withNative(native);
    const list = await service.getVersions();
    expect(list.map((v) => [v.id, v.name])).toEqual([
      ["LOCAL", "Local"],
      ["SHARED", "SHARED native"],
      ["KJV", "King James Version (KJV)"],
    ]);
    expect((await service.getDefaultVersion())?.id).toBe("KJV");
    expect(await service.hasVersion("LOCAL")).toBe(true);
    expect(await service.hasVersion("NIV")).toBe(false);
  });

  it("forgets the version list on the install notifications", async () => {
    const native = new NativeStandIn();
    native.addVersion("KJV");
    const service = withNative(native);
    await service.getVersions();
    native.addVersion("NIV");
    expect((await service.getVersions()).map((v) => v.id)).toEqual(["KJV"]);
    const heard: unknown[] = [];
    service.subscribe((n) => heard.push(n));
    service.installedChanged({ id: "NIV", action: "installed", versions: [] });
    expect(heard).toEqual([{ kind: "installed-changed", id: "NIV", action: "installed", versions: [] }]);
    expect((await service.getVersions()).map((v) => v.id)).toEqual(["KJV", "NIV"]);
    native.addVersion("ESV");
    native.emit("bible_import_complete");
    expect((await service.getVersions()).map((v) => v.id)).toEqual(["KJV", "NIV", "ESV"]);
    native.addVersion("AMP");
    native.emit("bible_cloud_update", "AMP");
    expect(await service.getVersions()).toHaveLength(4);
  });

  it("counts the verses a version really has", async () => {
    const native = new NativeStandIn();
    native.addVersion("BK");
    expect(await withNative(native).countVerses("BK")).toBe(native.verses.length);
    const service = browserOnly();
    await service.uploadBible(file("bk.json", { books: SMALL }), "BK");
    expect(await service.countVerses("BK")).toBe(16);
    expect(await service.hasVersion("BK")).toBe(true);
  });

  it("lists books in canonical order and chapters per book", async () => {
    const service = browserOnly();
    await service.uploadBible(file("bk.json", { books: SMALL }), "BK");
    expect(await service.getBooks("BK")).toEqual(["Genesis", "Psalms", "Song of Solomon", "John", "1 John", "Jude"]);
    expect(await service.getChapters("BK", "jn")).toEqual(Array.from({ length: 21 }, (_, i) => i + 1));
    expect(await service.getChapters("BK", "Revelation")).toEqual([]);
    const native = new NativeStandIn();
    native.addVersion("N");
    expect(await withNative(native).getChapters("N", "Psalm")).toEqual([23]);
  });

  it("asks again for the books of a version that had none yet", async () => {
    const native = new NativeStandIn();
    const service = withNative(native);
    expect(await service.getBooks("LATE")).toEqual([]);
    native.addVersion("LATE");
    expect(await service.getBooks("LATE")).toHaveLength(6);
  });

  it("sets the default in the library, or in this window when the library fails", async () => {
    const native = new NativeStandIn();
    native.addVersion("KJV", true);
    native.addVersion("NIV");
    const service = withNative(native);
    await service.setDefaultVersion("NIV");
    expect(service.currentCachedVersion).toBe("NIV");
    expect((await service.getDefaultVersion())?.id).toBe("NIV");

    const offline = browserOnly();
    await offline.uploadBible(file("a.json", { books: SMALL }), "AAA");
    await offline.uploadBible(file("b.json", { books: SMALL }), "BBB");
    await offline.setDefaultVersion("BBB");
    expect((await offline.getDefaultVersion())?.id).toBe("BBB");
  });
});

describe("the verse cache", () => {
  it("loads a version once for concurrent callers", async () => {
    const native = new NativeStandIn();
    native.addVersion("KJV");
    const service = withNative(native);
    await Promise.all([service.preloadVersion("KJV"), service.preloadVersion("KJV"), service.preloadVersion("KJV")]);
    await service.preloadVersion("KJV");
    expect(native.calls.filter((c) => c === "bible_get_all_verses")).toHaveLength(1);
    expect(service.verseCache.size).toBe(native.verses.length);
  });

  it("keeps the latest preload when an earlier one finishes last", async () => {
    const native = new NativeStandIn();
    native.addVersion("A");
    native.addVersion("B");
    const service = withNative(native);
    let release!: () => void;
    native.gate = new Promise((r) => (release = r));
    const a = service.preloadVersion("A");
    native.gate = null;
    await service.preloadVersion("B");
    expect(service.currentCachedVersion).toBe("B");
    release();
    await a;
    expect(service.currentCachedVersion).toBe("B");
    expect([...service.verseCache.keys()].every((k) => k.startsWith("B_"))).toBe(true);
  });

  it("leaves the cache as it was when a load fails", async () => {
    const native = new NativeStandIn();
    native.addVersion("A");
    const service = withNative(native);
    await service.preloadVersion("A");
    native.failing.add("bible_get_all_verses");
    await service.preloadVersion("B");
    expect(service.currentCachedVersion).toBe("A");
  });

  it("cleans up old browser-side KJV and ACV verses once", async () => {
    const storage = new MemoryStorage();
    const service = new BibleService({ bridge: () => null, openDB: () => db, storage });
    await service.uploadBible(file("k.json", { books: SMALL }), "KEEP");
    const store = await db;
    for (const id of ["KJV", "ACV"]) {
      await store.put("bibleVersions", { id, name: id, filename: "", isDefault: false, timestamp: 1, bookCount: 1 });
      await store.put("bibleVerses", { id: `${id}:John:3:16`, version: id, book: "John", chapter: 3, verse: 16, text: "x", translation: id });
    }
    await service.loadBundledBibles();
    expect(storage.getItem(SANITIZED_KEY)).toBe("true");
    expect(await store.countFromIndex("bibleVerses", "by_version", "KJV")).toBe(0);
    expect(await store.countFromIndex("bibleVerses", "by_version", "ACV")).toBe(0);
    expect(await store.countFromIndex("bibleVerses", "by_version", "KEEP")).toBe(16);
    expect((await store.getAll<BibleVersion>("bibleVersions")).map((v) => v.id).sort()).toEqual(["KEEP", "KJV"]);
    // Marked done: verses stored later stay.
    await store.put("bibleVerses", { id: "KJV:John:3:16", version: "KJV", book: "John", chapter: 3, verse: 16, text: "x", translation: "KJV" });
    await service.loadBundledBibles();
    expect(await store.countFromIndex("bibleVerses", "by_version", "KJV")).toBe(1);
  });
});

describe("uploading and removing Bibles", () => {
  it("reads keys with a leading number as the native importer does and skips the others", () => {
    const verses = readBibleJson(
      {
        books: {
          "I Samuel": { "1": { " 5 ": "five", "05": "five again", "x5": "skipped", "": "skipped", "16-17": "range", "6": 42, "7": null } },
          Ruth: { intro: { "1": "skipped chapter" }, "2": { "-1": "skipped" } },
        },
      },
      "UP",
    );
    expect(verses.map((v) => [v.id, v.text])).toEqual([
      ["UP:1 Samuel:1:5", "five again"],
      ["UP:1 Samuel:1:6", "42"],
      ["UP:1 Samuel:1:7", ""],
      ["UP:1 Samuel:1:16", "range"],
    ]);
    expect(readBibleJson({ nobooks: true }, "UP")).toEqual([]);
  });

  it("refuses an empty file, bad JSON and ids that are taken", async () => {
    const native = new NativeStandIn();
    native.addVersion("MINE");
    const service = withNative(native);
    await expect(service.uploadBible(file("e.json", { books: {} }), "Empty")).rejects.toThrow(
      "No verses found in the uploaded JSON file. Ensure it uses the high-performance nested structure.",
    );
    await expect(service.uploadBible(file("e.json", "{oops"), "Broken")).rejects.toThrow(/not valid JSON/);
    await expect(service.uploadBible(file("k.json", { books: SMALL }), "k.j.v")).rejects.toThrow(/id KJV, which belongs to a built-in/);
    await expect(service.uploadBible(file("m.json", { books: SMALL }), "mine")).rejects.toThrow(/id MINE is already installed/);
    await expect(service.uploadBible(file("m.json", { books: SMALL }), "!!!")).rejects.toThrow(/name/);
    expect(native.verses.filter((v) => v.version === "MINE")).toHaveLength(16);
  });

  it("imports into the library; an import the library refuses is installed nowhere", async () => {
    const native = new NativeStandIn();
    const service = withNative(native);
    const record = await service.uploadBible(file("my.json", { books: SMALL }), "My Bible");
    expect(record).toEqual({ id: "MYBIBLE", name: "My Bible", filename: "my.json", isDefault: false, timestamp: 1000, bookCount: 6 });
    expect(native.verses.filter((v) => v.version === "MYBIBLE")).toHaveLength(16);
    expect((await service.getVersions()).map((v) => v.id)).toEqual(["MYBIBLE"]);

    native.failing.add("bible_import_verses");
    const failed = service.uploadBible(file("two.json", { books: SMALL }), "Two");
    await expect(failed).rejects.toBeInstanceOf(BibleUploadError);
    await expect(failed).rejects.toThrow(
      "Two could not be added to the library (bible_import_verses failed: database is locked). Nothing was installed.",
    );
    const store = await db;
    expect(await store.countFromIndex("bibleVerses", "by_version", "TWO")).toBe(0);
    expect(await store.getAll("bibleVersions")).toEqual([]);
    expect((await service.getVersions()).map((v) => v.id)).toEqual(["MYBIBLE"]);
  });

  it("refuses a file past the size limit before reading it", async () => {
    const native = new NativeStandIn();
    const service = withNative(native);
    let read = false;
    const big = { name: "study.json", size: 80 * 1048576, text: async () => ((read = true), JSON.stringify({ books: SMALL })) };
    await expect(service.uploadBible(big, "Study")).rejects.toThrow(
      "The Bible file study.json is 80.0 MiB; a Bible file may be at most 64.0 MiB. Nothing was installed.",
    );
    expect(read).toBe(false);
    // Just at the limit it is read and imported.
    const atLimit = { name: "ok.json", size: MAX_BIBLE_FILE_BYTES, text: async () => JSON.stringify({ books: SMALL }) };
    expect((await service.uploadBible(atLimit, "At Limit")).id).toBe("ATLIMIT");

    expect((await service.getVersions()).map((v) => v.id)).toEqual(["ATLIMIT"]);
  });

  it("counts the bytes of the verse list as the import sends them, never fewer", () => {
    const texts = ["In the beginning", "Gr\u00fc\u00df Gott \u201cquoted\u201d", "\ud83d\ude4f emoji", ""];
    for (const text of texts) {
      const verses = readBibleJson({ books: { "I John": { "4": { "8": text, "10": text } } } }, "UPLOADED");
      const actual = new TextEncoder().encode(JSON.stringify(verses)).length;
      expect(importTextBytes(verses)).toBeGreaterThanOrEqual(actual);
      expect(importTextBytes(verses)).toBeLessThanOrEqual(actual + 2 * 24);
    }
  });

  it("reports a failed native uninstall and touches nothing in the browser", async () => {
    const native = new NativeStandIn();
    native.addVersion("KJV");
    const service = withNative(native);
    const store = await db;
    await store.put("bibleVerses", { id: "KJV:John:3:16", version: "KJV", book: "John", chapter: 3, verse: 16, text: "x", translation: "KJV" });
    await expect(service.removeBible("KJV")).rejects.toThrow("Core system Bibles cannot be uninstalled.");
    expect(await store.countFromIndex("bibleVerses", "by_version", "KJV")).toBe(1);
  });

  it("uninstalls a library version and forgets its cache", async () => {
    const native = new NativeStandIn();
    native.addVersion("NIV");
    const service = withNative(native);
    await service.preloadVersion("NIV");
    await service.removeBible("NIV");
    expect(service.currentCachedVersion).toBeNull();
    expect(native.versions).toEqual([]);
    expect(await service.getVersions()).toEqual([]);
  });

  it("removes a version that lives only in the browser, with or without the core", async () => {
    const native = new NativeStandIn();
    native.addVersion("NIV");
    const service = withNative(native);
    const store = await db;
    // Kept in this window by an earlier version of the program.
    await store.put("bibleVersions", { id: "LOCAL", name: "Local", filename: "l.json", isDefault: false, timestamp: 1, bookCount: 6 });
    for (const v of readBibleJson({ books: SMALL }, "LOCAL")) await store.put("bibleVerses", v);
    await service.removeBible("LOCAL");
    expect(await store.countFromIndex("bibleVerses", "by_version", "LOCAL")).toBe(0);
    expect(await store.getAll("bibleVersions")).toEqual([]);
    expect(native.calls).not.toContain("bible_uninstall_version");
    expect((await service.getVersions()).map((v) => v.id)).toEqual(["NIV"]);

    const offline = browserOnly();
    await offline.uploadBible(file("o.json", { books: SMALL }), "Off");
    await offline.preloadVersion("OFF");
    await offline.removeBible("OFF");
    expect(offline.currentCachedVersion).toBeNull();
    expect(await offline.getVersions()).toEqual([]);
  });
});
