import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { KIVO_DB_VERSION, openKivoDB } from "./kivoDb";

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

describe("browser-side database upgrade", () => {
  it("adds only the missing stores to an older database and keeps its records", async () => {
    const factory = new IDBFactory();
    await new Promise<void>((resolve, reject) => {
      const req = factory.open("KivoWorshipDB", 3);
      req.onupgradeneeded = () => req.result.createObjectStore("bookmarks", { keyPath: "id" }).put({ id: "songs:1", title: "Kept" });
      req.onsuccess = () => { req.result.close(); resolve(); };
      req.onerror = () => reject(req.error);
    });
    const db = await openKivoDB(factory);
    expect(db.raw.objectStoreNames.length).toBe(12);
    expect(await db.get("bookmarks", "songs:1")).toEqual({ id: "songs:1", title: "Kept" });
    expect(await db.getAllFromIndex("presentationSlides", "by_presentation", "p")).toEqual([]);
    db.close();
  });
});
