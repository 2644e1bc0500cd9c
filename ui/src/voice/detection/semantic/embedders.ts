// The two embedders the page runs: the background worker, and the pipeline on the page's own
// thread that takes over when the worker cannot be started or has died.
import type { LiveLogger } from "../../../live/services";
import type { Embedder, ModelLocation } from "./embedder";
import { createExtractor, type Extract } from "./pipeline";
import type { WorkerReply, WorkerRequest } from "./workerProtocol";

const TAG = "[VectorDB]";
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** What the worker embedder needs of a worker. */
export interface WorkerLike {
  postMessage(message: WorkerRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<WorkerReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
}

/** The program's own embedding worker, a module worker shipped as its own asset. */
export function createEmbeddingWorker(): WorkerLike {
  return new Worker(new URL("./embeddingWorker.ts", import.meta.url), { type: "module", name: "kivo-embedding" }) as unknown as WorkerLike;
}

interface Waiting {
  resolve(reply: WorkerReply): void;
  reject(error: Error): void;
}

/**
 * Embeds in the background worker. Started at most once; a worker that cannot be created, fails
 * its start or crashes is marked failed for the rest of the page's life, and every caller still
 * waiting on it is rejected.
 */
export class WorkerEmbedder implements Embedder {
  private worker: WorkerLike | null = null;
  private workerReady = false;
  private workerFailed = false;
  private workerInitPromise: Promise<boolean> | null = null;
  private readonly pending = new Map<number, Waiting>();
  private nextRequestId = 1;

  constructor(
    private readonly create: () => WorkerLike,
    private readonly logger: LiveLogger,
  ) {}

  get ready(): boolean {
    return this.workerReady;
  }

  get failed(): boolean {
    return this.workerFailed;
  }

  /** Starts the worker with the model at `location`; true once it answers "init". */
  start(location: ModelLocation): Promise<boolean> {
    if (this.workerReady) return Promise.resolve(true);
    if (this.workerFailed) return Promise.resolve(false);
    this.workerInitPromise ??= this.boot(location);
    return this.workerInitPromise;
  }

  private async boot(location: ModelLocation): Promise<boolean> {
    let worker: WorkerLike;
    try {
      worker = this.create();
    } catch (e) {
      this.logger.warn(`${TAG} Could not create embedding worker — using main thread:`, errorText(e));
      this.workerFailed = true;
      return false;
    }
    this.worker = worker;
    worker.onmessage = (event) => {
      const reply = event.data;
      const waiting = this.pending.get(reply?.id);
      if (!waiting) return;
      this.pending.delete(reply.id);
      if (reply.ok) waiting.resolve(reply);
      else waiting.reject(new Error(reply.error || "Embedding worker error"));
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      this.crashed();
    };
    try {
      await this.request({ id: 0, type: "init", location });
      this.workerReady = true;
      this.logger.info(`${TAG} Embedding worker ready (off-main-thread).`);
      return true;
    } catch (e) {
      if (!this.workerFailed) {
        this.logger.warn(`${TAG} Embedding worker init failed — using main thread:`, errorText(e));
        this.drop();
      }
      return false;
    }
  }

  private crashed(): void {
    this.logger.error(`${TAG} Embedding worker crashed — falling back to main thread.`);
    this.drop();
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const w of waiting) w.reject(new Error("Embedding worker crashed"));
  }

  private drop(): void {
    this.workerReady = false;
    this.workerFailed = true;
    const worker = this.worker;
    this.worker = null;
    if (worker) {
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
    }
  }

  private request(message: WorkerRequest): Promise<WorkerReply> {
    const worker = this.worker;
    if (!worker) return Promise.reject(new Error("Embedding worker crashed"));
    const id = this.nextRequestId++;
    return new Promise<WorkerReply>((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      try {
        worker.postMessage({ ...message, id });
      } catch (e) {
        this.pending.delete(id);
        reject(e instanceof Error ? e : new Error(String(e)));
      }
    });
  }

  async embed(text: string): Promise<Float32Array> {
    const reply = await this.request({ id: 0, type: "embed", text });
    const data = reply.ok ? reply.data : undefined;
    if (!ArrayBuffer.isView(data) || Object.prototype.toString.call(data) !== "[object Float32Array]") throw new Error("Embedding worker error");
    return data;
  }

  /** Ends the worker (the page is going away). */
  terminate(): void {
    if (this.worker) this.drop();
  }
}

/** An embedder with a load step: the page's own pipeline, or a stand-in in tests. */
export interface LoadableEmbedder extends Embedder {
  readonly loaded: boolean;
  /** Makes the extractor available; callers that arrive while it loads wait for the same load. */
  load(location: ModelLocation): Promise<void>;
}

/** The feature-extraction pipeline on the page's own thread. */
export class PipelineEmbedder implements LoadableEmbedder {
  private extractor: Extract | null = null;
  private loading: Promise<void> | null = null;

  constructor(private readonly logger: LiveLogger) {}

  get loaded(): boolean {
    return this.extractor !== null;
  }

  load(location: ModelLocation): Promise<void> {
    if (this.extractor) return Promise.resolve();
    this.loading ??= this.build(location).finally(() => {
      this.loading = null;
    });
    return this.loading;
  }

  private async build(location: ModelLocation): Promise<void> {
    try {
      this.logger.info(`${TAG} Loading the embedding runtime in the page.`);
      this.logger.info(`${TAG} Initializing ONNX Embedding Model (all-MiniLM-L6-v2) on main thread...`);
      this.extractor = await createExtractor(location);
      this.logger.info(`${TAG} Main-thread embedding model ready.`);
    } catch (e) {
      this.logger.error(`${TAG} Initialization failure:`, errorText(e));
      throw e;
    }
  }

  async embed(text: string): Promise<Float32Array> {
    if (!this.extractor) throw new Error(`${TAG} Extractor failed to initialize`);
    return this.extractor(text);
  }
}
