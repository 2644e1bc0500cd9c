// What a voice session drives and reports to: the capture, the transcription service, storage, the
// toasts and the hub's callbacks, and the state it shows the hub.
import type { Clock } from "../../core/clock";
import type { LiveLogger } from "../../live/services";
import type { StoredKey } from "../../settings/aiSettings";
import type { FrameSource, NetworkSource } from "./sessionEnvironment";
import type { ProviderParams } from "./sessionParams";
import type { AudioChunk, StatusListener } from "../providers/speechProvider";

export type MicStatus = "off" | "connecting" | "active" | "silent" | "error";

/** The part of the capture the session drives. */
export interface SessionCapture {
  start(deviceId?: string): Promise<void>;
  stop(): void;
  park(): void;
  setAudioCallback(callback: ((chunk: ArrayBuffer) => void) | null): void;
  getSampleRate(): number;
  getByteFrequencyData(): Uint8Array;
  getAverageVolume(): number;
}

/** The part of the transcription service the session drives. */
export interface SessionTranscription {
  setProvider(type: string, key: StoredKey, model?: string, gate?: boolean, hangoverMs?: number, threshold?: number): Promise<void>;
  connect(sampleRate?: number): Promise<void>;
  disconnect(): Promise<void>;
  sendAudio(chunk: AudioChunk): void;
  hasSupport(): boolean;
  setStatusListener(listener: StatusListener | null): void;
  resetTranscriptState(): void;
}

export type SessionTranscriptHandler = (text: string, isFinal: boolean, isWindow?: boolean) => void;

export interface AudioInput {
  deviceId: string;
  label: string;
}

/** What a hard stop wipes besides the transcription service's window state. */
export interface SessionWipe {
  parser?: { clearSessionState(): void };
  lastResort?: { reset(): void };
  projection?: { resetSession(): void };
  commands?: { reset(): void };
}


export interface SessionToasts {
  success(message: string): void;
  info(message: string): void;
}

export interface VoiceSessionDeps {
  capture: SessionCapture;
  createService(params: ProviderParams, onTranscript: SessionTranscriptHandler, onError: (e: unknown) => void): SessionTranscription;
  /** For the local recognizer: whether the engine is ready on this computer. */
  engineReady(): Promise<boolean>;
  onTranscript?: SessionTranscriptHandler;
  /** The mic switch changed (reported to the console). */
  onMicChange?(on: boolean): void;
  /** Writes `sttOfflineMode` to the application settings. */
  setOfflineMode?(on: boolean): void;
  listDevices(): Promise<AudioInput[]>;
  /** Opens a stream and closes it at once, so that the device list gets its labels. */
  probeMicrophone?(): Promise<void>;
  /** Subscribes to the system's device changes; answers the unsubscribe. */
  watchDevices?(fn: () => void): () => void;
  storage?: Pick<Storage, "getItem" | "setItem">;
  /** Writes the saved microphone to the browser database's settings store. */
  saveDeviceToDb?(id: string): Promise<void>;
  /** Remembers the credentials that connected. */
  cacheCredentials?(entry: { provider: string; model: string }): void;
  wipe?: SessionWipe;
  ai?: {
    parser?: { setApiKey(key: StoredKey): void };
    service?: { updateConfig(partial: { model?: string; baseURL?: string; referer?: string; key?: StoredKey }): void };
    defaults: { baseURL: string; referer: string };
  };
  clock?: Clock;
  frames?: FrameSource;
  network?: NetworkSource;
  /**
   * Whether the cloud service of `provider` is on this computer (its address is a loopback one):
   * such a service needs no network, and a machine found without one when the hub opens is not
   * offline for it.
   */
  serviceOnThisComputer?(provider: string): Promise<boolean>;
  toast?: SessionToasts;
  logger?: LiveLogger;
  platform?: string;
}

export interface VoiceSessionState {
  micStatus: MicStatus;
  signalStrength: number;
  visualizerData: number[];
  message: string;
  micOn: boolean;
  /** The no-audio ribbon's minutes, or null when it is hidden. */
  noAudioMinutes: number | null;
  devices: AudioInput[];
  savedDevice: string;
  /** The connection-lost screen is showing. */
  connectionLost: boolean;
  /** The last start ended before it opened anything: no speech key for the cloud provider, or no local recognizer. */
  setupMissing: boolean;
}
