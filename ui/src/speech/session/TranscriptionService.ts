// The one way the voice hub uses speech recognition. It holds one speech provider, chosen by type,
// switches providers on request, passes on the current provider's status records only, and turns
// raw transcripts into what detection needs: final texts, interim texts, and word windows (the
// last words of an interim text, so a reference is found while the speaker is still talking).

import { PageLogger } from "../../core/PageLogger";
import { NO_KEY, type StoredKey } from "../../settings/aiSettings";
import { fixSecondMishearing } from "../../bible/spokenSecond";
import { DEFAULT_PROVIDER, SPEECH_PROVIDERS } from "../providers";
import type { AudioChunk, ProviderSetup, SpeechProvider, SpeechProviderRow, StatusListener } from "../providers/speechProvider";

const TAG = "[TranscriptionService]";

/** What the service takes of a provider's row. */
export type ProviderRow = Pick<SpeechProviderRow, "create" | "defaultModel">;
export type { ProviderSetup };

const PROVIDER_ROWS: Readonly<Record<string, ProviderRow>> = Object.fromEntries(SPEECH_PROVIDERS.map((p) => [p.id, p]));


/** The text ends (after white space and . , ! ?) in a digit or a number word. */
export const CITATION_TAIL =
  /(?:\d|\b(?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety|hundred))[\s.,!?]*$/i;

export type ServiceTranscriptHandler = (text: string, isFinal: boolean, isWindow?: boolean) => void;

export interface TranscriptionDeps {
  providers?: Readonly<Record<string, ProviderRow>>;
  now?: () => number;
  logger?: Pick<typeof PageLogger, "info" | "warn" | "error">;
}

export class TranscriptionService {
  static readonly WORD_WINDOW_STRIDE = 4;
  static readonly WORD_WINDOW_SIZE = 12;
  static readonly WORD_WINDOW_THROTTLE_MS = 150;

  private provider: SpeechProvider | null = null;
  private readonly onTranscript: ServiceTranscriptHandler;
  private readonly onError: (message: string) => void;
  private activeProviderType = DEFAULT_PROVIDER.id;
  private apiKey: StoredKey = NO_KEY;
  private model = "";
  private silenceGateEnabled = false;
  private silenceGateHangoverMs: number | undefined;
  private silenceThreshold: number | undefined;
  private statusListener: StatusListener | null = null;
  private lastWordCount = 0;
  private lastWindowTime = 0;
  private readonly providers: Readonly<Record<string, ProviderRow>>;
  private readonly now: () => number;
  private readonly log: Pick<typeof PageLogger, "info" | "warn" | "error">;

  constructor(
    apiKey: StoredKey,
    onTranscript: ServiceTranscriptHandler,
    onError: (message: string) => void,
    providerType = DEFAULT_PROVIDER.id,
    model = "",
    gateEnabled = false,
    hangoverMs?: number,
    threshold?: number,
    deps: TranscriptionDeps = {},
  ) {
    this.onTranscript = onTranscript;
    this.onError = onError;
    this.providers = deps.providers ?? PROVIDER_ROWS;
    this.now = deps.now ?? (() => Date.now());
    this.log = deps.logger ?? PageLogger;
    this.store(providerType, apiKey, model, gateEnabled, hangoverMs, threshold);
    this.provider = this.createProvider();
  }

  get providerType(): string {
    return this.activeProviderType;
  }

  /** The current provider (the voice session and tests look at its kind). */
  get currentProvider(): SpeechProvider | null {
    return this.provider;
  }

  private store(type: string, key: StoredKey, model: string, gate: boolean, hang?: number, threshold?: number) {
    this.activeProviderType = type;
    this.apiKey = key;
    this.model = model;
    this.silenceGateEnabled = gate;
    this.silenceGateHangoverMs = hang;
    this.silenceThreshold = threshold;
  }

  private createProvider(): SpeechProvider {
    let row = this.providers[this.activeProviderType];
    if (!row) {
      this.log.warn(`${TAG} unknown provider type "${this.activeProviderType}"; falling back to ${DEFAULT_PROVIDER.label}`);
      row = this.providers[DEFAULT_PROVIDER.id] ?? DEFAULT_PROVIDER;
    }
    // Everything a replaced provider says afterwards is dropped: its late status and its
    // transcripts (a session that ends may still deliver a last final).
    let provider: SpeechProvider | null = null;
    const isCurrent = () => provider !== null && provider === this.provider;
    provider = row.create({
      key: this.apiKey,
      model: this.model || row.defaultModel || "",
      onTranscript: (text, isFinal) => {
        if (isCurrent()) this.handleRaw(text, isFinal);
      },
      onError: (message) => {
        if (isCurrent()) this.onError(message);
      },
      gateEnabled: this.silenceGateEnabled,
      hangoverMs: this.silenceGateHangoverMs,
      threshold: this.silenceThreshold,
    });
    provider.setStatusListener((status) => {
      if (isCurrent()) this.statusListener?.(status);
    });
    return provider;
  }

  async setProvider(
    type: string,
    key: StoredKey,
    model = "",
    gateEnabled = false,
    hangoverMs?: number,
    threshold?: number,
  ): Promise<void> {
    const old = this.provider;
    this.provider = null;
    if (old) {
      old.setStatusListener(null);
      await old.disconnect();
    }
    this.store(type, key, model, gateEnabled, hangoverMs, threshold);
    this.provider = this.createProvider();
    const gate = gateEnabled ? `on (${hangoverMs ?? "default"} ms)` : "off";
    this.log.info(`${TAG} provider ${type}, model ${model || "default"}, silence gate ${gate}`);
  }

  setStatusListener(listener: StatusListener | null): void {
    this.statusListener = listener;
  }

  hasSupport(): boolean {
    return this.provider?.hasSupport() ?? false;
  }

  async connect(sampleRate = 16000): Promise<void> {
    if (!this.provider) throw new Error(`${TAG} no speech provider`);
    return this.provider.connect(sampleRate);
  }

  sendAudio(chunk: AudioChunk): void {
    this.provider?.sendAudio(chunk);
  }

  async disconnect(): Promise<void> {
    await this.provider?.disconnect();
  }

  resetTranscriptState(): void {
    this.lastWordCount = 0;
    this.lastWindowTime = 0;
  }

  private handleRaw(raw: string, isFinal: boolean): void {
    const text = fixSecondMishearing(raw);
    if (isFinal) {
      this.resetTranscriptState();
      this.onTranscript(text, true);
      return;
    }
    this.onTranscript(text, false, false);
    const words = text.trim().split(/\s+/).filter(Boolean);
    const n = words.length;
    const now = this.now();
    const enoughWords = n - this.lastWordCount >= TranscriptionService.WORD_WINDOW_STRIDE;
    const due = (enoughWords || CITATION_TAIL.test(text)) && now - this.lastWindowTime >= TranscriptionService.WORD_WINDOW_THROTTLE_MS;
    if (!due) return;
    this.lastWordCount = n;
    this.lastWindowTime = now;
    this.onTranscript(words.slice(-TranscriptionService.WORD_WINDOW_SIZE).join(" "), false, true);
  }
}
