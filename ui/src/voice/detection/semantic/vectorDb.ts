// The verse vectors of the voice features: every embedding of a version held in one contiguous
// Float32Array, scored against a spoken sentence by a linear scan, and the embedders behind them
// (the worker first, the page's own thread second).
import { getKivoDB, type KivoDB } from "../../../content/db";
import type { LiveLogger } from "../../../live/services";
import { EMBEDDING_MODEL_ID, isModelNotInstalled, type Embedder, type ModelLocation, type ModelLocator } from "./embedder";
import { PipelineEmbedder, WorkerEmbedder, createEmbeddingWorker, type LoadableEmbedder, type WorkerLike } from "./embedders";

const TAG = "[VectorDB]";
export const EMBEDDING_STORE = "bibleEmbeddings";
export const BY_VERSION_MODEL = "by_version_model";

/** One verse's stored embedding. */
export interface VerseEmbedding {
  /** Version, book, chapter and verse joined by colons ("NKJV:John:3:16"). */
  id: string;
  version: string;
  book: string;
  chapter: number;
  verse: number;
  embedding: Float32Array;
  text: string;
  /** The model that made the embedding: vectors of two models are never compared. */
  model: string;
}

export interface VerseMatch extends VerseEmbedding {
  score: number;
}

export const embeddingId = (version: string, book: string, chapter: number, verse: number) => `${version}:${book}:${chapter}:${verse}`;

type VerseMeta = Omit<VerseEmbedding, "embedding" | "model">;

/** A Float32Array, from this realm or another (a structured clone may come from either). */
export const isFloat32Array = (v: unknown): v is Float32Array =>
  ArrayBuffer.isView(v) && Object.prototype.toString.call(v) === "[object Float32Array]";

/** A version's vectors in memory: row i of `matrix` belongs to `meta[i]`. */
export class VersionVectors {
  dim = 0;
  count = 0;
  matrix = new Float32Array(0);
  readonly meta: VerseMeta[] = [];
  private readonly rows = new Map<string, number>();
  private readonly books = new Map<string, number[]>();

  constructor(readonly version: string, readonly model: string) {}

  /** Adds records (a record whose id is held already replaces its row); answers how many were taken. */
  add(records: readonly VerseEmbedding[]): number {
    let taken = 0;
    for (const r of records) {
      const e = r.embedding;
      if (!isFloat32Array(e) || e.length === 0) continue;
      if (this.dim === 0) this.dim = e.length;
      if (e.length !== this.dim) continue;
      let row = this.rows.get(r.id);
      if (row === undefined) {
        row = this.count++;
        this.grow(this.count);
        this.rows.set(r.id, row);
        const key = r.book.toLowerCase();
        const list = this.books.get(key);
        if (list) list.push(row);
        else this.books.set(key, [row]);
      }
      this.meta[row] = { id: r.id, version: r.version, book: r.book, chapter: r.chapter, verse: r.verse, text: r.text };
      this.matrix.set(e, row * this.dim);
      taken++;
    }
    return taken;
  }

  private grow(rows: number): void {
    const needed = rows * this.dim;
    if (needed <= this.matrix.length) return;
    const next = new Float32Array(Math.max(needed, this.matrix.length * 2, this.dim * 1024));
    next.set(this.matrix.subarray(0, (rows - 1) * this.dim));
    this.matrix = next;
  }

  /** The rows of a book (any case), or undefined when the version has none of it. */
  bookRows(book: string): readonly number[] | undefined {
    return this.books.get(book.toLowerCase());
  }

  vector(row: number): Float32Array {
    return this.matrix.subarray(row * this.dim, (row + 1) * this.dim);
  }

  /** Gives back the memory the growth left unused. */
  trim(): void {
    if (this.matrix.length > this.count * this.dim) this.matrix = this.matrix.slice(0, this.count * this.dim);
  }
}

/** The dot product of `q` and the row of `matrix` starting at `base`; four running sums let the scan keep more multiplications in flight. */
function dotAt(q: Float32Array, matrix: Float32Array, base: number, dim: number): number {
  let a = 0;
  let b = 0;
  let c = 0;
  let d = 0;
  let i = 0;
  for (; i + 3 < dim; i += 4) {
    a += q[i] * matrix[base + i];
    b += q[i + 1] * matrix[base + i + 1];
    c += q[i + 2] * matrix[base + i + 2];
    d += q[i + 3] * matrix[base + i + 3];
  }
  for (; i < dim; i++) a += q[i] * matrix[base + i];
  return a + b + c + d;
}

const squaredNorm = (v: ArrayLike<number>) => {
  let s = 0;
  for (let i = 0; i < v.length; i++) s += v[i] * v[i];
  return s;
};

/** Cosine similarity; with `normA` near 1 (both sides unit vectors) the dot product. */
export function cosineSimilarity(a: ArrayLike<number>, b: ArrayLike<number>, normA?: number): number {
  let dot = 0;
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) dot += a[i] * b[i];
  if (normA !== undefined && Math.abs(normA - 1) < 0.05) return dot;
  const root = Math.sqrt((normA ?? squaredNorm(a)) * squaredNorm(b));
  return root === 0 ? 0 : dot / root;
}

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
    const records = await db.getAllFromIndex<VerseEmbedding>(EMBEDDING_STORE, BY_VERSION_MODEL, [version, this.modelId]);
    if (this.cache.has(version)) return;
    if (records.length === 0) {
      this.logger.warn(`${TAG} No embeddings found for ${version}. Need to generate.`);
      return;
    }
    const vectors = new VersionVectors(version, this.modelId);
    vectors.add(records);
    vectors.trim();
    if (vectors.count === 0) return;
    this.cache.set(version, vectors);
    this.logger.info(`${TAG} Loaded ${vectors.count} embeddings for ${version} into memory.`);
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
    const rows = book ? vectors.bookRows(book) : undefined;
    const q = query instanceof Float32Array ? query : Float32Array.from(query);
    const qn = squaredNorm(q);
    const unit = Math.abs(qn - 1) < 0.05;
    const { matrix, dim } = vectors;
    const hits: { row: number; score: number }[] = [];
    const score = (row: number) => {
      const base = row * dim;
      const dot = dotAt(q, matrix, base, dim);
      if (unit) return dot;
      const root = Math.sqrt(qn * squaredNorm(matrix.subarray(base, base + dim)));
      return root === 0 ? 0 : dot / root;
    };
    if (rows) {
      for (const row of rows) {
        const s = score(row);
        if (s >= threshold) hits.push({ row, score: s });
      }
    } else {
      for (let row = 0; row < vectors.count; row++) {
        const s = score(row);
        if (s >= threshold) hits.push({ row, score: s });
      }
    }
    hits.sort((a, b) => b.score - a.score);
    const kept = hits.slice(0, limit).map(({ row, score: s }) => ({
      ...vectors.meta[row],
      embedding: vectors.vector(row),
      model: vectors.model,
      score: s,
    }));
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

  /** Stores records in one transaction; those of a version held in memory join it there. */
  async saveEmbeddings(records: readonly VerseEmbedding[]): Promise<void> {
    if (records.length === 0) return;
    const db = await this.db();
    const tx = db.transaction(EMBEDDING_STORE, "readwrite");
    for (const r of records) void tx.store.put(r).catch(() => undefined);
    await tx.done;
    const cached = this.cache.get(records[0].version);
    if (cached) cached.add(records.filter((r) => r.model === cached.model && r.version === cached.version));
  }
}
