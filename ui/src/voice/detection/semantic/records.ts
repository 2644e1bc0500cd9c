// The shape of the stored verse vectors: one verse's embedding, and the chunks the page database
// keeps (many verses of one version and model in one record, their vectors end to end).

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

export type VerseMeta = Omit<VerseEmbedding, "embedding" | "model">;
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
