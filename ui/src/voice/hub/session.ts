// What the voice hub needs of the speech session: its status for the header and the microphone
// control, the input devices, and start, stop and retry. The session itself (capture, provider,
// recovery) plugs in through `registerHubSession`; until one is registered the hub says plainly
// that there is none.
import type { LiveLogger } from "../../live/services";
import type { TranscriptFlags } from "../detection/transcriptDispatch";
import type { PageSessionState } from "../../speech/session/pageSession";

export type { MicStatus } from "../../speech/session/sessionDeps";

/** The session's status as the hub shows it. */
export type HubSessionState = Pick<
  PageSessionState,
  "micStatus" | "message" | "starting" | "local" | "noAudioMinutes" | "devices" | "savedDevice" | "connectingSince" | "setupMissing"
>;

export interface HubSession {
  getSnapshot(): HubSessionState;
  subscribe(listener: () => void): () => void;
  /** The operator's microphone switch. */
  setMicOn(on: boolean): void;
  /** "Retry": stop, then start again after 100 ms. */
  retry(): void;
  scanDevices(): Promise<void>;
  saveDevice(id: string): Promise<void>;
  /** The hub closes: a hard stop. */
  destroy(): void;
}

export interface HubSessionContext {
  /** Every transcript the transcription service delivers. */
  onTranscript(text: string, flags: TranscriptFlags): void;
  /** The session switched the microphone itself (idle stop, Resume). */
  onMicChange(on: boolean): void;
  /** What a hard stop of the session wipes: the detection's session state and the repeat memory. */
  wipe: { parser: { clearSessionState(): void }; projection: { resetSession(): void } };
  logger: LiveLogger;
}

export type HubSessionFactory = (context: HubSessionContext) => HubSession;

export const NO_SESSION_MESSAGE = "Speech recognition is not available in this build.";

let factory: HubSessionFactory | null = null;

export function registerHubSession(next: HubSessionFactory | null): void {
  factory = next;
}

export function createHubSession(context: HubSessionContext): HubSession {
  return factory ? factory(context) : new UnavailableSession();
}

/** No session: the microphone switch shows an error that says so, never a made-up status. */
class UnavailableSession implements HubSession {
  private state: HubSessionState = { micStatus: "off", message: "", starting: false, local: false, noAudioMinutes: null, devices: [], savedDevice: "default", connectingSince: 0, setupMissing: false };
  private readonly listeners = new Set<() => void>();

  getSnapshot() {
    return this.state;
  }
  subscribe(listener: () => void) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  private patch(p: Partial<HubSessionState>) {
    this.state = { ...this.state, ...p };
    for (const l of [...this.listeners]) l();
  }
  setMicOn(on: boolean) {
    this.patch(on ? { micStatus: "error", message: NO_SESSION_MESSAGE, setupMissing: true } : { micStatus: "off", message: "", setupMissing: false });
  }
  retry() {}
  async scanDevices() {}
  async saveDevice(id: string) {
    this.patch({ savedDevice: id });
  }
  destroy() {
    this.listeners.clear();
  }
}
