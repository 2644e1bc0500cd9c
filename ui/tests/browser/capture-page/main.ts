// The microphone capture and the offline provider on the page's real command bridge, with the
// page-side wrappers the browser tests read: every microphone request and the stream it gave,
// every audio context, and a switch that makes 16 kHz contexts fail the way some drivers do (the
// device then runs at 48 kHz). Timers run on a clock whose scale the test sets.
import { ensureBridge } from "../../../src/bridge";
import type { Clock } from "../../../src/core/clock";
import type { LiveLogger } from "../../../src/live/services";
import { VoiceCapture } from "../../../src/speech/capture/voiceCapture";
import { WhisperCppProvider } from "../../../src/speech/providers/whispercpp";

const requests: { constraints: MediaStreamConstraints; stream?: MediaStream; error?: string }[] = [];
const media = navigator.mediaDevices;
const realGetUserMedia = media.getUserMedia.bind(media);
// While `holdMicrophone` is set, requests wait (as behind a permission prompt) until released.
let held: (() => void)[] = [];
const releaseMicrophone = () => {
  for (const go of held) go();
  held = [];
};
media.getUserMedia = async (constraints?: MediaStreamConstraints) => {
  const entry: (typeof requests)[number] = { constraints: constraints ?? {} };
  requests.push(entry);
  if (switches.holdMicrophone) await new Promise<void>((go) => held.push(go));
  try {
    entry.stream = await realGetUserMedia(constraints);
    return entry.stream;
  } catch (e) {
    entry.error = String(e);
    throw e;
  }
};

const contexts: AudioContext[] = [];
const RealAudioContext = window.AudioContext;
const switches = { refuse16k: false, holdMicrophone: false };
window.AudioContext = class extends RealAudioContext {
  constructor(options?: AudioContextOptions) {
    if (switches.refuse16k && options?.sampleRate === 16000) throw new DOMException("The sample rate is not supported", "NotSupportedError");
    super(switches.refuse16k && !options?.sampleRate ? { ...options, sampleRate: 48000 } : options);
    contexts.push(this);
  }
} as typeof AudioContext;

const clock: Clock & { scale: number } = {
  scale: 1,
  now: () => performance.now(),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms / clock.scale),
  clearTimeout: (id) => {
    if (id != null) window.clearTimeout(id);
  },
  setInterval: (fn, ms) => window.setInterval(fn, ms / clock.scale),
  clearInterval: (id) => {
    if (id != null) window.clearInterval(id);
  },
};

const logs: string[] = [];
const logHooks: { pattern: string; run: () => void }[] = [];
const line = (level: string) => (message: string, data?: unknown) => {
  logs.push(message);
  console.log(`[${level}] ${message}`, data === undefined ? "" : JSON.stringify(data));
  for (let i = logHooks.length - 1; i >= 0; i--) {
    if (message.includes(logHooks[i].pattern)) setTimeout(logHooks.splice(i, 1)[0].run, 0);
  }
};
const logger: LiveLogger = { info: line("info"), warn: line("warn"), error: line("error") };

const capture = new VoiceCapture({ logger, clock });
const chunks: number[] = [];
let delivered = 0;
let provider: WhisperCppProvider | null = null;
const transcripts: { text: string; isFinal: boolean }[] = [];
const errors: string[] = [];
let peak = 0;
capture.setAudioCallback((chunk) => {
  chunks.push(chunk.byteLength);
  delivered += chunk.byteLength / 2;
  for (const s of new Int16Array(chunk)) peak = Math.max(peak, Math.abs(s));
  provider?.sendAudio(chunk);
});

const page = {
  capture,
  clock,
  switches,
  requests,
  contexts,
  logs,
  chunks,
  transcripts,
  errors,
  ready: true,
  delivered: () => delivered,
  /** The loudest sample heard since the last reset. */
  peak: () => peak,
  devices: () => VoiceCapture.getAudioDevices(logger).then((ds) => ds.map((d) => ({ id: d.deviceId, label: d.label }))),
  /** Back to off, with nothing heard yet and the page's switches as they start. */
  reset: () => {
    capture.stop();
    chunks.length = 0;
    delivered = 0;
    peak = 0;
    switches.refuse16k = false;
    switches.holdMicrophone = false;
    releaseMicrophone();
    clock.scale = 1;
  },
  releaseMicrophone,
  /** Runs `run` (on a later task) once a log line holds `pattern`. */
  onLog: (pattern: string, run: () => void) => logHooks.push({ pattern, run }),
  /** Starts the capture, answering how it ended. */
  start: (device?: string) =>
    capture.start(device).then(
      () => "started",
      (e: unknown) => `failed: ${e instanceof Error ? e.message : String(e)}`,
    ),
  /** Whether anything is left of the graph and the microphone. */
  released: () => ({
    stream: capture.stream !== null,
    context: capture.audioContext !== null,
    nodes: capture.workletNode !== null || capture.scriptNode !== null,
    liveTracks: requests.flatMap((r) => r.stream?.getTracks() ?? []).filter((t) => t.readyState === "live").length,
    openContexts: contexts.filter((c) => c.state !== "closed").length,
  }),
  /** The offline provider, fed by the capture, connected at the capture's rate. */
  connectProvider: async () => {
    provider = new WhisperCppProvider(
      (text, isFinal) => transcripts.push({ text, isFinal }),
      (m) => errors.push(m),
      { logger },
    );
    await provider.connect(capture.getSampleRate());
  },
  providerIdle: () => !!provider && provider.queue.length === 0 && !provider.isProcessing && !provider.inSpeech,
  disconnectProvider: async () => {
    await provider?.disconnect();
    provider = null;
  },
};

declare global {
  interface Window {
    __cap?: typeof page;
  }
}

ensureBridge();
window.__cap = page;
