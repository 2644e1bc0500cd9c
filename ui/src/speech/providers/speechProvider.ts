// What every speech provider (cloud or local) offers the transcription service: a connection to a
// recognizer that takes the microphone's chunks (16-bit signed little-endian mono PCM at the rate
// given to `connect`) and gives back interim and final transcripts, errors, and status records while
// it connects, drops and reconnects.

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
