// What every speech provider offers the transcription service: a connection to a recognizer that
// takes the microphone's chunks (16-bit signed little-endian mono PCM) and gives back interim and
// final transcripts, with status records while it connects, drops and reconnects.

export type AudioChunk = ArrayBuffer | ArrayBufferView;

export type TranscriptHandler = (text: string, isFinal: boolean) => void;

export interface ProviderStatus {
  state: "connected" | "reconnecting" | "disconnected";
  attempt?: number;
  reason?: "error";
  message?: string;
}

export type StatusListener = (status: ProviderStatus) => void;

export interface SpeechProvider {
  hasSupport(): boolean;
  setStatusListener(listener: StatusListener | null): void;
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
