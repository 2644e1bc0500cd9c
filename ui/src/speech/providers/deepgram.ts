// The default cloud speech provider: it speaks the Deepgram live-streaming protocol over a secure
// WebSocket. Audio captured before the socket opens waits in a short buffer; an optional silence
// gate withholds audio while nobody speaks and keeps a little pre-roll; a dropped connection climbs
// a ladder of three reconnects.

import { PageLogger } from "../../core/PageLogger";
import { bridgeOf, coreSpeechAddress, credentialOf, type Bridge, type ProviderKey, type SpeechCredential, type SpeechEndpoint } from "./speechAccess";
import { ipc } from "../../bridge";
import {
  AUTH_FAILED,
  chunkBytes,
  ConnectionAbortedError,
  type AudioChunk,
  type ProviderStatus,
  type SpeechProvider,
  type SpeechProviderRow,
  type StatusListener,
  type TranscriptHandler,
} from "./speechProvider";
import type { StoredKey } from "../../settings/aiSettings";

const TAG = "[DeepgramProvider]";
const LISTEN_ADDRESS = "deepgramListenUrl";
const OPEN = 1;
const CONNECT_TIMEOUT_MS = 15000;
const KEEP_ALIVE_MS = 8000;
export const DEEPGRAM_TIMEOUT_TEXT = "Speech-to-Text connection timed out. Check your internet connection.";

/** The text an operator sees for each close code of the service. */
export const DEEPGRAM_CLOSE_TEXTS: Readonly<Record<number, string>> = {
  1000: "Voice service connection closed normally",
  1001: "Voice service is restarting — reconnecting shortly",
  1006: "Voice connection dropped — check your internet connection",
  1011: "Voice service encountered an internal error",
  1012: "Voice service is restarting — will reconnect automatically",
  1013: "Voice service is temporarily overloaded — please wait",
  4000: "Voice connection failed — invalid configuration",
  4001: AUTH_FAILED,
  4002: "Speech-to-Text quota exceeded — contact your administrator",
  4003: "Speech-to-Text access denied — contact your administrator",
  4005: "Speech-to-Text configuration error — unsupported model or language",
  4008: "Voice connection timed out",
  4010: "Speech-to-Text usage limit reached — contact your administrator",
  4011: "Too many simultaneous voice connections — please try again",
  4013: "Voice service gateway error — please try again",
  4014: "Voice service gateway timed out — please try again",
};
export const DEEPGRAM_OTHER_CLOSE = "Voice connection closed unexpectedly";

/** Close codes a reconnect cannot cure (key, access, quota, configuration): the ladder is not climbed. */
export const DEEPGRAM_FINAL_CLOSES: ReadonlySet<number> = new Set([4000, 4001, 4002, 4003, 4005, 4010]);

export function deepgramCloseText(code: number): string {
  return DEEPGRAM_CLOSE_TEXTS[code] ?? DEEPGRAM_OTHER_CLOSE;
}

/** The query of the listen socket, in the order the service documents it. */
export function deepgramQuery(model: string, sampleRate: number): string {
  const params: [string, string][] = [
    ["model", model || "nova-2"],
    ["language", "en-US"],
    ["smart_format", "true"],
    ["interim_results", "true"],
    ["endpointing", "300"],
    ["no_delay", "true"],
    ["vad_events", "true"],
    ["encoding", "linear16"],
    ["sample_rate", String(sampleRate)],
  ];
  return new URLSearchParams(params).toString();
}

export function normaliseHangover(ms: unknown): number {
  return typeof ms === "number" && Number.isFinite(ms) && ms > 0 ? Math.min(60000, Math.max(500, ms)) : 2000;
}

export function normaliseThreshold(t: unknown): number {
  return typeof t === "number" && Number.isFinite(t) && t > 0 ? Math.min(0.05, Math.max(0.001, t)) : 0.007;
}

/** A chunk too short or of odd length cannot be measured and counts as speech; else its RMS decides. */
export function isSpeechChunk(chunk: AudioChunk, threshold: number): boolean {
  const bytes = chunkBytes(chunk);
  if (bytes.byteLength < 2 || bytes.byteLength % 2 !== 0) return true;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const n = bytes.byteLength / 2;
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const s = view.getInt16(i * 2, true) / 32768;
    sum += s * s;
  }
  return Math.sqrt(sum / n) >= threshold;
}

export interface SocketLike {
  readyState: number;
  binaryType: string;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onclose: ((ev: { code: number; reason: string }) => void) | null;
  send(data: string | ArrayBuffer | ArrayBufferView): void;
  close(code?: number, reason?: string): void;
}
export type SocketConstructor = new (url: string, protocols: string[]) => SocketLike;

export interface DeepgramOptions {
  /** The listen socket's address (path /v1/listen); default: the core's setting. */
  endpoint?: SpeechEndpoint | string;
  /** The WebSocket class; default: the page's own. */
  WebSocket?: SocketConstructor;
  logger?: Pick<typeof PageLogger, "info" | "warn" | "error">;
}

/** The key argument: the stored key's presence (asked of the core at connect), or a credential. */
export type DeepgramKey = ProviderKey;

/** The stored Deepgram key, asked of the core when the provider connects. */
export function coreDeepgramKey(stored: StoredKey, bridge: Bridge = ipc): SpeechCredential {
  return {
    present: stored.present,
    obtain: async () => (await bridgeOf(bridge).kivo_deepgram_key()) ?? null,
  };
}

export class DeepgramProvider implements SpeechProvider {
  static readonly MAX_PRECONNECT_BYTES = 48000;
  static readonly PRE_ROLL_BYTES = 9600;
  readonly MAX_RECONNECT_ATTEMPTS = 3;

  private readonly credential: SpeechCredential;
  private readonly onTranscript: TranscriptHandler;
  private readonly model: string;
  private readonly endpoint: SpeechEndpoint;
  private readonly WebSocketImpl: SocketConstructor;
  private readonly log: Pick<typeof PageLogger, "info" | "warn" | "error">;
  /** The key of this connection, in memory only; dropped at disconnect. */
  private apiKey: string | null = null;
  private listenUrl: string | null = null;

  private socket: SocketLike | null = null;
  private isConnected = false;
  private keepAliveInterval: ReturnType<typeof setInterval> | null = null;
  private reconnectAttempts = 0;
  private lastSampleRate = 16000;
  private isDestroyed = false;
  private statusListener: StatusListener | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private abortInFlight: (() => void) | null = null;
  private connectPromise: Promise<void> | null = null;
  private preConnectBuffer: AudioChunk[] = [];
  private preConnectBufferedBytes = 0;

  private readonly gateEnabled: boolean;
  private readonly hangoverMs: number;
  private readonly silenceThreshold: number;
  private gateOpen = true;
  private lastSpeechAt = 0;
  private finalizeSent = false;
  private preRollBuffer: AudioChunk[] = [];
  private preRollBytes = 0;

  constructor(
    apiKey: DeepgramKey,
    onTranscript: TranscriptHandler,
    _onError?: (message: string) => void,
    model = "nova-2",
    gateEnabled = false,
    hangoverMs?: number,
    silenceThreshold?: number,
    options: DeepgramOptions = {},
  ) {
    this.credential = credentialOf(apiKey, coreDeepgramKey);
    this.onTranscript = onTranscript;
    this.model = model || "nova-2";
    this.gateEnabled = gateEnabled;
    this.hangoverMs = normaliseHangover(hangoverMs);
    this.silenceThreshold = normaliseThreshold(silenceThreshold);
    const endpoint = options.endpoint ?? coreSpeechAddress(LISTEN_ADDRESS);
    this.endpoint = typeof endpoint === "string" ? async () => endpoint : endpoint;
    this.WebSocketImpl = options.WebSocket ?? (globalThis.WebSocket as unknown as SocketConstructor);
    this.log = options.logger ?? PageLogger;
  }

  hasSupport(): boolean {
    return this.credential.present;
  }

  setStatusListener(listener: StatusListener | null): void {
    this.statusListener = listener;
  }

  private emit(status: ProviderStatus): void {
    this.statusListener?.(status);
  }

  private socketOpen(): boolean {
    return !!this.socket && this.socket.readyState === OPEN;
  }

  connect(sampleRate = 16000): Promise<void> {
    if (this.socketOpen()) return Promise.resolve();
    if (this.connectPromise) return this.connectPromise;
    this.isDestroyed = false;
    this.isConnected = false;
    this.lastSampleRate = sampleRate;
    const p = this.firstAttempt().finally(() => {
      if (this.connectPromise === p) this.connectPromise = null;
    });
    this.connectPromise = p;
    return p;
  }

  /** Asks for the key and the address once per connect, then opens the first socket. */
  private async firstAttempt(): Promise<void> {
    let abort!: () => void;
    const aborted = new Promise<never>((_, reject) => {
      abort = () => reject(new ConnectionAbortedError());
    });
    this.abortInFlight = abort;
    try {
      const [key, url] = await Promise.race([
        Promise.all([this.credential.present ? this.credential.obtain() : Promise.resolve(null), this.endpoint()]),
        aborted,
      ]);
      this.apiKey = key;
      this.listenUrl = url;
    } finally {
      if (this.abortInFlight === abort) this.abortInFlight = null;
    }
    if (this.isDestroyed) throw new ConnectionAbortedError();
    return this.openSocket(true);
  }

  private openSocket(firstAttempt: boolean): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      let settled = false;
      const settle = (done: () => void) => {
        if (settled) return;
        settled = true;
        if (this.abortInFlight === abort) this.abortInFlight = null;
        done();
      };
      const fail = (e: Error) => settle(() => reject(e));
      const abort = () => fail(new ConnectionAbortedError());

      const gate = this.gateEnabled ? `on (hang ${this.hangoverMs} ms, threshold ${this.silenceThreshold})` : "off";
      this.log.info(`${TAG} connecting: model ${this.model}, attempt ${this.reconnectAttempts + 1}, silence gate ${gate}`);
      this.abortInFlight = abort;

      const key = (this.apiKey ?? "").trim();
      if (!key) {
        fail(new Error(AUTH_FAILED));
        return;
      }
      let socket: SocketLike;
      try {
        const url = new URL(this.listenUrl ?? "");
        url.search = deepgramQuery(this.model, this.lastSampleRate);
        socket = new this.WebSocketImpl(url.toString(), ["token", key]);
      } catch (e) {
        this.log.error(`${TAG} the socket could not be created: ${e instanceof Error ? e.message : String(e)}`);
        fail(e instanceof Error ? e : new Error(String(e)));
        return;
      }
      socket.binaryType = "arraybuffer";
      this.socket = socket;

      const timer = setTimeout(() => {
        fail(new Error(DEEPGRAM_TIMEOUT_TEXT));
        try {
          socket.close(1000, "Connection timeout");
        } catch {
          // The close that follows (or not) is the socket's own business now.
        }
      }, CONNECT_TIMEOUT_MS);

      socket.onopen = () => {
        clearTimeout(timer);
        if (socket !== this.socket) {
          try {
            socket.close(1000, "Superseded");
          } catch {
            // an orphan that cannot close is gone anyway
          }
          fail(new ConnectionAbortedError());
          return;
        }
        this.isConnected = true;
        this.reconnectAttempts = 0;
        this.startKeepAlive();
        this.resetGate();
        this.flushPreConnect();
        this.emit({ state: "connected" });
        settle(resolve);
      };

      socket.onmessage = (ev) => {
        if (socket !== this.socket) return;
        this.handleMessage(ev.data);
      };

      socket.onerror = () => {
        if (socket === this.socket) this.log.warn(`${TAG} socket error; the close that follows decides`);
      };

      socket.onclose = (ev) => {
        clearTimeout(timer);
        if (socket !== this.socket) {
          fail(new ConnectionAbortedError());
          return;
        }
        this.isConnected = false;
        this.stopKeepAlive();
        this.log.info(`${TAG} closed: code ${ev.code}${ev.reason ? `, reason "${ev.reason}"` : ""}`);
        if (this.isDestroyed) {
          fail(new ConnectionAbortedError());
          return;
        }
        const text = deepgramCloseText(ev.code);
        if (!settled) {
          fail(new Error(text));
          if (firstAttempt) return;
        }
        if (DEEPGRAM_FINAL_CLOSES.has(ev.code)) {
          // The service accepts the socket and then refuses the session: another
          // attempt would open, reset the ladder and be refused again, for ever.
          this.log.warn(`${TAG} not reconnecting: ${text}`);
          this.reconnectAttempts = 0;
          this.emit({ state: "disconnected", reason: "error", message: text });
          return;
        }
        this.climbLadder(text);
      };
    });
  }

  private handleMessage(data: unknown): void {
    if (typeof data !== "string") return;
    try {
      const msg = JSON.parse(data) as {
        type?: string;
        is_final?: boolean;
        channel?: { alternatives?: { transcript?: string }[] };
      };
      if (msg?.type !== "Results") return;
      const transcript = msg.channel?.alternatives?.[0]?.transcript;
      if (typeof transcript === "string" && transcript.trim() !== "") this.onTranscript(transcript, msg.is_final === true);
    } catch (e) {
      this.log.warn(`${TAG} a message could not be read: ${e instanceof Error ? e.message : String(e)}`);
    }
  }

  private climbLadder(text: string): void {
    if (this.reconnectAttempts < this.MAX_RECONNECT_ATTEMPTS) {
      const delay = this.reconnectAttempts === 0 ? 250 : 2 ** this.reconnectAttempts * 1000;
      this.reconnectAttempts++;
      this.emit({ state: "reconnecting", attempt: this.reconnectAttempts });
      this.reconnectTimer = setTimeout(() => {
        this.reconnectTimer = null;
        this.reconnect();
      }, delay);
      return;
    }
    this.log.warn(`${TAG} gave up after ${this.MAX_RECONNECT_ATTEMPTS} reconnects: ${text}`);
    this.emit({ state: "disconnected", reason: "error", message: text });
  }

  private reconnect(): void {
    if (this.isDestroyed || this.isConnected || this.abortInFlight || this.connectPromise) return;
    this.openSocket(false).catch((e: unknown) => {
      // The close handler carries the ladder on.
      this.log.warn(`${TAG} reconnect failed: ${e instanceof Error ? e.message : String(e)}`);
    });
  }

  private startKeepAlive(): void {
    this.stopKeepAlive();
    this.keepAliveInterval = setInterval(() => {
      if (!this.socketOpen()) return;
      try {
        this.socket!.send(JSON.stringify({ type: "KeepAlive" }));
      } catch (e) {
        this.log.warn(`${TAG} keep-alive failed: ${e instanceof Error ? e.message : String(e)}`);
      }
    }, KEEP_ALIVE_MS);
  }

  private stopKeepAlive(): void {
    if (this.keepAliveInterval) clearInterval(this.keepAliveInterval);
    this.keepAliveInterval = null;
  }

  private flushPreConnect(): void {
    if (this.preConnectBuffer.length === 0) return;
    const chunks = this.preConnectBuffer;
    const bytes = this.preConnectBufferedBytes;
    this.preConnectBuffer = [];
    this.preConnectBufferedBytes = 0;
    for (const chunk of chunks) this.trySend(chunk);
    this.log.info(`${TAG} sent ${chunks.length} chunks (${bytes} bytes) captured before the connection opened`);
  }

  private trySend(data: AudioChunk | string): boolean {
    try {
      this.socket!.send(data);
      return true;
    } catch (e) {
      this.log.warn(`${TAG} send failed: ${e instanceof Error ? e.message : String(e)}`);
      return false;
    }
  }

  private resetGate(): void {
    this.gateOpen = true;
    this.lastSpeechAt = 0;
    this.finalizeSent = false;
    this.preRollBuffer = [];
    this.preRollBytes = 0;
  }

  private rememberPreRoll(chunk: AudioChunk): void {
    this.preRollBuffer.push(chunk);
    this.preRollBytes += chunk.byteLength;
    while (this.preRollBytes > DeepgramProvider.PRE_ROLL_BYTES && this.preRollBuffer.length > 0) {
      this.preRollBytes -= this.preRollBuffer.shift()!.byteLength;
    }
  }

  /** Whether the gate lets this chunk through now; sends the pre-roll when speech reopens it. */
  private gatePasses(chunk: AudioChunk, speech: boolean): boolean {
    const now = Date.now();
    if (speech) {
      if (!this.gateOpen) {
        for (const held of this.preRollBuffer) this.trySend(held);
        this.preRollBuffer = [];
        this.preRollBytes = 0;
        this.finalizeSent = false;
      }
      this.gateOpen = true;
      this.lastSpeechAt = now;
      return true;
    }
    if (this.gateOpen && now - this.lastSpeechAt < this.hangoverMs) return true;
    if (this.gateOpen) {
      this.gateOpen = false;
      if (!this.finalizeSent && this.lastSpeechAt > 0) {
        this.finalizeSent = this.trySend(JSON.stringify({ type: "Finalize" }));
      }
    }
    this.rememberPreRoll(chunk);
    return false;
  }

  sendAudio(chunk: AudioChunk): void {
    if (this.isDestroyed) return;
    const speech = isSpeechChunk(chunk, this.silenceThreshold);
    if (this.socketOpen()) {
      if (this.gateEnabled && !this.gatePasses(chunk, speech)) return;
      this.trySend(chunk);
      return;
    }
    this.preConnectBuffer.push(chunk);
    this.preConnectBufferedBytes += chunk.byteLength;
    while (this.preConnectBufferedBytes > DeepgramProvider.MAX_PRECONNECT_BYTES && this.preConnectBuffer.length > 0) {
      this.preConnectBufferedBytes -= this.preConnectBuffer.shift()!.byteLength;
    }
  }

  async disconnect(): Promise<void> {
    this.isDestroyed = true;
    this.abortInFlight?.();
    this.abortInFlight = null;
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    this.reconnectAttempts = 0;
    this.stopKeepAlive();
    this.preConnectBuffer = [];
    this.preConnectBufferedBytes = 0;
    this.resetGate();
    const socket = this.socket;
    if (socket) {
      if (socket.readyState === OPEN) {
        try {
          socket.send(JSON.stringify({ type: "CloseStream" }));
        } catch {
          // closing anyway
        }
      }
      try {
        socket.close(1000, "User disconnected");
      } catch {
        // already closing
      }
      this.socket = null;
    }
    this.isConnected = false;
    this.apiKey = null;
    this.log.info(`${TAG} disconnected`);
  }
}

/** The default cloud provider: the stored key itself goes to the service, kept in memory only. */
export const deepgram: SpeechProviderRow = {
  id: "deepgram",
  label: "Deepgram",
  keyName: "deepgram",
  credential: (stored) => coreDeepgramKey(stored),
  defaultModel: "nova-2",
  create: (s) => new DeepgramProvider(s.key, s.onTranscript, s.onError, s.model, s.gateEnabled, s.hangoverMs, s.threshold),
  settingsFields: [{ key: LISTEN_ADDRESS, label: "Deepgram listen address", socket: true, connect: true }],
  configFields: { key: "deepgramApiKey", model: "deepgramModel" },
};
