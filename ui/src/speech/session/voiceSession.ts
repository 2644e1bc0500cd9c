// The voice hub's control of one speech session: while the operator has the microphone on, the
// capture feeds the transcription service with the chosen provider. This object decides which
// provider and credentials run, starts, stops and restarts the session, recovers from dropped
// connections and stalls within fixed bounds, follows the saved microphone, pauses voice mode when
// nobody speaks, and tells the hub when the network is lost while a cloud provider is selected.
//
// Every asynchronous step remembers the generation it began in and gives up when a stop or another
// start came in between; provider switches are numbered the same way. Every timer runs on the
// injected clock and every animation frame on the injected frame source.
//
// Which provider runs is decided in sessionParams; what the session drives is described in
// sessionDeps; what it meets in the page (frames, network, permission hints) is in sessionEnvironment.
import { realClock, type Clock, type TimerId } from "../../core/clock";
import PageLogger from "../../core/PageLogger";
import type { LiveLogger } from "../../live/services";
import { NO_KEY } from "../../settings/aiSettings";
import type { AudioInput, MicStatus, SessionTranscription, VoiceSessionDeps, VoiceSessionState } from "./sessionDeps";
import { isPermissionError, permissionHint, windowFrames, windowNetwork, type FrameSource } from "./sessionEnvironment";
import { idleMinutes, presentKey, resolveProviderParams, sameParams, trimmedText, type ProviderParams, type SessionInputs } from "./sessionParams";
import { ConnectionAbortedError, type ProviderStatus } from "../providers/speechProvider";
import { isLocalProvider } from "../providers";

export * from "./sessionDeps";
export * from "./sessionEnvironment";
export {
  DEFAULT_AUTO_STOP_MINUTES, idleMinutes, resolveProviderParams, sameParams,
  type CachedCredentials, type ProviderParams, type SessionInputs, type SessionKey, type SpeechProviderType, type VoiceServiceConfig, type VoiceSessionSettings,
} from "./sessionParams";

const TAG = "[VoiceModeHub]";

export const MAX_CONNECT_RETRIES = 2;
export const IDLE_CHECK_INTERVAL_MS = 30000;
export const CONNECT_WATCHDOG_MS = 25000;
export const RETRY_STEP_MS = 1500;
export const STALL_TICK_MS = 3000;
export const STALL_TICKS = 3;
export const OFFLINE_RESTART_MS = 100;
export const SILENT_VOLUME = 0.005;
export const DEFAULT_AI_MODEL = "openai/gpt-4o-mini";
/** Page storage of the saved microphone, and its key in the browser database's settings store. */
export const MIC_DEVICE_KEY = "kivo_mic_device_id";
export const MIC_DEVICE_DB_KEY = "voice_mic_device_id";

export const SESSION_TEXTS = {
  offlineNotReady: "Offline transcription engine not ready. Please contact your administrator.",
  cloudIncomplete: "Speech-to-Text configuration is incomplete. Please contact your administrator.",
  tooLong: "Connection is taking too long — check your internet connection and microphone permissions.",
  connectFailed: "Connection failed",
  unknown: "Unknown connection error",
  switchFailed: "Speech-to-Text connection failed. Please contact your administrator.",
  serviceError: "Voice service error",
  welcome: "You are now Live with Auto Bible Detection!",
  micChanged: "Microphone changed",
  paused: (minutes: number) =>
    `Voice mode paused: no speech was recognised for ${minutes} minute${minutes === 1 ? "" : "s"}. Press Resume to listen again.`,
} as const;

const errorMessage = (e: unknown): string => {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  return "";
};

export class VoiceSession {
  private state: VoiceSessionState;
  private readonly listeners = new Set<(s: VoiceSessionState) => void>();
  private readonly clock: Clock;
  private readonly frames: FrameSource;
  private readonly log: LiveLogger;
  private service: SessionTranscription | null = null;
  private inputs: SessionInputs = { config: null, settings: {}, keys: {}, cache: null };
  private params: ProviderParams | null = null;
  private aiSignature = "";

  private generation = 0;
  private switchNo = 0;
  private starting = false;
  private live = false;
  private retries = 0;
  private lastDevice: string | null = null;
  private lastSpeech = 0;
  private micOnAt = 0;
  private welcomed = false;
  private dismissed = false;
  /** Counts the network's reports: a check still on its way for an older one is dropped. */
  private networkReport = 0;
  private watchdog: TimerId | null = null;
  private frame: number | null = null;
  private stallTimer: TimerId | null = null;
  private stallCount = 0;
  private idleTimer: TimerId | null = null;
  private unsubscribe: (() => void)[] = [];
  private opened = false;

  constructor(private readonly deps: VoiceSessionDeps) {
    this.clock = deps.clock ?? realClock;
    this.frames = deps.frames ?? windowFrames;
    this.log = deps.logger ?? PageLogger;
    this.state = {
      micStatus: "off",
      signalStrength: 0,
      visualizerData: [0, 0, 0, 0, 0],
      message: "",
      micOn: false,
      noAudioMinutes: null,
      devices: [],
      savedDevice: this.readSavedDevice(),
      connectionLost: false,
      setupMissing: false,
    };
  }

  // ---- the hub's view

  get snapshot(): VoiceSessionState {
    return this.state;
  }

  /** A start is in progress. */
  get isStarting(): boolean {
    return this.starting;
  }

  get providerParams(): ProviderParams | null {
    return this.params;
  }

  subscribe(fn: (s: VoiceSessionState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(patch: Partial<VoiceSessionState>): void {
    const prev = this.state;
    this.state = { ...prev, ...patch };
    const becameLive = (s: MicStatus) => s === "active" || s === "silent";
    if (becameLive(this.state.micStatus) && !becameLive(prev.micStatus) && this.state.micOn && !this.welcomed) {
      this.welcomed = true;
      this.deps.toast?.success(SESSION_TEXTS.welcome);
    }
    for (const l of [...this.listeners]) l(this.state);
  }

  private setStatus(micStatus: MicStatus, message?: string): void {
    this.set(message === undefined ? { micStatus } : { micStatus, message });
  }

  // ---- opening and closing with the hub

  /** The hub opened: mic off, the service made with the current parameters, the watchdogs and listeners running. */
  open(inputs?: Partial<SessionInputs>): void {
    if (this.opened) return;
    this.opened = true;
    if (inputs) this.inputs = { ...this.inputs, ...inputs };
    this.params = resolveProviderParams(this.inputs);
    const p = this.params;
    this.service = this.deps.createService(p, (t, f, w) => this.onTranscript(t, f, w), (e) => this.onServiceError(e));
    this.service.setStatusListener((s) => this.onStatus(s));
    this.configureAi();
    this.set({ micOn: false, micStatus: "off" });
    this.stallTimer = this.clock.setInterval(() => this.stallTick(), STALL_TICK_MS);
    this.idleTimer = this.clock.setInterval(() => this.idleCheck(), IDLE_CHECK_INTERVAL_MS);
    if (this.deps.watchDevices) this.unsubscribe.push(this.deps.watchDevices(() => void this.onDevicesChanged()));
    const network = this.deps.network ?? windowNetwork;
    this.unsubscribe.push(network.subscribe((online) => this.onNetwork(online)));
    if (!network.online()) this.onNetwork(false, true);
    void this.readDevices(false);
  }

  /** The hub closed: listeners removed, the session stopped and the microphone released. */
  close(): void {
    if (!this.opened) return;
    this.opened = false;
    for (const u of this.unsubscribe.splice(0)) u();
    this.clock.clearInterval(this.stallTimer);
    this.clock.clearInterval(this.idleTimer);
    this.stallTimer = this.idleTimer = null;
    this.state.micOn = false;
    this.stopSession(true);
    this.deps.capture.stop();
  }

  // ---- inputs: configuration, settings, keys

  /** The configuration, settings, key status or cached credentials changed. */
  setInputs(patch: Partial<SessionInputs>): void {
    this.inputs = { ...this.inputs, ...patch };
    this.configureAi();
    if (!this.opened || !this.service) return;
    void this.switchProvider(resolveProviderParams(this.inputs));
  }

  private async switchProvider(next: ProviderParams): Promise<void> {
    const service = this.service!;
    if (sameParams(next, this.params)) {
      if (this.state.micOn && this.state.micStatus === "error") {
        this.retries = 0;
        this.set({ message: "" });
        this.log.info(`${TAG} Credentials re-confirmed while session dead — full restart`);
        this.stopSession(false);
        void this.startSession();
      }
      return;
    }
    this.params = next;
    const n = ++this.switchNo;
    this.live = false;
    this.log.info(`${TAG} Provider switch requested: ${next.provider}`);
    await service.setProvider(next.provider, next.key, next.model, next.gate, next.hangoverMs, next.threshold);
    if (n !== this.switchNo || !this.state.micOn) return;
    const status = this.state.micStatus;
    if (status === "active" || status === "silent" || (status === "connecting" && !this.starting)) {
      try {
        await service.connect(this.deps.capture.getSampleRate() || 16000);
        if (n !== this.switchNo) return;
        this.live = true;
        this.cacheCredentials();
      } catch (e) {
        if (n !== this.switchNo) return;
        this.log.error(`${TAG} Failed to reconnect after provider switch`, errorMessage(e));
        this.set({ message: SESSION_TEXTS.switchFailed });
      }
    } else if (status === "error") {
      this.retries = 0;
      this.set({ message: "" });
      this.log.info(`${TAG} New STT credentials landed while dead (${next.provider}) — full restart`);
      this.stopSession(false);
      void this.startSession();
    }
  }

  private cacheCredentials(): void {
    const p = this.params;
    if (!p || !p.key.present || isLocalProvider(p.provider)) return;
    this.deps.cacheCredentials?.({ provider: p.provider, model: p.model });
  }

  private configureAi(): void {
    const ai = this.deps.ai;
    if (!ai) return;
    const c = this.inputs.config ?? {};
    const key = [c.aiApiKey, this.inputs.keys.ai].find(presentKey) ?? NO_KEY;
    const model = trimmedText(c.aiModel) || DEFAULT_AI_MODEL;
    const baseURL = trimmedText(c.aiBaseUrl) || ai.defaults.baseURL;
    const referer = trimmedText(c.refererUrl) || ai.defaults.referer;
    // A replaced key counts as new (the last one may have been refused).
    const signature = JSON.stringify([key, this.inputs.keyRevisions?.ai ?? 0, model, baseURL, referer]);
    if (signature === this.aiSignature) return;
    this.aiSignature = signature;
    ai.parser?.setApiKey(key);
    ai.service?.updateConfig({ model, baseURL, referer });
    this.log.info(`${TAG} AI configured: key length ${key.present ? key.length : 0}, model ${model}`);
  }

  // ---- the mic switch

  setMicOn(on: boolean): void {
    if (on === this.state.micOn) return;
    if (on) {
      this.micOnAt = this.clock.now();
      this.welcomed = false;
      this.retries = 0;
      this.set({ micOn: true, noAudioMinutes: null });
    } else {
      this.set({ micOn: false });
    }
    this.deps.onMicChange?.(on);
    this.restartSession();
  }

  toggleMic(): void {
    this.setMicOn(!this.state.micOn);
  }

  /** The hub's "Retry" after an error. */
  retry(): void {
    this.retries = 0;
    this.set({ message: "" });
    if (!this.state.micOn) this.setMicOn(true);
    else {
      this.stopSession(false);
      void this.startSession();
    }
  }

  // ---- start, stop, restart

  async startSession(device?: string): Promise<void> {
    const capture = this.deps.capture;
    const service = this.service;
    if (this.starting || !service) return;
    this.starting = true;
    const gen = ++this.generation;
    // The hub shows a start from its first step, the recognizer's check included.
    this.set({});
    try {
      const params = this.params;
      const local = isLocalProvider(params?.provider);
      let supported = service.hasSupport();
      if (supported && local) supported = await this.deps.engineReady().catch(() => false);
      if (gen !== this.generation) return;
      if (!supported) {
        // The start ends here: the hub hears the failure and that nothing is starting any more.
        this.starting = false;
        this.set({ micStatus: "error", message: local ? SESSION_TEXTS.offlineNotReady : SESSION_TEXTS.cloudIncomplete, setupMissing: true });
        return;
      }
      this.live = false;
      this.set({ micStatus: "connecting", setupMissing: false });
      this.armWatchdog(gen);
      try {
        const id = device || this.state.savedDevice || "default";
        const rate = capture.getSampleRate() || 16000;
        service.connect(rate).catch((e) => this.onConnectFailed(e, gen, params, rate));
        await capture.start(id);
        if (gen !== this.generation) return;
        capture.setAudioCallback((chunk) => this.service?.sendAudio(chunk));
        this.lastDevice = id;
        void this.readDevices(false);
        this.startLevelLoop(gen);
      } catch (e) {
        if (gen !== this.generation) return;
        this.clock.clearTimeout(this.watchdog);
        this.watchdog = null;
        void service.disconnect().catch(() => {});
        this.live = false;
        let message = errorMessage(e) || SESSION_TEXTS.unknown;
        if (isPermissionError(e)) message = `${message} ${permissionHint(this.deps.platform ?? navigator.platform ?? "")}`;
        this.log.error(`${TAG} Voice session failed to start`, message);
        this.starting = false;
        this.setStatus("error", message);
      }
    } finally {
      if (gen === this.generation && this.starting) {
        this.starting = false;
        this.set({});
      }
    }
  }

  private onConnectFailed(e: unknown, gen: number, params: ProviderParams | null, rate: number): void {
    if (gen !== this.generation) return;
    this.log.error(`${TAG} Background transcription connection failed:`, errorMessage(e));
    if (!sameParams(params, this.params)) {
      const now = this.params;
      this.service?.connect(rate).catch((e2) => this.onConnectFailed(e2, gen, now, rate));
      return;
    }
    if (e instanceof ConnectionAbortedError || (e as { name?: string })?.name === "ConnectionAbortedError") return;
    this.stopSession(false);
    if (this.retries < MAX_CONNECT_RETRIES) {
      const n = ++this.retries;
      this.setStatus("connecting");
      this.log.info(`${TAG} Scheduling STT connect retry ${n}/${MAX_CONNECT_RETRIES}`);
      const at = this.generation;
      this.clock.setTimeout(() => {
        if (this.generation === at && this.state.micOn) void this.startSession();
      }, RETRY_STEP_MS * n);
    } else {
      this.setStatus("error", errorMessage(e) || SESSION_TEXTS.connectFailed);
    }
  }

  private armWatchdog(gen: number): void {
    this.clock.clearTimeout(this.watchdog);
    this.watchdog = this.clock.setTimeout(() => {
      this.watchdog = null;
      if (gen !== this.generation || this.live) return;
      this.log.warn(`${TAG} Connect watchdog: still not live after 25s — forcing recovery`);
      this.stopSession(false);
      if (!this.state.micOn) return;
      if (this.retries < MAX_CONNECT_RETRIES) {
        this.retries++;
        void this.startSession();
      } else {
        this.setStatus("error", SESSION_TEXTS.tooLong);
      }
    }, CONNECT_WATCHDOG_MS);
  }

  private startLevelLoop(gen: number): void {
    if (this.frame !== null) this.frames.cancel(this.frame);
    let count = 0;
    const tick = () => {
      if (gen !== this.generation) return;
      this.frame = this.frames.request(tick);
      if (++count % 4 !== 0) return;
      const capture = this.deps.capture;
      const data = capture.getByteFrequencyData();
      const bars = [0, 1, 2, 3, 4].map((i) => data[Math.floor((i * data.length) / 5)] ?? 0);
      const volume = capture.getAverageVolume();
      const status: MicStatus = !this.live ? "connecting" : volume >= SILENT_VOLUME ? "active" : "silent";
      this.set({ visualizerData: bars, signalStrength: Math.min(100, volume * 1000), micStatus: status });
    };
    this.frame = this.frames.request(tick);
  }

  stopSession(hard = false): void {
    this.clock.clearTimeout(this.watchdog);
    this.watchdog = null;
    this.starting = false;
    this.live = false;
    this.generation++;
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
    const capture = this.deps.capture;
    capture.setAudioCallback(null);
    if (hard) capture.stop();
    else capture.park();
    void this.service?.disconnect().catch(() => {});
    this.set({ micStatus: "off", signalStrength: 0, visualizerData: [0, 0, 0, 0, 0], setupMissing: false });
    if (hard) this.wipe();
  }

  private wipe(): void {
    const w = this.deps.wipe ?? {};
    try {
      this.service?.resetTranscriptState();
      w.parser?.clearSessionState();
      w.lastResort?.reset();
      w.projection?.resetSession();
      w.commands?.reset();
    } catch (e) {
      this.log.warn(`${TAG} Session wipe incomplete: ${errorMessage(e)}`);
    }
  }

  restartSession(): void {
    if (!this.state.micOn) {
      this.stopSession(true);
      return;
    }
    const saved = this.state.savedDevice || "default";
    const status = this.state.micStatus;
    if ((this.lastDevice !== null && saved !== this.lastDevice) || status === "error") {
      this.stopSession(false);
      void this.startSession(saved);
    } else if (status !== "connecting" && status !== "active" && status !== "silent" && !this.starting) {
      void this.startSession(saved);
    }
  }

  // ---- what the transcription service reports

  private onTranscript(text: string, isFinal: boolean, isWindow?: boolean): void {
    if (text.trim()) this.lastSpeech = this.clock.now();
    this.deps.onTranscript?.(text, isFinal, isWindow);
  }

  private onServiceError(e: unknown): void {
    const message = typeof e === "string" ? e : errorMessage(e) || SESSION_TEXTS.serviceError;
    this.log.error(`${TAG} Transcription Error`, message);
    this.set({ message: message || SESSION_TEXTS.serviceError });
  }

  private onStatus(s: ProviderStatus): void {
    if (s.state === "connected") {
      if (!this.state.micOn) return;
      this.live = true;
      this.retries = 0;
      this.clock.clearTimeout(this.watchdog);
      this.watchdog = null;
      this.lastSpeech = this.clock.now();
      this.set({ message: "" });
      this.cacheCredentials();
    } else if (s.state === "reconnecting") {
      this.live = false;
      this.log.info(`${TAG} STT reconnecting (attempt ${s.attempt ?? "?"})`);
    } else {
      this.live = false;
      if (!this.state.micOn) return;
      const message = s.message || s.reason || SESSION_TEXTS.connectFailed;
      this.log.warn(`${TAG} STT disconnected: ${message}`);
      this.stopSession(false);
      if (!this.state.micOn) return;
      if (this.retries < MAX_CONNECT_RETRIES) {
        const n = ++this.retries;
        this.log.info(`${TAG} Post-drop full restart ${n}/${MAX_CONNECT_RETRIES}`);
        void this.startSession(this.lastDevice ?? undefined);
      } else {
        this.setStatus("error", message);
      }
    }
  }

  // ---- watchdogs

  private stallTick(): void {
    const counts = this.state.micOn && !this.live && !this.starting && this.state.micStatus !== "error";
    if (!counts) {
      this.stallCount = 0;
      return;
    }
    if (++this.stallCount < STALL_TICKS) return;
    this.stallCount = 0;
    this.log.warn(`${TAG} Mic is enabled but no session is live (status: ${this.state.micStatus}) — restarting.`);
    void this.startSession(this.state.savedDevice);
  }

  private idleCheck(): void {
    const minutes = idleMinutes(this.inputs.config);
    const now = this.clock.now();
    if (this.live && this.state.micOn) {
      if (now - this.lastSpeech >= minutes * 60000) {
        this.setMicOn(false);
        this.set({ noAudioMinutes: minutes });
        this.deps.toast?.info(SESSION_TEXTS.paused(minutes));
      }
    } else if (this.state.micOn && this.state.noAudioMinutes === null && this.capturing()) {
      if (now - Math.max(this.lastSpeech, this.micOnAt) >= 2 * minutes * 60000) {
        this.log.warn(`${TAG} No audio recognised for ${2 * minutes} min — raising the no-audio ribbon.`);
        this.set({ noAudioMinutes: 2 * minutes });
      }
    }
  }

  /**
   * A capture is running or coming up: only then can "no audio" mean the microphone. A start that
   * failed (the header says why) or was never made opened no microphone.
   */
  private capturing(): boolean {
    const s = this.state.micStatus;
    return s === "connecting" || s === "active" || s === "silent";
  }

  /** The ribbon's "Resume". */
  resume(): void {
    this.setMicOn(true);
  }

  // ---- devices

  private readSavedDevice(): string {
    try {
      return this.deps.storage?.getItem(MIC_DEVICE_KEY) || "default";
    } catch {
      return "default";
    }
  }

  private writeSavedDevice(id: string): void {
    try {
      this.deps.storage?.setItem(MIC_DEVICE_KEY, id);
    } catch {
      // The choice holds for this run.
    }
    this.set({ savedDevice: id });
  }

  private async readDevices(probe: boolean): Promise<AudioInput[]> {
    let list = await this.deps.listDevices().catch(() => [] as AudioInput[]);
    const unnamed = list.length === 0 || list.every((d) => !d.label);
    if (unnamed && (probe || !this.state.micOn) && this.deps.probeMicrophone) {
      this.log.info(`${TAG} Triggering temporary mic stream to resolve friendly names...`);
      await this.deps.probeMicrophone().catch(() => {});
      list = await this.deps.listDevices().catch(() => [] as AudioInput[]);
    }
    this.set({ devices: list });
    return list;
  }

  /** The settings panel's Scan. */
  rescanDevices(): Promise<AudioInput[]> {
    return this.readDevices(true);
  }

  private async onDevicesChanged(): Promise<void> {
    this.log.info(`${TAG} Audio input devices changed. Refreshing list...`);
    const list = await this.deps.listDevices().catch(() => [] as AudioInput[]);
    this.set({ devices: list });
    const saved = this.state.savedDevice;
    if (saved && saved !== "default" && list.length > 0 && !list.some((d) => d.deviceId === saved)) {
      this.log.warn(`${TAG} Microphone '${saved}' was unplugged. Auto-switching to default.`);
      this.writeSavedDevice("default");
      this.restartSession();
    }
  }

  /** The settings panel's Save: the chosen microphone becomes the saved one and the session restarts on it. */
  async saveDevice(id: string): Promise<void> {
    await this.deps.saveDeviceToDb?.(id).catch((e) => this.log.warn(`${TAG} Could not store the microphone`, errorMessage(e)));
    this.writeSavedDevice(id);
    this.restartSession();
    this.deps.toast?.success(SESSION_TEXTS.micChanged);
  }

  // ---- network

  /**
   * The system's network state: reported lost (an "offline" event), or found missing when the hub
   * opens. A machine found without a network whose cloud service is on this computer (a loopback
   * address) has lost nothing that service needs; a network lost later shows the screen whatever
   * the service.
   */
  private onNetwork(online: boolean, atOpen = false): void {
    const report = ++this.networkReport;
    if (online) {
      this.dismissed = false;
      if (this.state.connectionLost) this.set({ connectionLost: false });
      return;
    }
    const concerned = () => !this.inputs.settings.sttOfflineMode && !this.dismissed;
    if (!concerned()) return;
    const local = atOpen ? this.deps.serviceOnThisComputer : undefined;
    const provider = this.params?.provider;
    if (!local || !provider || isLocalProvider(provider)) {
      this.set({ connectionLost: true });
      return;
    }
    void local(provider)
      .catch(() => false)
      .then((here) => {
        if (!here && report === this.networkReport && this.opened && concerned()) this.set({ connectionLost: true });
      });
  }

  /** The connection-lost screen's "Switch to Offline Voice". */
  switchToOffline(): void {
    this.deps.setOfflineMode?.(true);
    this.setInputs({ settings: { ...this.inputs.settings, sttOfflineMode: true } });
    const wasError = this.state.micStatus === "error";
    this.set({ connectionLost: false });
    if (wasError) {
      this.set({ micStatus: "off", message: "" });
      this.clock.setTimeout(() => this.restartSession(), OFFLINE_RESTART_MS);
    }
  }

  /** The connection-lost screen's "Continue Online Anyway". */
  dismissConnectionLost(): void {
    this.dismissed = true;
    this.set({ connectionLost: false });
  }
}
