// The AssemblyAI cloud provider: the service's v3 streaming client (npm assemblyai) with a
// short-lived token the core mints from the stored key, so the permanent key never enters the page
// (a page's WebSocket cannot carry the header the client uses for a key). No reconnection and no
// keep-alive: a dropped session is reported, and the voice session decides.

import { StreamingTranscriber, type StreamingTranscriberParams, type TurnEvent } from "assemblyai/streaming";
import { PageLogger } from "../../core/PageLogger";
import type { StoredKey } from "../../settings/aiSettings";
import { ipc } from "../../bridge";
import { bridgeOf, coreSpeechAddress, credentialOf, type Bridge, type ProviderKey, type SpeechCredential, type SpeechEndpoint } from "./speechAccess";
import {
  AUTH_FAILED,
  chunkBytes,
  ConnectionAbortedError,
  type AudioChunk,
  type SpeechProvider,
  type SpeechProviderRow,
  type StatusListener,
  type TranscriptHandler,
} from "./speechProvider";

const TAG = "[AssemblyAIProvider]";
const STREAMING_ADDRESS = "assemblyAiStreamingUrl";
const CONNECT_TIMEOUT_MS = 15000;
export const ASSEMBLYAI_TIMEOUT_TEXT = "Voice connection timed out — check your internet connection";
export const ASSEMBLYAI_DROPPED_TEXT = "Voice connection dropped — check your internet connection";

/** Service messages to operator texts: the first row whose words the lower-cased message holds wins. */
const ERROR_RULES: readonly [readonly string[], string][] = [
  [["auth", "401", "unauthorized", "forbidden", "403"], AUTH_FAILED],
  [["quota", "limit", "402", "payment"], "Speech-to-Text usage limit reached — contact your administrator"],
  [["timeout", "timed out"], ASSEMBLYAI_TIMEOUT_TEXT],
  [["network", "connect", "socket"], ASSEMBLYAI_DROPPED_TEXT],
  [["model", "language", "unsupported"], "Speech-to-Text configuration error — contact your administrator"],
];
export const ASSEMBLYAI_OTHER_ERROR = "Voice service encountered an error — please retry";

export function translateAssemblyAIError(message: string): string {
  const m = message.toLowerCase();
  for (const [words, text] of ERROR_RULES) if (words.some((w) => m.includes(w))) return text;
  return ASSEMBLYAI_OTHER_ERROR;
}

/** The part of the streaming client the provider uses. */
export interface StreamingClient {
  on(event: "open", listener: (begin: unknown) => void): void;
  on(event: "turn", listener: (turn: TurnEvent) => void): void;
  on(event: "error", listener: (error: Error) => void): void;
  on(event: "close", listener: (code: number, reason: string) => void): void;
  connect(): Promise<unknown>;
  sendAudio(audio: ArrayBuffer): void;
  close(waitForSessionTermination?: boolean): Promise<void>;
}

export interface AssemblyAIOptions {
  /** The streaming socket's address (path /v3/ws); default: the core's setting. */
  endpoint?: SpeechEndpoint | string;
  createClient?: (params: StreamingTranscriberParams) => StreamingClient;
  logger?: Pick<typeof PageLogger, "info" | "warn" | "error">;
}

/** The key argument: the stored key's presence (a token is minted at connect), or a credential. */
export type AssemblyAIKey = ProviderKey;

/** A streaming token the core mints with the stored AssemblyAI key, one per connect. */
export function coreAssemblyAiToken(stored: StoredKey, bridge: Bridge = ipc): SpeechCredential {
  return {
    present: stored.present,
    obtain: async () => {
      const answer = await bridgeOf(bridge).kivo_assemblyai_token({});
      return typeof answer?.token === "string" ? answer.token : null;
    },
  };
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class AssemblyAIProvider implements SpeechProvider {
  private transcriber: StreamingClient | null = null;
  private readonly credential: SpeechCredential;
  private readonly onTranscript: TranscriptHandler;
  private readonly onError: (message: string) => void;
  private readonly model: string;
  private readonly endpoint: SpeechEndpoint;
  private readonly createClient: (params: StreamingTranscriberParams) => StreamingClient;
  private readonly log: Pick<typeof PageLogger, "info" | "warn" | "error">;
  private isConnected = false;
  private isDestroyed = false;
  private statusListener: StatusListener | null = null;
  private abortConnect: (() => void) | null = null;
  private connectPromise: Promise<void> | null = null;

  constructor(
    apiKey: AssemblyAIKey,
    onTranscript: TranscriptHandler,
    onError: (message: string) => void = () => {},
    model = "u3-rt-pro",
    options: AssemblyAIOptions = {},
  ) {
    this.credential = credentialOf(apiKey, coreAssemblyAiToken);
    this.onTranscript = onTranscript;
    this.onError = onError;
    this.model = model || "u3-rt-pro";
    const endpoint = options.endpoint ?? coreSpeechAddress(STREAMING_ADDRESS);
    this.endpoint = typeof endpoint === "string" ? async () => endpoint : endpoint;
    this.createClient = options.createClient ?? ((params) => new StreamingTranscriber(params) as unknown as StreamingClient);
    this.log = options.logger ?? PageLogger;
  }

  hasSupport(): boolean {
    return this.credential.present;
  }

  setStatusListener(listener: StatusListener | null): void {
    this.statusListener = listener;
  }

  connect(sampleRate = 16000): Promise<void> {
    if (this.isConnected) return Promise.resolve();
    if (this.connectPromise) return this.connectPromise;
    this.isDestroyed = false;
    const p = this.run(sampleRate).finally(() => {
      if (this.connectPromise === p) this.connectPromise = null;
    });
    this.connectPromise = p;
    return p;
  }

  private async run(sampleRate: number): Promise<void> {
    if (!this.credential.present) throw new Error(AUTH_FAILED);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(ASSEMBLYAI_TIMEOUT_TEXT)), CONNECT_TIMEOUT_MS);
    });
    const aborted = new Promise<never>((_, reject) => {
      this.abortConnect = () => reject(new ConnectionAbortedError());
    });
    const race = <T>(p: Promise<T>) => Promise.race([p, timeout, aborted]);
    let client: StreamingClient | null = null;
    try {
      const [token, url] = await race(
        Promise.all([
          this.credential.obtain().catch((e: unknown) => {
            this.log.warn(`${TAG} no streaming token: ${messageOf(e)}`);
            throw new Error(translateAssemblyAIError(messageOf(e)));
          }),
          this.endpoint(),
        ]),
      );
      if (!token || !token.trim()) throw new Error(AUTH_FAILED);
      this.log.info(`${TAG} connecting: model ${this.model}, token of length ${token.length}`);
      client = this.createClient({
        websocketBaseUrl: url,
        token,
        sampleRate,
        speechModel: this.model as StreamingTranscriberParams["speechModel"],
        minTurnSilence: 150,
        formatTurns: true,
        // The provider's own 15 s limit bounds the handshake; the session is not retried.
        connectTimeout: 0,
        maxConnectionRetries: 0,
      });
      this.transcriber = client;
      const mine = client;
      client.on("open", () => {});
      client.on("turn", (turn) => {
        const text = turn?.transcript ?? "";
        if (text.trim() === "") return;
        this.onTranscript(text, turn.end_of_turn === true);
      });
      client.on("error", (error) => {
        if (this.isDestroyed || this.transcriber !== mine) return;
        const raw = messageOf(error);
        this.log.error(`${TAG} service error: ${raw}`);
        this.onError(translateAssemblyAIError(raw));
        this.isConnected = false;
      });
      client.on("close", (code, reason) => {
        this.log.info(`${TAG} closed: code ${code}${reason ? `, reason "${reason}"` : ""}`);
        if (this.transcriber !== mine) return;
        if (this.isConnected && !this.isDestroyed) {
          this.statusListener?.({ state: "disconnected", reason: "error", message: ASSEMBLYAI_DROPPED_TEXT });
        }
        this.isConnected = false;
      });
      const connecting = client.connect();
      connecting.catch(() => {}); // the race below reports it
      await race(
        connecting.catch((e: unknown) => {
          const raw = messageOf(e);
          this.log.warn(`${TAG} the session did not begin: ${raw}`);
          throw new Error(translateAssemblyAIError(raw));
        }),
      );
    } catch (e) {
      if (client) {
        const c = client;
        if (this.transcriber === c) this.transcriber = null;
        c.close(false).catch(() => {});
      }
      throw e;
    } finally {
      clearTimeout(timer);
      this.abortConnect = null;
    }
    if (this.isDestroyed) throw new ConnectionAbortedError();
    this.isConnected = true;
    this.statusListener?.({ state: "connected" });
  }

  sendAudio(chunk: AudioChunk): void {
    if (!this.isConnected || !this.transcriber) return;
    try {
      const bytes = chunkBytes(chunk);
      this.transcriber.sendAudio(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
    } catch (e) {
      this.log.warn(`${TAG} send failed: ${messageOf(e)}`);
    }
  }

  async disconnect(): Promise<void> {
    this.isDestroyed = true;
    this.abortConnect?.();
    const client = this.transcriber;
    this.transcriber = null;
    if (client) {
      try {
        await client.close();
      } catch (e) {
        this.log.warn(`${TAG} closing failed: ${messageOf(e)}`);
      }
    }
    this.isConnected = false;
  }
}

/** The second cloud provider: the core mints a short-lived streaming token with the stored key. */
export const assemblyai: SpeechProviderRow = {
  id: "assemblyai",
  label: "AssemblyAI",
  keyName: "assemblyai",
  credential: (stored) => coreAssemblyAiToken(stored),
  defaultModel: "u3-rt-pro",
  create: (s) => new AssemblyAIProvider(s.key, s.onTranscript, s.onError, s.model),
  settingsFields: [
    { key: STREAMING_ADDRESS, label: "AssemblyAI streaming address", socket: true, connect: true },
    { key: "assemblyAiTokenUrl", label: "AssemblyAI token address", socket: false },
  ],
  configFields: { key: "assemblyApiKey", model: "assemblyModel" },
};
