// The offline speech provider: the microphone's chunks are brought to 16 kHz, an adaptive energy
// detector cuts them into utterances, and each utterance goes as a WAV file to the recognizer in
// the core, one at a time. Every result that is not a known recognizer hallucination comes back
// as a final transcript; there is no interim text.
import { ipc, type IpcRenderer } from "../../bridge";
import { realClock, type Clock } from "../../core/clock";
import PageLogger from "../../core/PageLogger";
import type { LiveLogger } from "../../live/services";
import { checkRecognizer, transcribeWav } from "./recognizer";
import {
  chunkBytes,
  type AudioChunk,
  type ProviderErrorCallback,
  type SpeechProvider,
  type SpeechProviderRow,
  type StatusListener,
  type TranscriptCallback,
} from "./speechProvider";

const TAG = "[WhisperCppProvider]";

export const ENGINE_CHECK_TIMEOUT_MS = 10000;

export const WHISPER_TEXTS = {
  noBridge: "Electron ipcRenderer is not available",
  checkTimeout: "Offline transcription engine did not respond — restart Kivo and try again",
  notReady: "Whisper.cpp offline engine not ready. Pre-bundled files missing.",
  initFailed: "Failed to initialize Whisper.cpp",
  transcriptionFailed: "Transcription failed",
} as const;

/**
 * Brings one chunk to 16 kHz by linear interpolation between neighbouring samples (no low-pass
 * filter, no state between chunks). At 16 kHz the chunk is answered as it is.
 */
export function resampleTo16k(input: Int16Array, rate: number): Int16Array {
  const SR = WhisperCppProvider.SR;
  if (rate === SR) return input;
  // Positions are kept as whole numbers over SR, so that halves are exact and round up.
  const n = Math.round((input.length * SR) / rate);
  const out = new Int16Array(n);
  const last = input.length - 1;
  for (let i = 0; i < n; i++) {
    const at = i * rate;
    const k = Math.floor(at / SR);
    const r = at - k * SR;
    out[i] = k >= last ? input[last] : Math.round((input[k] * (SR - r) + input[k + 1] * r) / SR);
  }
  return out;
}

/** Root mean square of the samples taken as fractions of full scale. */
export function rmsOf(samples: Int16Array): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const s = samples[i] / 32768;
    sum += s * s;
  }
  return samples.length ? Math.sqrt(sum / samples.length) : 0;
}

const WAV_HEADER_BYTES = 44;
const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/**
 * `n` zero samples with room for the WAV header in front of them: `encodeWav` then writes the
 * header into that room and answers the buffer as it is, without copying the samples.
 */
export function samplesWithWavRoom(n: number): Int16Array {
  return new Int16Array(new ArrayBuffer(WAV_HEADER_BYTES + n * 2), WAV_HEADER_BYTES, n);
}

/** A 16 kHz mono 16-bit PCM WAV file: the 44-byte header, then the samples, little-endian. */
export function encodeWav(samples: Int16Array): Uint8Array {
  const dataBytes = samples.length * 2;
  const inPlace =
    LITTLE_ENDIAN && samples.byteOffset === WAV_HEADER_BYTES && samples.buffer.byteLength === WAV_HEADER_BYTES + dataBytes;
  const out = inPlace ? new Uint8Array(samples.buffer) : new Uint8Array(WAV_HEADER_BYTES + dataBytes);
  const view = new DataView(out.buffer);
  const text = (at: number, s: string) => {
    for (let i = 0; i < s.length; i++) out[at + i] = s.charCodeAt(i);
  };
  text(0, "RIFF");
  view.setUint32(4, 36 + dataBytes, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, WhisperCppProvider.SR, true);
  view.setUint32(28, WhisperCppProvider.SR * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, dataBytes, true);
  if (inPlace) return out;
  if (LITTLE_ENDIAN) {
    out.set(new Uint8Array(samples.buffer, samples.byteOffset, dataBytes), WAV_HEADER_BYTES);
  } else {
    for (let i = 0; i < samples.length; i++) view.setInt16(WAV_HEADER_BYTES + i * 2, samples[i], true);
  }
  return out;
}

/** A transcript the recognizer is known to make up from silence or noise; also any text without a letter. */
export function isHallucination(text: string): boolean {
  return WhisperCppProvider.HALLUCINATIONS.has(text.toLowerCase().replace(/[^a-z]/g, ""));
}

export interface WhisperCppProviderOptions {
  logger?: LiveLogger;
  clock?: Clock;
  /** The command bridge; the page's own by default. */
  bridge?: () => IpcRenderer | undefined;
  /** Whether the page carries the command bridge at all; the page's own by default. */
  hasBridge?: () => boolean;
}

export class WhisperCppProvider implements SpeechProvider {
  static readonly SR = 16000;
  static readonly PRE_ROLL_SAMPLES = 4800;
  static readonly SILENCE_HANG_SAMPLES = 11200;
  static readonly MIN_SPEECH_SAMPLES = 5600;
  static readonly MAX_SEGMENT_SAMPLES = 160000;
  static readonly MIN_WAV_SAMPLES = 19200;
  static readonly MIN_SPEECH_RMS = 0.01;
  static readonly MAX_QUEUE = 3;
  static readonly HALLUCINATIONS: ReadonlySet<string> = new Set([
    "",
    "you",
    "thankyou",
    "thankyouverymuch",
    "thanksforwatching",
    "thankyouforwatching",
    "bye",
    "blankaudio",
    "sowhatdoyouthink",
  ]);

  isConnected = false;
  sampleRate = WhisperCppProvider.SR;
  preRoll: Int16Array[] = [];
  preRollSamples = 0;
  segment: Int16Array[] = [];
  segmentSamples = 0;
  speechSamples = 0;
  silenceRun = 0;
  inSpeech = false;
  noiseFloor = 0.005;
  queue: Int16Array[] = [];
  isProcessing = false;

  private statusListener: StatusListener | null = null;
  // Every connect and disconnect starts a new one: a reply or a queue loop of an earlier
  // connection never reaches the current one.
  private connection = 0;
  private readonly logger: LiveLogger;
  private readonly clock: Clock;
  private readonly bridge: () => IpcRenderer | undefined;
  private readonly bridgePresent: () => boolean;

  constructor(
    private readonly onTranscript: TranscriptCallback,
    private readonly onError: ProviderErrorCallback,
    options: WhisperCppProviderOptions = {},
  ) {
    this.logger = options.logger ?? PageLogger;
    this.clock = options.clock ?? realClock;
    this.bridge = options.bridge ?? ipc;
    this.bridgePresent = options.hasBridge ?? (() => typeof window !== "undefined" && !!window.electron);
  }

  hasSupport(): boolean {
    return this.bridgePresent();
  }

  setStatusListener(listener: StatusListener | null): void {
    this.statusListener = listener;
  }

  async connect(sampleRate = WhisperCppProvider.SR): Promise<void> {
    this.connection++;
    this.sampleRate = sampleRate;
    this.resetDetector();
    this.queue = [];
    this.isProcessing = false;
    try {
      const bridge = this.bridge();
      if (!bridge) throw new Error(WHISPER_TEXTS.noBridge);
      const status = await this.withinCheckTime(checkRecognizer(bridge));
      if (!status || status.ready !== true) {
        this.logger.error(`${TAG} Engine check failed:`, status);
        throw new Error(WHISPER_TEXTS.notReady);
      }
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e ?? "");
      const error = e instanceof Error && message ? e : new Error(message || WHISPER_TEXTS.initFailed);
      this.onError(error.message);
      throw error;
    }
    this.isConnected = true;
    this.statusListener?.({ state: "connected" });
    this.logger.info(`${TAG} Offline STT Connected and ready`);
  }

  sendAudio(chunk: AudioChunk): void {
    if (!this.isConnected) return;
    const bytes = chunkBytes(chunk);
    const samples = resampleTo16k(new Int16Array(bytes.buffer, bytes.byteOffset, bytes.byteLength >> 1), this.sampleRate);
    if (samples.length === 0) return;
    const rms = rmsOf(samples);
    const speech = rms >= Math.max(WhisperCppProvider.MIN_SPEECH_RMS, this.noiseFloor * 3);
    if (!speech) this.noiseFloor = this.noiseFloor * 0.95 + rms * 0.05;

    if (!this.inSpeech) {
      if (speech) {
        this.segment = [...this.preRoll, samples];
        this.segmentSamples = this.preRollSamples + samples.length;
        this.speechSamples = samples.length;
        this.silenceRun = 0;
        this.inSpeech = true;
      } else {
        this.addPreRoll(samples);
      }
      return;
    }

    this.segment.push(samples);
    this.segmentSamples += samples.length;
    if (speech) {
      this.speechSamples += samples.length;
      this.silenceRun = 0;
    } else {
      this.silenceRun += samples.length;
    }
    if (
      this.silenceRun >= WhisperCppProvider.SILENCE_HANG_SAMPLES ||
      this.segmentSamples >= WhisperCppProvider.MAX_SEGMENT_SAMPLES
    ) {
      this.finishUtterance();
    }
  }

  async disconnect(): Promise<void> {
    this.connection++;
    this.isConnected = false;
    this.resetDetector();
    this.queue = [];
    this.logger.info(`${TAG} Disconnected`);
  }

  private withinCheckTime<T>(check: Promise<T>): Promise<T> {
    let timer: number | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = this.clock.setTimeout(() => reject(new Error(WHISPER_TEXTS.checkTimeout)), ENGINE_CHECK_TIMEOUT_MS);
    });
    return Promise.race([check, timeout]).finally(() => this.clock.clearTimeout(timer));
  }

  private addPreRoll(samples: Int16Array): void {
    this.preRoll.push(samples);
    this.preRollSamples += samples.length;
    while (
      this.preRoll.length > 1 &&
      this.preRollSamples - this.preRoll[0].length >= WhisperCppProvider.PRE_ROLL_SAMPLES
    ) {
      this.preRollSamples -= this.preRoll.shift()!.length;
    }
  }

  private resetDetector(): void {
    this.preRoll = [];
    this.preRollSamples = 0;
    this.segment = [];
    this.segmentSamples = 0;
    this.speechSamples = 0;
    this.silenceRun = 0;
    this.inSpeech = false;
  }

  private finishUtterance(): void {
    const chunks = this.segment;
    const total = this.segmentSamples;
    const speech = this.speechSamples;
    this.resetDetector();
    if (speech < WhisperCppProvider.MIN_SPEECH_SAMPLES) return;

    // Collected where the WAV file will be, so that sending it copies the samples no more.
    const utterance = samplesWithWavRoom(Math.max(total, WhisperCppProvider.MIN_WAV_SAMPLES));
    let at = 0;
    for (const c of chunks) {
      utterance.set(c, at);
      at += c.length;
    }
    this.queue.push(utterance);
    if (this.queue.length > WhisperCppProvider.MAX_QUEUE) {
      this.queue.shift();
      this.logger.warn(`${TAG} Transcription backlog — dropped oldest utterance`);
    }
    void this.workOffQueue();
  }

  private async workOffQueue(): Promise<void> {
    if (this.isProcessing) return;
    this.isProcessing = true;
    const connection = this.connection;
    try {
      while (connection === this.connection && this.queue.length > 0) await this.transcribe(this.queue.shift()!, connection);
    } finally {
      if (connection === this.connection) this.isProcessing = false;
    }
  }

  private async transcribe(samples: Int16Array, connection: number): Promise<void> {
    try {
      const wav = encodeWav(samples);
      const bridge = this.bridge();
      if (!bridge) throw new Error(WHISPER_TEXTS.noBridge);
      const reply = await transcribeWav(bridge, wav);
      if (!this.isConnected || connection !== this.connection) return;
      const text = typeof reply?.text === "string" ? reply.text.trim() : "";
      if (text) {
        if (isHallucination(text)) {
          this.logger.info(`${TAG} Filtered hallucination: "${text}"`);
          return;
        }
        this.logger.info(`${TAG} Offline Transcript: "${text}"`);
        this.onTranscript(text, true);
      } else if (reply?.error) {
        this.logger.error(`${TAG} Transcription error:`, reply.error);
        this.onError(reply.error);
      }
    } catch (e) {
      if (connection !== this.connection) return;
      const message = e instanceof Error ? e.message : typeof e === "string" ? e : "";
      this.logger.error(`${TAG} Transcription failed:`, message);
      this.onError(message || WHISPER_TEXTS.transcriptionFailed);
    }
  }
}

/** The local recognizer (offline mode): the core's whisper-cli, with no key and no address. */
export const whispercpp: SpeechProviderRow = {
  id: "whispercpp",
  label: "Whisper.cpp",
  keyName: null,
  credential: null,
  create: (s) => new WhisperCppProvider(s.onTranscript, s.onError),
  settingsFields: [],
};
