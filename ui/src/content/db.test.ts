import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { KIVO_DB_NAME, KIVO_DB_VERSION, KIVO_STORE_NAMES, openKivoDB } from "./db";

const verse = (version: string, book: string, chapter: number, n: number) => ({
  id: `${version}:${book}:${chapter}:${n}`, version, book, chapter, verse: n, text: `${book} ${chapter}:${n}`, translation: version,
});

describe("browser-side database", () => {
  it("creates every store of the layout and the Bible indexes", async () => {
    const db = await openKivoDB(new IDBFactory());
    expect(db.raw.version).toBe(KIVO_DB_VERSION);
    expect([...db.raw.objectStoreNames].sort()).toEqual([
      "bibleEmbeddings", "bibleVerses", "bibleVersions", "bookmarks", "mediaData", "mediaItems", "notes",
      "presentationSlides", "presentations", "savedOverlays", "settings", "songs",
    ]);
    await db.put("settings", { fontSize: 40 }, "projector_style");
    await db.put("settings", true, "tour_completed");
    expect(await db.get("settings", "projector_style")).toEqual({ fontSize: 40 });
    expect(await db.get("settings", "tour_completed")).toBe(true);
    expect(await db.get("settings", "missing")).toBeUndefined();
    for (const v of [verse("A", "John", 3, 16), verse("A", "John", 3, 17), verse("A", "Jude", 1, 1), verse("B", "John", 3, 16)]) {
      await db.put("bibleVerses", v);
    }
    expect(await db.countFromIndex("bibleVerses", "by_version", "A")).toBe(3);
    expect((await db.getAllFromIndex("bibleVerses", "by_version_book", ["A", "John"])).length).toBe(2);
    expect((await db.getAllFromIndex("bibleVerses", "by_version_book_chapter", ["B", "John", 3])).length).toBe(1);
    db.close();
  });

  it("walks and deletes with a cursor inside one transaction, and rolls back on abort", async () => {
    const db = await openKivoDB(new IDBFactory());
    for (let n = 1; n <= 5; n++) await db.put("bibleVerses", verse("A", "John", 1, n));
    const tx = db.transaction(["bibleVerses"], "readwrite");
    let cursor = await tx.objectStore("bibleVerses").index("by_version").openCursor("A");
    const seen: number[] = [];
    while (cursor) {
      const v = cursor.value as { verse: number };
      seen.push(v.verse);
      if (v.verse % 2 === 0) await cursor.delete();
      cursor = await cursor.continue();
    }
    await tx.done;
    expect(seen).toEqual([1, 2, 3, 4, 5]);
    expect(await db.countFromIndex("bibleVerses", "by_version", "A")).toBe(3);

    const failing = db.transaction("bibleVerses", "readwrite");
    expect(await failing.deleteByIndex("bibleVerses", "by_version", "A")).toBe(3);
    await expect(failing.store.put({ noId: true })).rejects.toThrow();
    failing.abort();
    await expect(failing.done).rejects.toBeTruthy();
    expect(await db.countFromIndex("bibleVerses", "by_version", "A")).toBe(3);
    db.close();
  });
});

/** Makes a database at an older version holding exactly the given stores (and indexes). */
function seedOld(factory: IDBFactory, version: number, stores: Record<string, { keyPath?: string | string[]; indexes?: [string, string | string[]][]; records?: unknown[] }>) {
  return new Promise<void>((resolve, reject) => {
    const req = factory.open(KIVO_DB_NAME, version);
    req.onupgradeneeded = () => {
      for (const [name, def] of Object.entries(stores)) {
        const store = req.result.createObjectStore(name, def.keyPath ? { keyPath: def.keyPath } : undefined);
        for (const [i, path] of def.indexes ?? []) store.createIndex(i, path);
        for (const r of def.records ?? []) store.put(r);
      }
    };
    req.onsuccess = () => { req.result.close(); resolve(); };
    req.onerror = () => reject(req.error);
  });
}

const indexesOf = (db: IDBDatabase) => {
  const tx = db.transaction([...db.objectStoreNames], "readonly");
  const out: string[] = [];
  for (const name of db.objectStoreNames) for (const i of tx.objectStore(name).indexNames) out.push(`${name}.${i}`);
  return out.sort();
};

const ALL_INDEXES = [
  "bibleEmbeddings.by_version", "bibleEmbeddings.by_version_model", "bibleVerses.by_version", "bibleVerses.by_version_book", "bibleVerses.by_version_book_chapter",
  "presentationSlides.by_presentation",
];

function recorder() {
  const lines: string[] = [];
  return { lines, log: { info: (m: string) => void lines.push(`info ${m}`), warn: (m: string) => void lines.push(`warn ${m}`) } };
}

describe("browser-side database upgrade", () => {
  const layouts: [string, number, Parameters<typeof seedOld>[2]][] = [
    ["a first layout with bookmarks only", 3, { bookmarks: { keyPath: "id", records: [{ id: "songs:1", title: "Kept" }] } }],
    ["a library layout without the Bible and voice stores", 9, {
      bookmarks: { keyPath: "id" }, mediaItems: { keyPath: "id" }, mediaData: {}, presentations: { keyPath: "id", records: [{ id: "p1", name: "Kept" }] },
      presentationSlides: { keyPath: ["presentationId", "slideIndex"], indexes: [["by_presentation", "presentationId"]] },
      notes: { keyPath: "id" }, songs: { keyPath: "id", records: [{ id: "s1", title: "Kept" }] }, settings: {},
    }],
    ["a layout whose verse store lacks two indexes", 15, {
      bookmarks: { keyPath: "id" }, bibleVersions: { keyPath: "id" },
      bibleVerses: { keyPath: "id", indexes: [["by_version", "version"]], records: [
        { id: "KJV:John:3:16", version: "KJV", book: "John", chapter: 3, verse: 16 },
        { id: "KJV:John:3:17", version: "KJV", book: "John", chapter: 3, verse: 17 },
      ] },
      mediaItems: { keyPath: "id" }, mediaData: {}, presentations: { keyPath: "id" },
      presentationSlides: { keyPath: ["presentationId", "slideIndex"] },
      notes: { keyPath: "id" }, songs: { keyPath: "id" }, settings: {}, bibleEmbeddings: { keyPath: "id" },
    }],
    ["a layout whose vectors carry no model index", 16, {
      bookmarks: { keyPath: "id" }, bibleVersions: { keyPath: "id" },
      bibleVerses: { keyPath: "id", indexes: [["by_version", "version"], ["by_version_book", ["version", "book"]], ["by_version_book_chapter", ["version", "book", "chapter"]]] },
      mediaItems: { keyPath: "id" }, mediaData: {}, presentations: { keyPath: "id" },
      presentationSlides: { keyPath: ["presentationId", "slideIndex"], indexes: [["by_presentation", "presentationId"]] },
      notes: { keyPath: "id" }, songs: { keyPath: "id" }, settings: {}, savedOverlays: { keyPath: "id" },
      bibleEmbeddings: { keyPath: "id", indexes: [["by_version", "version"]], records: [
        { id: "KJV:John:3:16", version: "KJV", book: "John", chapter: 3, verse: 16, embedding: [0.5], text: "For God", model: "m" },
      ] },
    }],
  ];

  it.each(layouts)("brings %s to the whole layout and keeps its records", async (_, version, stores) => {
    const factory = new IDBFactory();
    await seedOld(factory, version, stores);
    const r = recorder();
    const db = await openKivoDB({ factory, log: r.log });
    expect([...db.raw.objectStoreNames].sort()).toEqual([...KIVO_STORE_NAMES].sort());
    expect(indexesOf(db.raw)).toEqual(ALL_INDEXES);
    expect(r.lines).toEqual([`info [Database] Upgrading from v${version} to v${KIVO_DB_VERSION}`]);
    for (const [name, def] of Object.entries(stores)) expect(await db.getAll(name)).toEqual(def.records ?? []);
    // An index built on an existing store covers the records that were already there.
    expect(await db.countFromIndex("bibleVerses", "by_version_book_chapter", ["KJV", "John", 3])).toBe(stores.bibleVerses?.records?.length ?? 0);
    expect(await db.countFromIndex("bibleEmbeddings", "by_version_model", ["KJV", "m"])).toBe(stores.bibleEmbeddings?.records?.length ?? 0);
    db.close();
  });

  it("creates all twelve stores with six indexes on a fresh profile, and nothing on a second open", async () => {
    const factory = new IDBFactory();
    const r = recorder();
    const db = await openKivoDB({ factory, log: r.log });
    expect(indexesOf(db.raw)).toEqual(ALL_INDEXES);
    expect(r.lines).toEqual([`info [Database] Upgrading from v0 to v${KIVO_DB_VERSION}`]);
    db.close();
    (await openKivoDB({ factory, log: r.log })).close();
    expect(r.lines).toHaveLength(1);
  });

  it("refuses a record without a key in the stores that take their keys apart", async () => {
    const db = await openKivoDB(new IDBFactory());
    await expect(db.put("settings", { a: 1 })).rejects.toBeTruthy();
    await expect(db.put("mediaData", new Blob(["x"]))).rejects.toBeTruthy();
    await db.put("mediaData", new Blob(["x"]), "m1");
    expect(await db.getAllKeys("mediaData")).toEqual(["m1"]);
    db.close();
  });

  it("closes for another page's newer layout and warns while its own upgrade waits", async () => {
    const factory = new IDBFactory();
    const mine = recorder();
    let closed = 0;
    const db = await openKivoDB({ factory, log: mine.log, onClosedForUpgrade: () => void closed++ });
    const newer = await new Promise<IDBDatabase>((resolve, reject) => {
      const req = factory.open(KIVO_DB_NAME, KIVO_DB_VERSION + 1);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    expect(mine.lines).toContain("warn [Database] This tab is blocking an upgrade in another tab. Closing connection...");
    expect(closed).toBe(1);
    expect(newer.version).toBe(KIVO_DB_VERSION + 1);
    newer.close();
    void db;

    // An upgrade that waits on an open older connection elsewhere.
    const f2 = new IDBFactory();
    await seedOld(f2, 5, { bookmarks: { keyPath: "id" } });
    const holder = await new Promise<IDBDatabase>((resolve) => {
      const req = f2.open(KIVO_DB_NAME, 5);
      req.onsuccess = () => resolve(req.result);
    });
    holder.onversionchange = () => setTimeout(() => holder.close(), 20);
    const waiting = recorder();
    const upgraded = await openKivoDB({ factory: f2, log: waiting.log });
    expect(waiting.lines[0]).toBe("warn [Database] Upgrade blocked by another tab/window. Please close other instances.");
    expect(upgraded.raw.version).toBe(KIVO_DB_VERSION);
    upgraded.close();
  });
});

describe("the page's shared connection", () => {
  it("is shared, reopened after another page's upgrade closed it, and a failed open is tried again by the next use", async () => {
    const { getKivoDB } = await import("./db");
    const first = getKivoDB();
    expect(getKivoDB()).toBe(first);
    await first;
    // fake-indexeddb/auto gives this file its own global factory.
    const newer = await new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open(KIVO_DB_NAME, KIVO_DB_VERSION + 1);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    newer.close();
    const second = getKivoDB();
    expect(second).not.toBe(first);
    // The stored database is newer than this page's layout: the open fails, and every caller of
    // that attempt hears it; while it stands, each use tries again and fails again.
    await expect(second).rejects.toMatchObject({ name: "VersionError" });
    const third = getKivoDB();
    expect(third).not.toBe(second);
    await expect(third).rejects.toMatchObject({ name: "VersionError" });
    // Once the cause is gone the next use opens it, with no reload.
    await new Promise<void>((resolve, reject) => {
      const req = indexedDB.deleteDatabase(KIVO_DB_NAME);
      req.onsuccess = () => resolve();
      req.onerror = () => reject(req.error);
    });
    const db = await getKivoDB();
    expect(db.raw.version).toBe(KIVO_DB_VERSION);
    await db.put("settings", { ok: true }, "probe");
    expect(await (await getKivoDB()).get("settings", "probe")).toEqual({ ok: true });
  });
});
