// The verse vectors of the voice features: each version's embeddings held in memory and scored
// against a spoken sentence (versionVectors.ts), the page database they are read from and
// written to, and the embedders behind them (the worker first, the page's own thread second).
import { getKivoDB, type KivoDB } from "../../../content/db";
import type { LiveLogger } from "../../../live/services";
import { EMBEDDING_MODEL_ID, isModelNotInstalled, type Embedder, type ModelLocation, type ModelLocator } from "./embedder";
import { PipelineEmbedder, WorkerEmbedder, createEmbeddingWorker, type LoadableEmbedder, type WorkerLike } from "./embedders";
import { chunksOf, isChunk, type StoredEmbedding, type VerseEmbedding, type VerseMatch } from "./records";
import { VersionVectors } from "./versionVectors";

export * from "./records";
export { VersionVectors, cosineSimilarity } from "./versionVectors";

const TAG = "[VectorDB]";
export const EMBEDDING_STORE = "bibleEmbeddings";
export const BY_VERSION_MODEL = "by_version_model";


export interface VectorDBOptions {
  logger: LiveLogger;
  /** Finds the installed model files. */
  locate: ModelLocator;
  /** The model id written into and asked of every record. */
  modelId?: string;
  db?: () => Promise<KivoDB>;
  /** Makes the background worker; null runs everything on the page's thread. */
  createWorker?: (() => WorkerLike) | null;
  /** The page-thread embedder (the runtime's pipeline unless a test gives a stand-in). */
  mainThread?: LoadableEmbedder;
}

/** The page's one store of verse vectors and its embedders. */
export class VectorDB implements Embedder {
  readonly modelId: string;
  /** version → its vectors, in the order versions were loaded. */
  readonly cache = new Map<string, VersionVectors>();
  private readonly loading = new Map<string, Promise<void>>();
  private readonly worker: WorkerEmbedder | null;
  private readonly main: LoadableEmbedder;
  private readonly db: () => Promise<KivoDB>;
  private location: ModelLocation | null = null;

  constructor(private readonly options: VectorDBOptions) {
    this.modelId = options.modelId ?? EMBEDDING_MODEL_ID;
    this.db = options.db ?? getKivoDB;
    const create = options.createWorker === undefined ? createEmbeddingWorker : options.createWorker;
    this.worker = create ? new WorkerEmbedder(create, options.logger) : null;
    this.main = options.mainThread ?? new PipelineEmbedder(options.logger);
  }

  private get logger(): LiveLogger {
    return this.options.logger;
  }

  get isReady(): boolean {
    return (this.worker?.ready ?? false) || this.main.loaded;
  }

  private async locate(): Promise<ModelLocation> {
    if (this.location) return this.location;
    const found = await this.options.locate();
    this.location = found;
    return found;
  }

  /** Makes an extractor available: the worker first, the page's thread second. Rejects when there is no model. */
  async init(): Promise<void> {
    if (this.isReady) return;
    const location = await this.locate();
    if (this.worker && !this.worker.failed && (await this.worker.start(location))) return;
    await this.main.load(location);
  }

  async embed(text: string): Promise<Float32Array> {
    const worker = this.worker;
    if (worker && !worker.failed) {
      if (worker.ready || (await worker.start(await this.locate()))) {
        try {
          return await worker.embed(text);
        } catch (e) {
          if (worker.ready) throw e;
          // The worker died meanwhile: the page's thread takes over.
        }
      }
    }
    try {
      await this.main.load(await this.locate());
    } catch (e) {
      if (isModelNotInstalled(e)) throw e;
    }
    if (!this.main.loaded) throw new Error(`${TAG} Extractor failed to initialize`);
    return this.main.embed(text);
  }

  /** Ends the background worker. */
  dispose(): void {
    this.worker?.terminate();
  }

  // ---- the stored vectors

  /** Reads a version's vectors of this model into memory, once; a version without any is read again next time. */
  loadVersion(version: string): Promise<void> {
    if (this.cache.has(version)) return Promise.resolve();
    let running = this.loading.get(version);
    if (!running) {
      running = this.readVersion(version).finally(() => this.loading.delete(version));
      this.loading.set(version, running);
    }
    return running;
  }

  private async readVersion(version: string): Promise<void> {
    const db = await this.db();
    const records = await db.getAllFromIndex<StoredEmbedding>(EMBEDDING_STORE, BY_VERSION_MODEL, [version, this.modelId]);
    if (this.cache.has(version)) return;
    if (records.length === 0) {
      this.logger.warn(`${TAG} No embeddings found for ${version}. Need to generate.`);
      return;
    }
    const vectors = new VersionVectors(version, this.modelId);
    vectors.add(records);
    vectors.trim();
    if (vectors.count === 0) return;
    vectors.warm();
    this.cache.set(version, vectors);
    this.logger.info(`${TAG} Loaded ${vectors.count} embeddings for ${version} into memory.`);
    const single = records.filter((r): r is VerseEmbedding => !isChunk(r));
    if (single.length > 0) await this.repack(single);
  }

  /** Writes records of one verse each as chunks, in one transaction that also deletes them. */
  private async repack(single: readonly VerseEmbedding[]): Promise<void> {
    try {
      const db = await this.db();
      const tx = db.transaction(EMBEDDING_STORE, "readwrite");
      for (const r of single) void tx.store.delete(r.id).catch(() => undefined);
      for (const chunk of chunksOf(single)) void tx.store.put(chunk).catch(() => undefined);
      await tx.done;
      this.logger.info(`${TAG} Stored ${single.length} embeddings of ${single[0].version} again as chunks.`);
    } catch (e) {
      this.logger.warn(`${TAG} Could not store the embeddings again as chunks:`, e instanceof Error ? e.message : String(e));
    }
  }

  /** The version asked for when it has vectors; else any version that has; else undefined. */
  async resolveIndexedVersion(version: string): Promise<string | undefined> {
    await this.loadVersion(version);
    if (this.cache.get(version)?.count) return version;
    for (const [v, vectors] of this.cache) if (vectors.count > 0) return v;
    try {
      for (const v of await this.indexedVersions()) {
        if (v === version) continue;
        this.logger.info(`${TAG} Falling back to indexed version ${v} (no embeddings for ${version})`);
        return v;
      }
    } catch (e) {
      this.logger.warn(`${TAG} Failed scanning for indexed versions:`, e instanceof Error ? e.message : String(e));
    }
    return undefined;
  }

  /** The versions holding vectors of this model, ascending. */
  async indexedVersions(): Promise<string[]> {
    const db = await this.db();
    const keys = await new Promise<IDBValidKey[]>((resolve, reject) => {
      const out: IDBValidKey[] = [];
      const req = db.raw.transaction(EMBEDDING_STORE, "readonly").objectStore(EMBEDDING_STORE).index(BY_VERSION_MODEL).openKeyCursor(null, "nextunique");
      req.onerror = () => reject(req.error);
      req.onsuccess = () => {
        const cursor = req.result;
        if (!cursor) return resolve(out);
        out.push(cursor.key);
        cursor.continue();
      };
    });
    return keys
      .filter((k): k is [string, string] => Array.isArray(k) && k[1] === this.modelId)
      .map((k) => k[0]);
  }

  /** The records scoring at least `threshold`, best first, at most `limit`; a book without vectors searches the whole version. */
  async findMatches(query: Float32Array | readonly number[], version: string, threshold = 0.6, limit = 10, book?: string): Promise<VerseMatch[]> {
    await this.loadVersion(version);
    const vectors = this.cache.get(version);
    if (!vectors || vectors.count === 0) return [];
    if (query.length !== vectors.dim) {
      this.logger.warn(`${TAG} Query has ${query.length} dimensions, the ${version} vectors ${vectors.dim}: no comparison.`);
      return [];
    }
    const q = query instanceof Float32Array ? query : Float32Array.from(query);
    const kept = vectors.matches(q, threshold, limit, book);
    if (kept.length > 0) {
      const best = kept[0];
      this.logger.info(
        `${TAG} ${kept.length} semantic matches ≥ ${threshold.toFixed(2)} — best: ${best.book} ${best.chapter}:${best.verse} (Score: ${best.score.toFixed(4)})`,
      );
    }
    return kept;
  }

  async findBestMatch(query: Float32Array | readonly number[], version: string, threshold = 0.6, book?: string): Promise<VerseMatch | null> {
    return (await this.findMatches(query, version, threshold, 1, book))[0] ?? null;
  }

  /** Stores records in one transaction, as chunks; those of a version held in memory join it there. */
  async saveEmbeddings(records: readonly VerseEmbedding[]): Promise<void> {
    if (records.length === 0) return;
    const db = await this.db();
    const tx = db.transaction(EMBEDDING_STORE, "readwrite");
    for (const chunk of chunksOf(records)) void tx.store.put(chunk).catch(() => undefined);
    await tx.done;
    const cached = this.cache.get(records[0].version);
    if (cached) cached.add(records.filter((r) => r.model === cached.model && r.version === cached.version));
  }
}
