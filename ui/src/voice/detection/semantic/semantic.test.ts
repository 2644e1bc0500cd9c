import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { openKivoDB, type KivoDB } from "../../../content/db";
import { MemoryLogger } from "../../../live/test/services";
import { BOOK_VERSE_COUNTS } from "../../../bible/bookVerseCounts";
import { EmbeddingService, type VerseSource } from "./embeddingService";
import { StandInEmbedder } from "./testing/standInEmbedder";
import { CHUNK_VERSES, VectorDB, embeddingId, isChunk, isFloat32Array, type StoredEmbedding, type VerseEmbedding } from "./vectorDb";

const NT_FIRST = "Matthew";

/** Every verse of the 66 books (or of the New Testament), with a short text. */
function versesOf(version: string, nt = false) {
  const out: { book: string; chapter: number; verse: number; text: string }[] = [];
  let inNt = false;
  for (const [book, chapters] of Object.entries(BOOK_VERSE_COUNTS)) {
    if (book === NT_FIRST) inNt = true;
    if (nt && !inNt) continue;
    chapters.forEach((n, c) => {
      for (let v = 1; v <= n; v++) out.push({ book, chapter: c + 1, verse: v, text: `${book} ${c + 1} ${v} ${version}` });
    });
  }
  return out;
}

function setup(modelId = "stand-in", factory = new IDBFactory()) {
  const logger = new MemoryLogger();
  const db: Promise<KivoDB> = openKivoDB({ factory, log: { info() {}, warn() {} } });
  const embedder = new StandInEmbedder();
  const vectorDb = new VectorDB({
    logger,
    modelId,
    db: () => db,
    createWorker: null,
    mainThread: embedder,
    locate: async () => ({ modelId, modelBase: "/nowhere/" }),
  });
  return { logger, db, embedder, vectorDb, factory };
}

function source(lists: Record<string, { book: string; chapter: number; verse: number; text: string }[]>): VerseSource {
  return {
    countVerses: async (v) => lists[v]?.length ?? 0,
    getAllVerses: async (v) => lists[v] ?? [],
  };
}

/** Stores one tiny vector per verse straight into the store, as a finished run would have. */
async function storeVectors(db: KivoDB, version: string, model: string, verses: ReturnType<typeof versesOf>) {
  const tx = db.transaction("bibleEmbeddings", "readwrite");
  for (const v of verses) {
    const record: VerseEmbedding = { id: embeddingId(version, v.book, v.chapter, v.verse), version, book: v.book, chapter: v.chapter, verse: v.verse, embedding: new Float32Array([1, 0]), text: v.text, model };
    void tx.store.put(record);
  }
  await tx.done;
}

const unit = (...xs: number[]) => {
  const n = Math.hypot(...xs);
  return Float32Array.from(xs.map((x) => x / n));
};

describe("the completion marker", () => {
  it("counts a version indexed when every verse it has holds a vector of the current model", async () => {
    const { db, vectorDb } = setup();
    const bible = versesOf("KJV");
    const nt = versesOf("NTV", true);
    expect(bible).toHaveLength(31102);
    expect(nt).toHaveLength(7957);
    const store = await db;
    await storeVectors(store, "KJV", "stand-in", bible);
    await storeVectors(store, "PART", "stand-in", versesOf("PART").slice(0, 30000));
    await storeVectors(store, "NTV", "stand-in", nt);
    const service = new EmbeddingService({ vectorDb, db: () => db, logger: new MemoryLogger(), verses: source({ KJV: bible, PART: versesOf("PART"), NTV: nt }) });
    expect(await service.isVersionIndexed("KJV")).toBe(true);
    expect(await service.isVersionIndexed("PART")).toBe(false);
    expect(await service.isVersionIndexed("NTV")).toBe(true);
    expect(await service.isVersionIndexed("NONE")).toBe(false);
    // 69,059 records through the in-memory database: half a minute alone, far more beside the
    // whole suite on a busy machine.
  }, 240_000);

  it("re-indexes for another model, and never mixes the two models' vectors", async () => {
    const factory = new IDBFactory();
    const verses = versesOf("KJV").filter((v) => v.book === "Jude");
    const lists = { KJV: verses };
    const a = setup("model-a", factory);
    const serviceA = new EmbeddingService({ vectorDb: a.vectorDb, db: () => a.db, logger: a.logger, verses: source(lists), yieldToPage: async () => {} });
    await serviceA.indexVersion("KJV");
    expect(await serviceA.isVersionIndexed("KJV")).toBe(true);
    (await a.db).close();

    const b = setup("model-b", factory);
    const serviceB = new EmbeddingService({ vectorDb: b.vectorDb, db: () => b.db, logger: b.logger, verses: source(lists), yieldToPage: async () => {} });
    expect(await serviceB.isVersionIndexed("KJV")).toBe(false);
    // Half of the new run is done when the page closes: the old model's vectors of the rest stay out of memory.
    const half = verses.slice(0, 10);
    await b.vectorDb.saveEmbeddings(await Promise.all(half.map(async (v) => ({
      id: embeddingId("KJV", v.book, v.chapter, v.verse), version: "KJV", book: v.book, chapter: v.chapter, verse: v.verse,
      embedding: await b.embedder.embed(v.text), text: v.text, model: "model-b",
    }))));
    await b.vectorDb.loadVersion("KJV");
    expect(b.vectorDb.cache.get("KJV")?.count).toBe(10);
    b.embedder.calls = 0;
    const progress: number[] = [];
    await serviceB.indexVersion("KJV", (f) => progress.push(f));
    expect(b.embedder.calls).toBe(verses.length - 10);
    expect(progress[0]).toBeCloseTo(10 / verses.length);
    expect(progress.at(-1)).toBe(1);
    expect(await serviceB.isVersionIndexed("KJV")).toBe(true);
    expect(b.vectorDb.cache.get("KJV")?.count).toBe(verses.length);
    const records = await (await b.db).getAll<StoredEmbedding>("bibleEmbeddings");
    expect(new Set(records.map((r) => r.model))).toEqual(new Set(["model-b"]));
    expect(records.every((r) => isChunk(r) && isFloat32Array(r.vectors))).toBe(true);
  });

  it("runs one indexing per version at a time, skips a verse that cannot be embedded and fills it in later", async () => {
    const { db, vectorDb, embedder, logger } = setup();
    const verses = versesOf("KJV").filter((v) => v.book === "Philemon" || v.book === "Jude");
    const service = new EmbeddingService({ vectorDb, db: () => db, logger, verses: source({ KJV: verses }) });
    embedder.failOn.add(verses[3].text);
    await Promise.all([service.indexVersion("KJV"), service.indexVersion("KJV")]);
    expect(embedder.calls).toBe(verses.length);
    expect(logger.has(`Failed to embed verse ${verses[3].book} ${verses[3].chapter}:${verses[3].verse}:`)).toBe(true);
    expect(await service.isVersionIndexed("KJV")).toBe(false);
    expect(service.indexingVersions.size).toBe(0);
    embedder.failOn.clear();
    embedder.calls = 0;
    await service.indexVersion("KJV");
    expect(embedder.calls).toBe(1);
    expect(await service.isVersionIndexed("KJV")).toBe(true);
  });

  it("says so and indexes nothing for a version without verses; a re-imported, shorter version loses its extra vectors", async () => {
    const { db, vectorDb, logger } = setup();
    const lists: Record<string, ReturnType<typeof versesOf>> = { KJV: versesOf("KJV").filter((v) => v.book === "Jude") };
    const service = new EmbeddingService({ vectorDb, db: () => db, logger, verses: source(lists), yieldToPage: async () => {} });
    await service.indexVersion("NKJV");
    expect(logger.has("[EmbeddingService] No verses found in DB for NKJV. Cannot index.")).toBe(true);
    await service.indexVersion("KJV");
    lists.KJV = lists.KJV.slice(0, 20);
    expect(await service.isVersionIndexed("KJV")).toBe(false);
    await service.indexVersion("KJV");
    expect(await service.isVersionIndexed("KJV")).toBe(true);
  });
});

describe("the stored vectors", () => {
  it("reads a version stored a verse a record, stores it again as chunks, and reads those the same", async () => {
    const { db, vectorDb, logger } = setup();
    const verses = versesOf("KJV").filter((v) => ["Genesis", "Jude"].includes(v.book));
    const store = await db;
    await storeVectors(store, "KJV", "stand-in", verses);
    const service = new EmbeddingService({ vectorDb, db: () => db, logger, verses: source({ KJV: verses }) });
    await vectorDb.loadVersion("KJV");
    expect(vectorDb.cache.get("KJV")?.count).toBe(verses.length);
    const records = await store.getAll<StoredEmbedding>("bibleEmbeddings");
    expect(records.every(isChunk)).toBe(true);
    expect(records).toHaveLength(Math.ceil(verses.length / CHUNK_VERSES));
    expect(await service.isVersionIndexed("KJV")).toBe(true);

    const again = setup("stand-in");
    const fresh = new VectorDB({ logger, modelId: "stand-in", db: () => db, createWorker: null, mainThread: again.embedder, locate: async () => ({ modelId: "stand-in", modelBase: "/" }) });
    await fresh.loadVersion("KJV");
    const [jude] = await fresh.findMatches([1, 0], "KJV", 0.5, 1, "Jude");
    expect(jude).toMatchObject({ id: "KJV:Jude:1:1", book: "Jude", chapter: 1, verse: 1, text: "Jude 1 1 KJV", version: "KJV", model: "stand-in" });
    expect(Array.from(jude.embedding)).toEqual([1, 0]);
  });
});

describe("matching", () => {
  async function seeded() {
    const s = setup();
    const records: VerseEmbedding[] = [
      { id: "KJV:John:3:16", version: "KJV", book: "John", chapter: 3, verse: 16, embedding: unit(1, 0, 0), text: "For God so loved", model: "stand-in" },
      { id: "KJV:Romans:8:28", version: "KJV", book: "Romans", chapter: 8, verse: 28, embedding: unit(0, 1, 0), text: "All things", model: "stand-in" },
      { id: "KJV:Romans:8:29", version: "KJV", book: "Romans", chapter: 8, verse: 29, embedding: unit(0, 0.8, 0.6), text: "Foreknow", model: "stand-in" },
      // Another model's vector of the same dimension is never compared.
      { id: "OTHER:John:3:16", version: "OTHER", book: "John", chapter: 3, verse: 16, embedding: unit(1, 0, 0), text: "x", model: "elsewhere" },
    ];
    const tx = (await s.db).transaction("bibleEmbeddings", "readwrite");
    for (const r of records) void tx.store.put(r);
    await tx.done;
    return s;
  }

  it("falls back to the indexed version when the one asked for has no vectors", async () => {
    const { vectorDb, logger } = await seeded();
    expect(await vectorDb.resolveIndexedVersion("NKJV")).toBe("KJV");
    expect(logger.has("[VectorDB] Falling back to indexed version KJV (no embeddings for NKJV)")).toBe(true);
    expect(await vectorDb.resolveIndexedVersion("KJV")).toBe("KJV");
    expect(await vectorDb.findMatches(unit(1, 0, 0), "OTHER")).toEqual([]);
  });

  it("answers nothing at all when no version has vectors", async () => {
    const { vectorDb } = setup();
    expect(await vectorDb.resolveIndexedVersion("NKJV")).toBeUndefined();
  });

  it.each([
    ["a book of the version", "romans", ["Romans 8:29", "Romans 8:28"]],
    ["a misspelt book, which searches the whole version", "Romams", ["Romans 8:29", "Romans 8:28", "John 3:16"]],
    ["no book", undefined, ["Romans 8:29", "Romans 8:28", "John 3:16"]],
  ])("filters by %s", async (_, book, expected) => {
    const { vectorDb } = await seeded();
    const found = await vectorDb.findMatches(unit(0.1, 1, 0.5), "KJV", 0, 10, book);
    expect(found.map((m) => `${m.book} ${m.chapter}:${m.verse}`)).toEqual(expected);
    expect(found[0].score).toBeGreaterThan(found[1].score);
  });

  it("keeps a score at the threshold and drops one below it", async () => {
    const { vectorDb, logger } = await seeded();
    const at = (score: number) => Float32Array.from([score, Math.sqrt(1 - score * score), 0]);
    // Romans 8:28 scores sqrt(1 - s²) too: keep it under the threshold.
    expect(await vectorDb.findMatches(Float32Array.from([0.59, 0, Math.sqrt(1 - 0.59 ** 2)]), "KJV", 0.6)).toHaveLength(0);
    const hit = await vectorDb.findBestMatch(at(0.99), "KJV", 0.6);
    expect(hit?.book).toBe("John");
    expect(hit?.score).toBeCloseTo(0.99, 5);
    expect(logger.has("[VectorDB] 1 semantic matches ≥ 0.60 — best: John 3:16 (Score: 0.9900)")).toBe(true);
  });

  it("scores a query that is not a unit vector by its cosine, and appends saved vectors of a version in memory", async () => {
    const { vectorDb } = await seeded();
    const [best] = await vectorDb.findMatches([0, 0, 3], "KJV", 0.5);
    expect(best.verse).toBe(29);
    expect(best.score).toBeCloseTo(0.6, 5);
    await vectorDb.saveEmbeddings([
      { id: "KJV:Jude:1:1", version: "KJV", book: "Jude", chapter: 1, verse: 1, embedding: unit(0, 0, 1), text: "Jude", model: "stand-in" },
    ]);
    expect((await vectorDb.findBestMatch([0, 0, 3], "KJV", 0.5))?.book).toBe("Jude");
    expect(vectorDb.cache.get("KJV")?.count).toBe(4);
  });
});
