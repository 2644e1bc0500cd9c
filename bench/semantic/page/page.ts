// The benchmark's page: fills the page database with a version's vectors, reads them back into a
// fresh vector store, and indexes verses with the real runtime on the model folder's model.
import { ensureBridge } from "../../../ui/src/bridge";
import { MemoryLogger } from "../../../ui/src/live/test/services";
import { EmbeddingService, INDEX_BATCH } from "../../../ui/src/voice/detection/semantic/embeddingService";
import { coreModelLocator } from "../../../ui/src/voice/detection/semantic/modelLocator";
import { standInVector } from "../../../ui/src/voice/detection/semantic/testing/standInEmbedder";
import { getKivoDB } from "../../../ui/src/content/db";
import { BY_VERSION_MODEL, EMBEDDING_STORE, VectorDB, embeddingId, isChunk, type StoredEmbedding, type VerseEmbedding } from "../../../ui/src/voice/detection/semantic/vectorDb";

type Verse = { book: string; chapter: number; verse: number; text: string };

const quiet = new MemoryLogger();
const noModel = async () => {
  throw new Error("no model in this run");
};

declare global {
  interface Window {
    __bench?: Record<string, (...args: never[]) => unknown>;
  }
}

ensureBridge();
let held: VectorDB | null = null;
window.__bench = {
  /** Stores one stand-in vector per verse as the indexer does: a batch of INDEX_BATCH verses a transaction. */
  async fill(verses: Verse[], version: string, model: string) {
    const db = new VectorDB({ logger: quiet, modelId: model, locate: noModel, createWorker: null });
    for (let i = 0; i < verses.length; i += INDEX_BATCH) {
      const batch: VerseEmbedding[] = verses.slice(i, i + INDEX_BATCH).map((v) => ({
        id: embeddingId(version, v.book, v.chapter, v.verse), version, book: v.book, chapter: v.chapter, verse: v.verse,
        embedding: standInVector(v.text), text: v.text, model,
      }));
      await db.saveEmbeddings(batch);
    }
    return verses.length;
  },
  /** Reads the version into a fresh store; answers the time and what it holds. */
  async load(version: string, model: string) {
    // The page database's read alone, then the whole load into a fresh store.
    const db = await getKivoDB();
    const r = performance.now();
    const raw = await db.getAllFromIndex<StoredEmbedding>(EMBEDDING_STORE, BY_VERSION_MODEL, [version, model]);
    const readMs = performance.now() - r;
    const records = raw.length;
    raw.length = 0;
    held = new VectorDB({ logger: quiet, modelId: model, locate: noModel, createWorker: null });
    const t = performance.now();
    await held.loadVersion(version);
    const ms = performance.now() - t;
    const v = held.cache.get(version);
    return { ms, readMs, records, count: v?.count ?? 0, vectorBytes: v?.byteLength ?? 0 };
  },
  drop() {
    held = null;
  },
  /** Indexes the verses with the model folder's model in the worker; verses per second. */
  async index(verses: Verse[], version: string, model: string) {
    const db = new VectorDB({ logger: quiet, modelId: model, locate: coreModelLocator(model) });
    await db.init();
    const service = new EmbeddingService({ vectorDb: db, logger: quiet, verses: { countVerses: async () => verses.length, getAllVerses: async () => verses } });
    const t = performance.now();
    await service.indexVersion(version);
    const s = (performance.now() - t) / 1000;
    db.dispose();
    const stored = await (await getKivoDB()).getAllFromIndex<StoredEmbedding>(EMBEDDING_STORE, BY_VERSION_MODEL, [version, model]);
    const indexed = stored.reduce((n, r) => n + (isChunk(r) ? r.rows.length : 1), 0);
    return { seconds: s, perSecond: verses.length / s, indexed };
  },
};
