// The verse index as the voice hub shows it: prepared when the hub opens (loaded when the
// default version is indexed, built with progress when it is not), and the notice when the
// model is not installed. One announcement per change, through subscribe.
import type { LiveLogger } from "../../../live/services";
import { MODEL_NOT_INSTALLED, isModelNotInstalled } from "./embedder";
import type { EmbeddingService } from "./embeddingService";
import type { VectorDB } from "./vectorDb";

export interface IndexStatus {
  /** The version being prepared or indexed, or the one last prepared. */
  version: string | null;
  indexing: boolean;
  /** Verses done of all verses, 0..1, while indexing. */
  progress: number;
  /** "Semantic search unavailable: model not installed", or empty. */
  notice: string;
}

export interface IndexStatusOptions {
  vectorDb: Pick<VectorDB, "init" | "loadVersion">;
  embeddings: Pick<EmbeddingService, "isVersionIndexed" | "indexVersion">;
  /** Told while indexing runs (its semantic check is skipped meanwhile). */
  processor: { setIndexingActive(active: boolean): void };
  logger: LiveLogger;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class SemanticIndexStatus {
  private state: IndexStatus = { version: null, indexing: false, progress: 0, notice: "" };
  private readonly listeners = new Set<() => void>();
  private running: Promise<void> | null = null;

  constructor(private readonly options: IndexStatusOptions) {}

  getSnapshot(): IndexStatus {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private patch(p: Partial<IndexStatus>): void {
    this.state = { ...this.state, ...p };
    for (const l of [...this.listeners]) l();
  }

  /** Gets the version's vectors ready; one preparation at a time. */
  prepare(version: string): Promise<void> {
    this.running ??= this.run(version).finally(() => {
      this.running = null;
    });
    return this.running;
  }

  private async run(version: string): Promise<void> {
    const { vectorDb, embeddings, processor, logger } = this.options;
    this.patch({ version, notice: "" });
    let indexed = false;
    try {
      indexed = await embeddings.isVersionIndexed(version);
      // Without the model nothing can be embedded: say so instead of failing on every verse.
      await vectorDb.init();
      if (indexed) {
        await vectorDb.loadVersion(version);
        return;
      }
    } catch (e) {
      if (isModelNotInstalled(e)) {
        logger.warn(`[VoiceModeHub] ${MODEL_NOT_INSTALLED}`);
        this.patch({ notice: MODEL_NOT_INSTALLED });
      } else {
        logger.warn("[VoiceModeHub] Failed to pre-init vectorDb:", errorText(e));
      }
      return;
    }
    this.patch({ indexing: true, progress: 0 });
    processor.setIndexingActive(true);
    try {
      await embeddings.indexVersion(version, (progress) => this.patch({ progress }));
    } finally {
      processor.setIndexingActive(false);
      this.patch({ indexing: false, progress: 0 });
    }
  }
}
