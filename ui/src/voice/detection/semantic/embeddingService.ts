// The verse indexer: embeds every verse of a version once and stores the vectors with the model
// that made them. A version counts as indexed when it holds one vector of the current model for
// every verse it has, whatever its size (a New Testament alone is as complete as a whole Bible).
import type { BibleVerse } from "../../../bible/types";
import { getKivoDB, type KivoDB } from "../../../content/db";
import type { LiveLogger } from "../../../live/services";
import {
  BY_VERSION_MODEL, EMBEDDING_STORE, embeddingId, isChunk, makeChunk, recordVerses, versesUnderKey, type StoredEmbedding, type VectorDB, type VerseEmbedding,
} from "./vectorDb";

const TAG = "[EmbeddingService]";
export const INDEX_BATCH = 50;

type VerseRecord = Pick<BibleVerse, "book" | "chapter" | "verse" | "text">;

/** Where the verses of a version come from (the Bible library, else the page's own storage). */
export interface VerseSource {
  countVerses(version: string): Promise<number>;
  getAllVerses(version: string): Promise<VerseRecord[]>;
}

export interface EmbeddingServiceOptions {
  vectorDb: Pick<VectorDB, "embed" | "saveEmbeddings" | "modelId">;
  verses: VerseSource;
  logger: LiveLogger;
  db?: () => Promise<KivoDB>;
  /** Hands control back to the page between batches (a zero-delay timer). */
  yieldToPage?: () => Promise<void>;
}

const zeroDelay = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class EmbeddingService {
  /** The versions being indexed now. */
  readonly indexingVersions = new Set<string>();
  private readonly db: () => Promise<KivoDB>;
  private readonly yieldToPage: () => Promise<void>;

  constructor(private readonly options: EmbeddingServiceOptions) {
    this.db = options.db ?? getKivoDB;
    this.yieldToPage = options.yieldToPage ?? zeroDelay;
  }

  private get model(): string {
    return this.options.vectorDb.modelId;
  }

  /** How many vectors of the current model the version holds. */
  async countEmbeddings(version: string): Promise<number> {
    // A chunk's key says how many verses it holds: the keys alone are read.
    const keys = await (await this.db()).transaction(EMBEDDING_STORE).store.index(BY_VERSION_MODEL).getAllKeys([version, this.model]);
    return keys.reduce<number>((n, key) => n + versesUnderKey(key), 0);
  }

  /** True when the version holds a vector of the current model for each of its verses. */
  async isVersionIndexed(version: string): Promise<boolean> {
    const [verses, held] = await Promise.all([this.options.verses.countVerses(version), this.countEmbeddings(version)]);
    return verses > 0 && held === verses;
  }

  /**
   * Embeds the verses of a version that have no vector of the current model yet, in batches of
   * 50, saving each batch; vectors of verses the version no longer has are removed. One run per
   * version at a time.
   */
  async indexVersion(version: string, progress?: (fraction: number) => void): Promise<void> {
    if (this.indexingVersions.has(version)) return;
    this.indexingVersions.add(version);
    const { logger, vectorDb } = this.options;
    try {
      logger.info(`${TAG} Fetching all verses for version: ${version}...`);
      const verses = await this.options.verses.getAllVerses(version);
      if (verses.length === 0) {
        logger.error(`${TAG} No verses found in DB for ${version}. Cannot index.`);
        return;
      }
      const wanted = new Map(verses.map((v) => [embeddingId(version, v.book, v.chapter, v.verse), v]));
      const done = await this.settle(version, wanted);
      const todo = [...wanted].filter(([id]) => !done.has(id)).map(([, v]) => v);
      let count = verses.length - todo.length;
      if (todo.length > 0) progress?.(count / verses.length);
      for (let start = 0; start < todo.length; start += INDEX_BATCH) {
        const batch: VerseEmbedding[] = [];
        for (const v of todo.slice(start, start + INDEX_BATCH)) {
          try {
            const embedding = await vectorDb.embed(v.text);
            batch.push({
              id: embeddingId(version, v.book, v.chapter, v.verse),
              version,
              book: v.book,
              chapter: v.chapter,
              verse: v.verse,
              embedding,
              text: v.text,
              model: this.model,
            });
          } catch (e) {
            logger.warn(`${TAG} Failed to embed verse ${v.book} ${v.chapter}:${v.verse}:`, errorText(e));
          }
        }
        if (batch.length > 0) await vectorDb.saveEmbeddings(batch);
        count += Math.min(INDEX_BATCH, todo.length - start);
        progress?.(count / verses.length);
        await this.yieldToPage();
      }
      logger.info(`${TAG} Completed indexing for ${version}.`);
    } catch (e) {
      logger.error(`${TAG} Fatal error during indexing:`, errorText(e));
    } finally {
      this.indexingVersions.delete(version);
    }
  }

  /**
   * The ids that already hold a vector of the current model. Another model's records of the
   * version are deleted (this run embeds their verses again), and so are the verses that belong
   * to no verse the version has any more (a chunk is written again without them).
   */
  private async settle(version: string, wanted: ReadonlyMap<string, unknown>): Promise<Set<string>> {
    const db = await this.db();
    const records = await db.getAllFromIndex<StoredEmbedding>(EMBEDDING_STORE, "by_version", version);
    const done = new Set<string>();
    const gone: IDBValidKey[] = [];
    const rewritten: StoredEmbedding[] = [];
    for (const r of records) {
      const verses = recordVerses(r);
      const kept = r.model === this.model ? verses.filter((v) => wanted.has(v.meta.id)) : [];
      for (const v of kept) done.add(v.meta.id);
      if (kept.length === verses.length && verses.length > 0) continue;
      gone.push(r.id);
      if (kept.length > 0) rewritten.push(isChunk(r) ? makeChunk(r.version, r.model, kept) : r);
    }
    if (gone.length > 0) {
      const tx = db.transaction(EMBEDDING_STORE, "readwrite");
      for (const id of gone) void tx.store.delete(id).catch(() => undefined);
      for (const r of rewritten) void tx.store.put(r).catch(() => undefined);
      await tx.done;
    }
    return done;
  }
}
