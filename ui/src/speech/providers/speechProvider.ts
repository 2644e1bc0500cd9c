// What every speech provider (cloud or local) offers the transcription service: a connection to a
// recognizer that takes the microphone's chunks (16-bit signed little-endian mono PCM at the rate
// given to `connect`) and gives back interim and final transcripts, errors, and status records while
// it connects, drops and reconnects. Each provider's file exports its row (below); the table of
// rows is providers/index.ts.
import type { StoredKey } from "../../settings/aiSettings";

export type AudioChunk = ArrayBuffer | ArrayBufferView;

export type ProviderState = "connected" | "reconnecting" | "disconnected";

export interface ProviderStatus {
  state: ProviderState;
  /** The reconnect rung ("reconnecting"). */
  attempt?: number;
  /** Why the provider went away ("disconnected"). */
  reason?: string;
  message?: string;
}

export type TranscriptHandler = (text: string, isFinal: boolean) => void;
export type TranscriptCallback = TranscriptHandler;
export type ProviderErrorCallback = (message: string) => void;
export type StatusListener = (status: ProviderStatus) => void;

export interface SpeechProvider {
  /** The page can run this provider at all. */
  hasSupport(): boolean;
  setStatusListener(listener: StatusListener | null): void;
  /** Opens the provider for chunks at `sampleRate` (the capture's `getSampleRate()`). */
  connect(sampleRate?: number): Promise<void>;
  sendAudio(chunk: AudioChunk): void;
  disconnect(): Promise<void>;
}

/** A connect attempt that was superseded or cancelled. */
export class ConnectionAbortedError extends Error {
  constructor(message = "Connection attempt aborted") {
    super(message);
    this.name = "ConnectionAbortedError";
  }
}

export const AUTH_FAILED = "Speech-to-Text authorisation failed — contact your administrator";

/** The chunk's bytes, without copying. */
export function chunkBytes(chunk: AudioChunk): Uint8Array {
  if (chunk instanceof ArrayBuffer) return new Uint8Array(chunk);
  return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
}

// ---------------------------------------------------------------- The provider rows

/** What a provider is made from. The key is the stored key's presence: providers ask the core for their secret. */
export interface ProviderSetup {
  key: StoredKey;
  model: string;
  onTranscript: TranscriptHandler;
  onError: (message: string) => void;
  gateEnabled: boolean;
  hangoverMs?: number;
  threshold?: number;
}

/** Where a provider gets the secret of one connection. */
export interface SpeechCredential {
  /** A key is stored (hasSupport). */
  readonly present: boolean;
  /** The secret, or null when none is stored. */
  obtain(): Promise<string | null>;
}

/** One service address the speech settings card shows: a field of the application settings the core reads at start. */
export interface SpeechAddressField {
  key: string;
  label: string;
  /** A socket address (wss), else a request address (https). */
  socket: boolean;
}

/**
 * One speech provider: everything the transcription service, the session parameters, the key access
 * and the settings card know of it. A cloud provider has a key in the core's store and a socket
 * address among its settings fields, both matched by a row of the core's speech services.
 */
export interface SpeechProviderRow {
  id: string;
  label: string;
  /** The core key store's name for the provider's key; null for a recognizer that needs none. */
  keyName: string | null;
  /** The secret of one connection, from the stored key (null: the provider needs none). */
  credential: ((stored: StoredKey) => SpeechCredential) | null;
  /** The model the provider runs when none is set. */
  defaultModel?: string;
  create(setup: ProviderSetup): SpeechProvider;
  /** The service addresses; the one with `connect` is the socket the provider opens. */
  settingsFields: readonly (SpeechAddressField & { connect?: true })[];
  /** The voice configuration's own fields for this provider's key and model (hand-over from the console). */
  configFields?: { key: string; model: string };
}
