// The voice session as the console page runs it: the real capture and transcription service, the
// recognizer check of the core, the page's microphones, the settings of the live model, the key
// store's status and the cached credentials. The voice hub gets it through its session factory;
// the connection-lost screen finds the running one through `activeVoiceSession`.
import { ipc, type IpcRenderer } from "../../bridge";
import PageLogger from "../../core/PageLogger";
import { toast } from "../../core/Toaster";
import type { LiveLogger } from "../../live/services";
import { keyChanges, readKeyStatus } from "../../settings/aiSettings";
import { getKivoDB } from "../../content/db";
import type { AppSettings } from "../../settings/types";
import { checkRecognizer } from "../providers/recognizer";
import { isLocalProvider, speechServiceOnThisComputer } from "../providers";
import { moveOldSttCache, readSttCache, writeSttCache } from "./sttCache";
import { TranscriptionService } from "./TranscriptionService";
import { VoiceCapture } from "../capture/voiceCapture";
import {
  MIC_DEVICE_DB_KEY,
  VoiceSession,
  type MicStatus,
  type SessionInputs,
  type SessionWipe,
  type VoiceServiceConfig,
  type VoiceSessionDeps,
  type VoiceSessionSettings,
} from "./voiceSession";

type Bridge = () => IpcRenderer | undefined;

/** The voice service configuration the console keeps: the voice fields of its application settings. */
export function voiceConfigFromSettings(app: Partial<AppSettings>): VoiceServiceConfig {
  return {
    sttEngine: app.sttEngine,
    sttModel: app.sttModel,
    sttSilenceGate: app.sttSilenceGate,
    sttSilenceGateHangoverMs: app.sttSilenceGateHangoverMs,
    sttSilenceThreshold: app.sttSilenceThreshold,
    sttAutoStopMinutes: app.sttAutoStopMinutes,
    aiModel: app.aiModel,
    aiBaseUrl: app.aiBaseUrl,
    refererUrl: app.refererUrl,
  };
}

const sessionSettings = (app: Partial<AppSettings>): VoiceSessionSettings => ({
  sttOfflineMode: app.sttOfflineMode === true,
  sttEngine: app.sttEngine,
  sttModel: app.sttModel,
});

/** Where the session reads and writes the application settings (the console's live model). */
export interface SettingsSource {
  getSnapshot(): { appSettings: Partial<AppSettings> };
  subscribe(listener: () => void): () => void;
  setSettings(patch: { appSettings: Partial<AppSettings> }): void;
}

export interface PageSessionOptions {
  settings: SettingsSource;
  onTranscript(text: string, flags: { isFinal: boolean; isWindow: boolean }): void;
  logger?: LiveLogger;
  onMicChange?(on: boolean): void;
  wipe?: SessionWipe;
  ai?: VoiceSessionDeps["ai"];
  toast?: VoiceSessionDeps["toast"];
  /** The page's online and offline events unless given. */
  network?: VoiceSessionDeps["network"];
  bridge?: Bridge;
}

export interface PageSessionState {
  micStatus: MicStatus;
  /** Error or information text for the header and the preview, empty when none. */
  message: string;
  starting: boolean;
  /** The local recognizer (offline mode) rather than a cloud provider. */
  local: boolean;
  /** Minutes without audio for the ribbon, or null. */
  noAudioMinutes: number | null;
  devices: ReadonlyArray<{ id: string; label: string }>;
  /** The saved microphone ("default" unless chosen). */
  savedDevice: string;
  /** When the status last became "connecting" (for the Retry button after 10 s), else 0. */
  connectingSince: number;
  signalStrength: number;
  visualizerData: number[];
  connectionLost: boolean;
  /** The last start never began: the speech key or the local recognizer is missing. */
  setupMissing: boolean;
}

const listeners = new Set<() => void>();
let active: PageVoiceSession | null = null;

/** The running page session (null when the hub is closed), for the connection-lost screen. */
export const activeVoiceSession = {
  get current(): PageVoiceSession | null {
    return active;
  },
  subscribe(fn: () => void): () => void {
    listeners.add(fn);
    return () => listeners.delete(fn);
  },
};

function setActive(next: PageVoiceSession | null) {
  active = next;
  for (const fn of [...listeners]) fn();
}

export class PageVoiceSession {
  readonly session: VoiceSession;
  private snapshot: PageSessionState;
  private connectingSince = 0;
  private readonly subs = new Set<() => void>();
  private readonly cleanup: (() => void)[] = [];
  private lastInputs = "";
  private keyRevision = keyChanges.revision;
  private keyRevisions: Record<string, number> = {};
  private destroyed = false;

  constructor(private readonly options: PageSessionOptions) {
    const bridge = options.bridge ?? ipc;
    const log = options.logger ?? PageLogger;
    const capture = new VoiceCapture({ logger: log });
    const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
    this.session = new VoiceSession({
      capture,
      createService: (p, onTranscript, onError) =>
        new TranscriptionService(p.key, onTranscript, (m) => onError(m), p.provider, p.model, p.gate, p.hangoverMs, p.threshold),
      engineReady: async () => {
        const b = bridge();
        return !!b && (await checkRecognizer(b))?.ready === true;
      },
      onTranscript: (text, isFinal, isWindow) => options.onTranscript(text, { isFinal, isWindow: isWindow === true }),
      onMicChange: options.onMicChange,
      setOfflineMode: (on) => {
        const app = options.settings.getSnapshot().appSettings;
        options.settings.setSettings({ appSettings: { ...app, sttOfflineMode: on } });
      },
      listDevices: async () => (await VoiceCapture.getAudioDevices(log)).map((d) => ({ deviceId: d.deviceId, label: d.label })),
      probeMicrophone: async () => {
        const stream = await media?.getUserMedia({ audio: true });
        stream?.getTracks().forEach((t) => t.stop());
      },
      watchDevices: (fn) => {
        media?.addEventListener?.("devicechange", fn);
        return () => media?.removeEventListener?.("devicechange", fn);
      },
      storage: typeof window === "undefined" ? undefined : window.localStorage,
      saveDeviceToDb: async (id) => void (await getKivoDB()).put("settings", id, MIC_DEVICE_DB_KEY),
      cacheCredentials: (entry) => void writeSttCache(entry, bridge).catch((e) => log.warn("[VoiceModeHub] Could not cache the speech credentials", String(e))),
      wipe: options.wipe,
      ai: options.ai,
      toast: options.toast ?? { success: (m) => void toast.success(m), info: (m) => void toast.info(m) },
      network: options.network,
      serviceOnThisComputer: (provider) => speechServiceOnThisComputer(provider, bridge),
      logger: log,
    });
    this.snapshot = this.project();
    this.cleanup.push(this.session.subscribe(() => this.publish()));
    this.session.open(this.currentInputs());
    this.lastInputs = JSON.stringify(this.currentInputs());
    this.cleanup.push(options.settings.subscribe(() => this.settingsChanged()));
    // Any key stored or cleared (the speech key in Voice Controls, the AI key in AI Service) is read again.
    this.cleanup.push(keyChanges.subscribe((revision, name) => void this.readKeys(revision, name)));
    void this.readKeys(this.keyRevision);
    void this.readCache(bridge, log);
    setActive(this);
  }

  private currentInputs(): Pick<SessionInputs, "config" | "settings"> {
    const app = this.options.settings.getSnapshot().appSettings ?? {};
    return { config: voiceConfigFromSettings(app), settings: sessionSettings(app) };
  }

  private settingsChanged(): void {
    const inputs = this.currentInputs();
    const text = JSON.stringify(inputs);
    if (text === this.lastInputs) return;
    this.lastInputs = text;
    this.session.setInputs(inputs);
  }

  private async readKeys(revision: number, name?: string): Promise<void> {
    if (name !== undefined) this.keyRevisions = { ...this.keyRevisions, [name]: (this.keyRevisions[name] ?? 0) + 1 };
    try {
      const status = await readKeyStatus(this.options.bridge ?? ipc);
      // A reading overtaken by a newer one changes nothing.
      if (this.destroyed || revision < this.keyRevision) return;
      this.keyRevision = revision;
      this.session.setInputs({ keys: status, keyRevisions: this.keyRevisions });
    } catch (e) {
      (this.options.logger ?? PageLogger).warn("[VoiceModeHub] Could not read the speech keys", String(e));
    }
  }

  private async readCache(bridge: Bridge, log: LiveLogger): Promise<void> {
    try {
      await moveOldSttCache(typeof window === "undefined" ? null : window.localStorage, bridge);
    } catch (e) {
      log.warn("[VoiceModeHub] The old speech credential cache could not be moved; it stays for the next start", String(e));
    }
    try {
      const cache = await readSttCache(bridge);
      if (!this.destroyed) this.session.setInputs({ cache });
    } catch {
      // Without the cache the configured and stored keys are all there is.
    }
  }

  private project(): PageSessionState {
    const s = this.session.snapshot;
    return {
      micStatus: s.micStatus,
      message: s.message,
      starting: this.session.isStarting,
      local: isLocalProvider(this.session.providerParams?.provider),
      noAudioMinutes: s.noAudioMinutes,
      devices: s.devices.map((d) => ({ id: d.deviceId, label: d.label })),
      savedDevice: s.savedDevice,
      connectingSince: this.connectingSince,
      signalStrength: s.signalStrength,
      visualizerData: s.visualizerData,
      connectionLost: s.connectionLost,
      setupMissing: s.setupMissing,
    };
  }

  private publish(): void {
    const prev = this.snapshot.micStatus;
    const now = this.session.snapshot.micStatus;
    if (now === "connecting" && prev !== "connecting") this.connectingSince = Date.now();
    if (now !== "connecting") this.connectingSince = 0;
    this.snapshot = this.project();
    for (const fn of [...this.subs]) fn();
  }

  getSnapshot = (): PageSessionState => this.snapshot;

  subscribe = (fn: () => void): (() => void) => {
    this.subs.add(fn);
    return () => this.subs.delete(fn);
  };

  setMicOn(on: boolean): void {
    this.session.setMicOn(on);
  }

  retry(): void {
    this.session.retry();
  }

  async scanDevices(): Promise<void> {
    await this.session.rescanDevices();
  }

  saveDevice(id: string): Promise<void> {
    return this.session.saveDevice(id);
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    for (const c of this.cleanup.splice(0)) c();
    this.session.close();
    this.subs.clear();
    if (active === this) setActive(null);
  }
}

/** The hub's session factory over the console's live model. */
export function pageVoiceSessionFactory(settings: SettingsSource, extra: Omit<PageSessionOptions, "settings" | "onTranscript" | "logger"> = {}) {
  return (context: { onTranscript: PageSessionOptions["onTranscript"]; logger: LiveLogger }) =>
    new PageVoiceSession({ ...extra, settings, onTranscript: context.onTranscript, logger: context.logger });
}
