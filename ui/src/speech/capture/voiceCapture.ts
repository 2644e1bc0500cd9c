// The console's microphone front end: opens the chosen microphone, runs it through an audio graph
// and hands 16-bit mono PCM chunks to one callback (50 ms chunks cut by the worklet
// /voice-processor.js, or 2048-sample chunks from a script processor where worklets are not to be
// had). Parking keeps the microphone open but muted for a minute, so that a restart on the same
// device is quick and asks for no permission again. Every start, park and stop begins a new
// session: a start still in flight sees that it is stale at its next step and gives up quietly.
import { realClock, type Clock, type TimerId } from "../../core/clock";
import PageLogger from "../../core/PageLogger";
import type { LiveLogger } from "../../live/services";
import { writePcm16 } from "./voice-processor.js";

const TAG = "[VoiceCapture]";

export const VOICE_WORKLET_URL = "/voice-processor.js";
export const MICROPHONE_TIMEOUT_MS = 20000;
const SETTLE_MS = 100;
const HEARTBEAT_MS = 5000;
const SCRIPT_BUFFER_SAMPLES = 2048;

export const CAPTURE_TEXTS = {
  noResponse:
    "Microphone did not respond — a system permission prompt may be waiting for an answer. Check your OS microphone permission settings.",
  engineFailed: (state: string) =>
    `Audio engine failed to start (state: ${state}). Try re-selecting your microphone or restarting the app.`,
  noMediaDevices: "Microphone capture is not available in this window",
} as const;

/** The capture hands on whole buffers of its own (a provider takes them as they are). */
export type AudioCallback = (chunk: ArrayBuffer) => void;

export interface VoiceCaptureOptions {
  logger?: LiveLogger;
  clock?: Clock;
}

const errorText = (e: unknown): string => (e instanceof Error ? `${e.name}: ${e.message}` : String(e));

function stopTracks(stream: MediaStream): void {
  for (const t of stream.getTracks()) t.stop();
}

export class VoiceCapture {
  static readonly PARK_RELEASE_MS = 60000;

  stream: MediaStream | null = null;
  audioContext: AudioContext | null = null;
  analyser: AnalyserNode | null = null;
  sourceNode: MediaStreamAudioSourceNode | null = null;
  workletNode: AudioWorkletNode | null = null;
  scriptNode: ScriptProcessorNode | null = null;
  workletLoaded = false;
  audioCallback: AudioCallback | null = null;
  lastLogTime = 0;
  activeSessionId = 0;
  parkedDeviceId: string | null = null;
  parkReleaseTimer: TimerId | null = null;

  // The silent gain after the worklet node that keeps the graph pulling without playing back.
  private silentGain: GainNode | null = null;
  private readonly logger: LiveLogger;
  private readonly clock: Clock;

  constructor(options: VoiceCaptureOptions = {}) {
    this.logger = options.logger ?? PageLogger;
    this.clock = options.clock ?? realClock;
  }

  setAudioCallback(callback: AudioCallback | null): void {
    this.audioCallback = callback;
  }

  /** The microphones of this computer; empty when they cannot be listed. */
  static async getAudioDevices(logger: LiveLogger = PageLogger): Promise<MediaDeviceInfo[]> {
    try {
      const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
      if (!media?.enumerateDevices) return [];
      return (await media.enumerateDevices()).filter((d) => d.kind === "audioinput");
    } catch (e) {
      logger.warn(`${TAG} Could not list audio devices:`, errorText(e));
      return [];
    }
  }

  /** Opens the microphone `deviceId` ("default" or none: the system's), or re-arms a parked one. */
  async start(deviceId?: string): Promise<void> {
    const device = deviceId || "default";
    this.cancelParkRelease();
    if (this.canRestartWarm(device)) {
      try {
        await this.restartWarm(device);
        return;
      } catch (e) {
        this.logger.warn(`${TAG} Warm restart failed — falling back to cold start:`, errorText(e));
      }
    }
    await this.startCold(device);
  }

  /** Stops delivering chunks but keeps the microphone open, muted, for PARK_RELEASE_MS. */
  park(): void {
    this.activeSessionId++;
    this.removeRecorderNodes();
    const ctx = this.audioContext;
    if (!this.stream || !ctx || ctx.state === "closed") {
      this.stop();
      return;
    }
    for (const t of this.stream.getTracks()) t.enabled = false;
    ctx.suspend().catch(() => {});
    this.cancelParkRelease();
    this.parkReleaseTimer = this.clock.setTimeout(() => {
      this.parkReleaseTimer = null;
      this.logger.info(`${TAG} Park window elapsed — releasing microphone`);
      this.stop();
    }, VoiceCapture.PARK_RELEASE_MS);
  }

  /** Releases the microphone and the audio graph at once. */
  stop(): void {
    this.activeSessionId++;
    this.removeRecorderNodes();
    this.cancelParkRelease();
    this.parkedDeviceId = null;
    if (this.stream) stopTracks(this.stream);
    this.stream = null;
    if (this.audioContext) {
      try {
        this.audioContext.close().catch(() => {});
      } catch {
        // A context that is closed already.
      }
      this.audioContext = null;
    }
    this.sourceNode = null;
    this.analyser = null;
    this.workletLoaded = false;
    this.logger.info(`${TAG} Recording stopped`);
  }

  async resume(): Promise<void> {
    this.logger.info(`${TAG} Manual resume triggered...`);
    const ctx = this.audioContext;
    if (ctx && ctx.state === "suspended") await ctx.resume();
  }

  /** The rate of the chunks; providers are connected with it. */
  getSampleRate(): number {
    return this.audioContext?.sampleRate ?? 16000;
  }

  getByteFrequencyData(): Uint8Array {
    const a = this.analyser;
    if (!a) return new Uint8Array(0);
    const data = new Uint8Array(a.frequencyBinCount);
    a.getByteFrequencyData(data);
    return data;
  }

  /** The level meter's value: RMS of the analyser's waveform, 0 to 1. */
  getAverageVolume(): number {
    const a = this.analyser;
    if (!a) return 0;
    const data = new Uint8Array(a.fftSize);
    a.getByteTimeDomainData(data);
    let sum = 0;
    for (const b of data) {
      const v = (b - 128) / 128;
      sum += v * v;
    }
    return Math.sqrt(sum / data.length);
  }

  private canRestartWarm(device: string): boolean {
    const ctx = this.audioContext;
    return (
      this.parkedDeviceId === device &&
      !!this.stream?.getAudioTracks().some((t) => t.readyState === "live") &&
      !!ctx &&
      ctx.state !== "closed" &&
      !!this.sourceNode
    );
  }

  private async restartWarm(device: string): Promise<void> {
    const began = this.clock.now();
    const session = ++this.activeSessionId;
    this.removeRecorderNodes();
    for (const t of this.stream!.getTracks()) t.enabled = true;
    await this.buildRecorder(session);
    if (session !== this.activeSessionId) return;
    await this.assertRunning();
    if (session !== this.activeSessionId) return;
    this.logger.info(`${TAG} Warm restart in ${Math.round(this.clock.now() - began)}ms (device: ${device})`);
  }

  // Whenever a step finds its session stale, whoever made it stale has put the capture in its own
  // state (stopped, parked, or a newer start that began with stop()): the stale start only drops
  // what it alone holds and returns.
  private async startCold(device: string): Promise<void> {
    const began = this.clock.now();
    this.stop();
    const session = this.activeSessionId;
    const current = () => session === this.activeSessionId;
    try {
      const stream = await this.openMicrophone(device, session);
      if (!current()) {
        stopTracks(stream);
        return;
      }
      this.stream = stream;
      this.logger.info(
        `${TAG} Microphone opened in ${Math.round(this.clock.now() - began)}ms`,
        stream.getAudioTracks().map((t) => ({ label: t.label, enabled: t.enabled, readyState: t.readyState })),
      );

      let ctx: AudioContext;
      try {
        ctx = new AudioContext({ sampleRate: 16000 });
      } catch (e) {
        this.logger.warn(`${TAG} 16 kHz audio context refused — using the device's own rate:`, errorText(e));
        ctx = new AudioContext();
      }
      this.audioContext = ctx;
      this.logger.info(`${TAG} Audio context at ${ctx.sampleRate} Hz`);
      if (ctx.state === "suspended") {
        await ctx.resume();
        if (!current()) return;
      }

      this.sourceNode = ctx.createMediaStreamSource(stream);
      this.analyser = ctx.createAnalyser();
      this.analyser.fftSize = 256;
      this.sourceNode.connect(this.analyser);

      await this.buildRecorder(session);
      if (!current()) return;
      await new Promise<void>((resolve) => this.clock.setTimeout(resolve, SETTLE_MS));
      if (!current()) return;
      await this.assertRunning();
      if (!current()) return;

      this.parkedDeviceId = device;
      this.logger.info(
        `${TAG} Capture Pipeline active (chain ${Math.round(this.clock.now() - began)}ms). State: ${ctx.state}`,
      );
    } catch (e) {
      if (!current()) return;
      this.logger.error(`${TAG} Failed to start capture:`, errorText(e));
      this.stop();
      throw e;
    }
  }

  // The microphone, raced against MICROPHONE_TIMEOUT_MS. A stream that turns up after the race
  // was lost, or after the session went stale, is stopped at once.
  private async openMicrophone(device: string, session: number): Promise<MediaStream> {
    const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
    if (!media?.getUserMedia) throw new Error(CAPTURE_TEXTS.noMediaDevices);
    const request = (async () => {
      if (device === "default") return media.getUserMedia({ audio: true });
      try {
        return await media.getUserMedia({ audio: { deviceId: { ideal: device } } });
      } catch (e) {
        this.logger.warn(`${TAG} Device '${device}' unavailable, falling back to default microphone:`, errorText(e));
        return media.getUserMedia({ audio: true });
      }
    })();
    let timedOut = false;
    const answered = request.then((stream) => {
      if (timedOut || session !== this.activeSessionId) stopTracks(stream);
      return stream;
    });
    answered.catch(() => {});
    let timer: TimerId | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = this.clock.setTimeout(() => {
        timedOut = true;
        reject(new Error(CAPTURE_TEXTS.noResponse));
      }, MICROPHONE_TIMEOUT_MS);
    });
    try {
      return await Promise.race([answered, timeout]);
    } finally {
      this.clock.clearTimeout(timer);
    }
  }

  private async buildRecorder(session: number): Promise<void> {
    const ctx = this.audioContext;
    const source = this.sourceNode;
    if (!ctx || !source) return;
    let worklet = false;
    if (ctx.audioWorklet && typeof AudioWorkletNode === "function") {
      try {
        if (!this.workletLoaded) {
          await ctx.audioWorklet.addModule(VOICE_WORKLET_URL);
          if (ctx === this.audioContext) this.workletLoaded = true;
        }
        worklet = true;
      } catch (e) {
        this.logger.warn(`${TAG} Audio worklet could not be loaded — using the script processor:`, errorText(e));
      }
    } else {
      this.logger.warn(`${TAG} Audio worklets are not supported here — using the script processor`);
    }
    if (session !== this.activeSessionId) return;

    if (worklet) {
      const node = new AudioWorkletNode(ctx, "voice-processor", { processorOptions: { sampleRate: ctx.sampleRate } });
      node.port.onmessage = (e: MessageEvent) => this.deliver(e.data as ArrayBuffer);
      const gain = ctx.createGain();
      gain.gain.value = 0;
      source.connect(node);
      node.connect(gain);
      gain.connect(ctx.destination);
      this.workletNode = node;
      this.silentGain = gain;
      return;
    }
    const node = ctx.createScriptProcessor(SCRIPT_BUFFER_SAMPLES, 1, 1);
    node.onaudioprocess = (e: AudioProcessingEvent) => {
      if (!this.audioCallback) return;
      const input = e.inputBuffer.getChannelData(0);
      const pcm = new Int16Array(input.length);
      writePcm16(input, pcm);
      this.deliver(pcm.buffer);
    };
    source.connect(node);
    node.connect(ctx.destination);
    this.scriptNode = node;
  }

  private deliver(chunk: ArrayBuffer): void {
    const callback = this.audioCallback;
    if (!callback) return;
    const now = this.clock.now();
    if (now - this.lastLogTime >= HEARTBEAT_MS) {
      this.lastLogTime = now;
      this.logger.info(`${TAG} Audio heartbeat — volume ${this.getAverageVolume().toFixed(4)}`);
    }
    callback(chunk);
  }

  private removeRecorderNodes(): void {
    const source = this.sourceNode;
    const detach = (node: AudioNode | null) => {
      if (!node) return;
      try {
        source?.disconnect(node);
      } catch {
        // Not connected to the source.
      }
      try {
        node.disconnect();
      } catch {
        // Already without outputs.
      }
    };
    if (this.workletNode) {
      this.workletNode.port.onmessage = null;
      // The processor ends itself, so that a context kept across warm restarts holds no idle ones.
      this.workletNode.port.postMessage("stop");
    }
    if (this.scriptNode) this.scriptNode.onaudioprocess = null;
    detach(this.workletNode);
    detach(this.scriptNode);
    detach(this.silentGain);
    this.workletNode = null;
    this.scriptNode = null;
    this.silentGain = null;
  }

  private async assertRunning(): Promise<void> {
    const ctx = this.audioContext;
    if (!ctx) return;
    await ctx.resume().catch(() => {});
    if (ctx.state !== "running") {
      this.logger.warn(`${TAG} Audio context is ${ctx.state} — resuming once more`);
      await ctx.resume().catch(() => {});
    }
    if (ctx.state !== "running") throw new Error(CAPTURE_TEXTS.engineFailed(ctx.state));
  }

  private cancelParkRelease(): void {
    if (this.parkReleaseTimer !== null) this.clock.clearTimeout(this.parkReleaseTimer);
    this.parkReleaseTimer = null;
  }
}
