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
/** One verse of a chunk: what a match answers besides its vector. */
export type ChunkRow = Omit<VerseMeta, "version">;

/**
 * How the store keeps vectors: many verses of one version and model in one record, their
 * vectors end to end in one Float32Array (row i of `vectors` belongs to `rows[i]`). A page reads
 * a few hundred of them where it would read a record per verse. The key says how many verses it
 * holds, so the count of a version's vectors needs only the keys.
 */
export interface EmbeddingChunk {
  id: ChunkKey;
  version: string;
  model: string;
  rows: ChunkRow[];
  vectors: Float32Array;
}

/** Version, model, the first verse's id, and the number of verses. */
export type ChunkKey = [version: string, model: string, first: string, count: number];

/** A record of the store: a chunk, or one verse alone (as the store was first written, still read). */
export type StoredEmbedding = EmbeddingChunk | VerseEmbedding;

export const isChunk = (r: StoredEmbedding): r is EmbeddingChunk => Array.isArray(r.id);

/** The number of verses the record under this key holds. */
export const versesUnderKey = (key: IDBValidKey): number => (Array.isArray(key) ? Number(key[3]) || 0 : 1);

/** One chunk of the verses (all of one version and model, each vector of the same length). */
export function makeChunk(version: string, model: string, verses: readonly { meta: ChunkRow; vector: Float32Array }[]): EmbeddingChunk {
  const dim = verses[0]?.vector.length ?? 0;
  const vectors = new Float32Array(dim * verses.length);
  verses.forEach((v, i) => vectors.set(v.vector, i * dim));
  return { id: [version, model, verses[0]?.meta.id ?? "", verses.length], version, model, rows: verses.map((v) => v.meta), vectors };
}

/** Each verse of a record with its vector (a view into the chunk's array). */
export function recordVerses(r: StoredEmbedding): { meta: ChunkRow; vector: Float32Array }[] {
  if (!isChunk(r)) {
    const { id, book, chapter, verse, text } = r;
    return isFloat32Array(r.embedding) ? [{ meta: { id, book, chapter, verse, text }, vector: r.embedding }] : [];
  }
  if (!isFloat32Array(r.vectors) || r.rows.length === 0) return [];
  const dim = r.vectors.length / r.rows.length;
  if (!Number.isInteger(dim) || dim === 0) return [];
  return r.rows.map((meta, i) => ({ meta, vector: r.vectors.subarray(i * dim, (i + 1) * dim) }));
}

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

  /** Adds the verses of stored records (a verse whose id is held already replaces its row); answers how many were taken. */
  add(records: readonly StoredEmbedding[]): number {
    const verses = records.map((r) => recordVerses(r));
    // Room for them all at once, not a copy of the matrix per doubling.
    const incoming = verses.reduce((n, list) => n + list.length, 0);
    if (this.dim === 0) this.dim = verses.find((list) => list.length > 0)?.[0].vector.length ?? 0;
    if (incoming > 0 && this.dim > 0) this.reserve(this.count + incoming);
    let taken = 0;
    records.forEach((r, i) => {
      for (const { meta, vector } of verses[i]) if (this.addRow(r.version, meta, vector)) taken++;
    });
    return taken;
  }

  private addRow(version: string, m: ChunkRow, e: Float32Array): boolean {
    if (e.length === 0 || e.length !== this.dim) return false;
    let row = this.rows.get(m.id);
    if (row === undefined) {
      row = this.count++;
      this.grow(this.count);
      this.rows.set(m.id, row);
      const key = m.book.toLowerCase();
      const list = this.books.get(key);
      if (list) list.push(row);
      else this.books.set(key, [row]);
    }
    this.meta[row] = { id: m.id, version, book: m.book, chapter: m.chapter, verse: m.verse, text: m.text };
    this.matrix.set(e, row * this.dim);
    return true;
  }

  private reserve(rows: number): void {
    if (rows * this.dim <= this.matrix.length) return;
    const next = new Float32Array(rows * this.dim);
    next.set(this.matrix.subarray(0, this.count * this.dim));
    this.matrix = next;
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

/**
 * The dot products of `q` with the first `count` rows of `matrix`, into `out`: four rows a pass,
 * so each element of `q` is read once for four rows, two running sums a row.
 */
function dotsInto(q: Float32Array, matrix: Float32Array, dim: number, count: number, out: Float64Array): void {
  const even = dim - (dim % 2);
  let row = 0;
  for (; row + 3 < count; row += 4) {
    const b0 = row * dim;
    const b1 = b0 + dim;
    const b2 = b1 + dim;
    const b3 = b2 + dim;
    let a0 = 0, a1 = 0, c0 = 0, c1 = 0, d0 = 0, d1 = 0, e0 = 0, e1 = 0; // prettier-ignore
    let i = 0;
    for (; i < even; i += 2) {
      const x = q[i];
      const y = q[i + 1];
      a0 += x * matrix[b0 + i];
      c0 += x * matrix[b1 + i];
      d0 += x * matrix[b2 + i];
      e0 += x * matrix[b3 + i];
      a1 += y * matrix[b0 + i + 1];
      c1 += y * matrix[b1 + i + 1];
      d1 += y * matrix[b2 + i + 1];
      e1 += y * matrix[b3 + i + 1];
    }
    if (i < dim) {
      const x = q[i];
      a0 += x * matrix[b0 + i];
      c0 += x * matrix[b1 + i];
      d0 += x * matrix[b2 + i];
      e0 += x * matrix[b3 + i];
    }
    out[row] = a0 + a1;
    out[row + 1] = c0 + c1;
    out[row + 2] = d0 + d1;
    out[row + 3] = e0 + e1;
  }
  for (; row < count; row++) out[row] = dotAt(q, matrix, row * dim, dim);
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
  /** The scores of one scan, kept between searches. */
  private dots = new Float64Array(0);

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

  private scratch(rows: number): Float64Array {
    if (this.dots.length < rows) this.dots = new Float64Array(rows);
    return this.dots;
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
    const rows = book ? vectors.bookRows(book) : undefined;
    const q = query instanceof Float32Array ? query : Float32Array.from(query);
    const qn = squaredNorm(q);
    const unit = Math.abs(qn - 1) < 0.05;
    const { matrix, dim } = vectors;
    const hits: { row: number; score: number }[] = [];
    const cosine = (row: number, dot: number) => {
      if (unit) return dot;
      const base = row * dim;
      const root = Math.sqrt(qn * squaredNorm(matrix.subarray(base, base + dim)));
      return root === 0 ? 0 : dot / root;
    };
    if (rows) {
      for (const row of rows) {
        const s = cosine(row, dotAt(q, matrix, row * dim, dim));
        if (s >= threshold) hits.push({ row, score: s });
      }
    } else {
      const dots = this.scratch(vectors.count);
      dotsInto(q, matrix, dim, vectors.count, dots);
      for (let row = 0; row < vectors.count; row++) {
        const s = cosine(row, dots[row]);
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

/** The most verses one chunk holds (a batch of indexing is smaller; a repacked version is cut in these). */
export const CHUNK_VERSES = 1000;

/** The records as chunks: one per version, model and vector length, at most CHUNK_VERSES verses each. */
export function chunksOf(records: readonly VerseEmbedding[]): EmbeddingChunk[] {
  const groups = new Map<string, VerseEmbedding[]>();
  for (const r of records) {
    if (!isFloat32Array(r.embedding) || r.embedding.length === 0) continue;
    const key = JSON.stringify([r.version, r.model, r.embedding.length]);
    const list = groups.get(key);
    if (list) list.push(r);
    else groups.set(key, [r]);
  }
  const out: EmbeddingChunk[] = [];
  for (const list of groups.values()) {
    for (let i = 0; i < list.length; i += CHUNK_VERSES) {
      const part = list.slice(i, i + CHUNK_VERSES);
      out.push(makeChunk(part[0].version, part[0].model, part.map(({ id, book, chapter, verse, text, embedding }) => ({ meta: { id, book, chapter, verse, text }, vector: embedding }))));
    }
  }
  return out;
}
