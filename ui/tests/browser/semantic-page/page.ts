// A bare page for the browser tests: the command bridge, the page's vector store with its real
// worker and page-thread pipeline, and the index status the voice hub shows.
import { ensureBridge } from "../../../src/bridge";
import { MemoryLogger } from "../../../src/live/test/services";
import { WorkerEmbedder, createEmbeddingWorker } from "../../../src/voice/detection/semantic/embedders";
import { EmbeddingService } from "../../../src/voice/detection/semantic/embeddingService";
import { SemanticIndexStatus } from "../../../src/voice/detection/semantic/indexStatus";
import { coreModelLocator } from "../../../src/voice/detection/semantic/modelLocator";
import { VectorDB } from "../../../src/voice/detection/semantic/vectorDb";

interface Probe {
  db: VectorDB;
  logger: MemoryLogger;
  status: SemanticIndexStatus;
}

declare global {
  interface Window {
    __semantic?: {
      make(modelId: string): Probe;
      worker(modelId: string): Promise<WorkerEmbedder>;
      logs(p: Probe): string[];
    };
  }
}

ensureBridge();
window.__semantic = {
  make(modelId: string): Probe {
    const logger = new MemoryLogger();
    const db = new VectorDB({ logger, modelId, locate: coreModelLocator(modelId) });
    const embeddings = new EmbeddingService({ vectorDb: db, logger, verses: { countVerses: async () => 0, getAllVerses: async () => [] } });
    const status = new SemanticIndexStatus({ vectorDb: db, embeddings, processor: { setIndexingActive() {} }, logger });
    return { db, logger, status };
  },
  /** The worker embedder alone, started on the model. */
  async worker(modelId: string): Promise<WorkerEmbedder> {
    const worker = new WorkerEmbedder(createEmbeddingWorker, new MemoryLogger());
    await worker.start(await coreModelLocator(modelId)());
    return worker;
  },
  logs: (p) => p.logger.lines.map((l) => `${l.level} ${l.message}`),
};
