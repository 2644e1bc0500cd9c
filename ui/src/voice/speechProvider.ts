// The contract between the transcription service and a speech provider (cloud or local): the
// service connects a provider with the capture's sample rate, feeds it the microphone's chunks and
// hears transcripts, errors and status records back.

/** One microphone chunk: little-endian 16-bit signed mono samples at the rate given to `connect`. */
export type AudioChunk = ArrayBuffer;

export type ProviderState = "connected" | "reconnecting" | "disconnected";

export interface ProviderStatus {
  state: ProviderState;
  /** The reconnect rung ("reconnecting"). */
  attempt?: number;
  /** Why the provider went away ("disconnected"). */
  reason?: string;
  message?: string;
}

export type TranscriptCallback = (text: string, isFinal: boolean) => void;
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
