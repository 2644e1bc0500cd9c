// The voice hub's detection on the console: the detector with its model and semantic tracks, the
// last-resort check, the transcript dispatch and the verse index, over the page's one vector
// store. The hub shows one snapshot of it (paraphrase switch, transcript, index progress and the
// model notice) and hears its changes through one subscribe.
import { bibleService } from "../../bible/bibleService";
import type { LiveLogger } from "../../live/services";
import type { CommandRouter, VoiceAutoProjection } from "../autoProjection";
import { DetectionParser, type DetectionAI, type Timers } from "./detectionTracks";
import { EmbeddingService, type VerseSource } from "./semantic/embeddingService";
import { SemanticIndexStatus, type IndexStatus } from "./semantic/indexStatus";
import { coreModelLocator } from "./semantic/modelLocator";
import { VectorDB } from "./semantic/vectorDb";
import type { CommandSettings } from "./spokenCommands";
import { TranscriptDispatch, type DetectionSnapshot, type TranscriptFlags } from "./transcriptDispatch";
import { TranscriptProcessor } from "./transcriptProcessor";

let pageStore: VectorDB | null = null;

/** The page's one vector store, made on first use. */
export function pageVectorDb(logger: LiveLogger): VectorDB {
  pageStore ??= new VectorDB({ logger, locate: coreModelLocator() });
  return pageStore;
}

export interface VoiceDetectionSetup {
  /** The page's AI service (its chat call and whether it has a client). */
  ai: DetectionAI;
  projection: Pick<VoiceAutoProjection, "triggerDetection" | "getSnapshot">;
  router: Pick<CommandRouter, "defaultVersionId">;
  commands: { matchVoiceCommand(text: string, settings: CommandSettings): boolean; reset?(): void };
  settings: () => CommandSettings;
  logger: LiveLogger;
  now?: () => number;
  timers?: Timers;
  verses?: VerseSource;
  vectorDb?: VectorDB;
  onSpeech?: () => void;
  storage?: Pick<Storage, "getItem" | "setItem"> | null;
}

export interface VoiceDetectionSnapshot extends DetectionSnapshot {
  index: IndexStatus;
}

export class VoiceDetection {
  readonly vectorDb: VectorDB;
  readonly embeddings: EmbeddingService;
  readonly parser: DetectionParser;
  readonly processor: TranscriptProcessor;
  readonly dispatch: TranscriptDispatch;
  readonly index: SemanticIndexStatus;
  private snapshot: VoiceDetectionSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly unsubscribe: (() => void)[];

  constructor(private readonly setup: VoiceDetectionSetup) {
    const { logger } = setup;
    const defaultVersion = () => setup.router.defaultVersionId();
    this.vectorDb = setup.vectorDb ?? pageVectorDb(logger);
    const verses: VerseSource = setup.verses ?? { countVerses: (v) => bibleService.countVerses(v), getAllVerses: (v) => bibleService.getAllVerses(v) };
    this.embeddings = new EmbeddingService({ vectorDb: this.vectorDb, verses, logger });
    this.parser = new DetectionParser({ logger, now: setup.now, ai: setup.ai, index: this.vectorDb, defaultVersion, timers: setup.timers });
    this.processor = new TranscriptProcessor({ index: this.vectorDb, logger });
    this.index = new SemanticIndexStatus({ vectorDb: this.vectorDb, embeddings: this.embeddings, processor: this.processor, logger });
    this.dispatch = new TranscriptDispatch({
      parser: this.parser,
      processor: this.processor,
      commands: setup.commands,
      projection: setup.projection,
      settings: setup.settings,
      passage: () => {
        const s = setup.projection.getSnapshot();
        return s.projected ?? s.history[0] ?? null;
      },
      defaultVersion,
      onSpeech: setup.onSpeech,
      storage: setup.storage,
      logger,
    });
    this.snapshot = { ...this.dispatch.getSnapshot(), index: this.index.getSnapshot() };
    const changed = () => {
      this.snapshot = { ...this.dispatch.getSnapshot(), index: this.index.getSnapshot() };
      for (const l of [...this.listeners]) l();
    };
    this.unsubscribe = [this.dispatch.subscribe(changed), this.index.subscribe(changed)];
  }

  getSnapshot(): VoiceDetectionSnapshot {
    return this.snapshot;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The hub opened: the default version's vectors are loaded, or built. */
  async prepareIndex(): Promise<void> {
    await this.index.prepare(await this.setup.router.defaultVersionId());
  }

  setParaphraseEnabled(enabled: boolean): Promise<void> {
    return this.dispatch.setParaphraseEnabled(enabled);
  }

  handleTranscript(text: string, flags: TranscriptFlags): Promise<void> {
    return this.dispatch.handleTranscript(text, flags);
  }

  /** A hard stop of the voice session: the cache, the model request in flight and the last accepted text go. */
  stopSession(): void {
    this.parser.clearSessionState();
    this.processor.reset();
    this.setup.commands.reset?.();
  }

  destroy(): void {
    this.stopSession();
    for (const u of this.unsubscribe) u();
    this.listeners.clear();
  }
}
