// The voice session over a fake capture, a fake transcription service and a manual clock: which
// provider and credentials run, the bounded recovery, the idle pause, the saved microphone, the
// credential changes and the hard stop.
import { beforeEach, describe, expect, test } from "vitest";
import { ManualClock } from "../../core/clock";
import { MemoryLogger } from "../../live/test/services";
import type { StoredKey } from "../../settings/aiSettings";
import type { ProviderStatus, StatusListener } from "../providers/speechProvider";
import {
  resolveProviderParams,
  idleMinutes,
  SESSION_TEXTS,
  VoiceSession,
  MIC_DEVICE_KEY,
  type AudioInput,
  type SessionInputs,
  type VoiceSessionDeps,
} from "./voiceSession";

const key = (length: number): StoredKey => ({ present: true, length });

class FakeCapture {
  starts: string[] = [];
  stops = 0;
  parks = 0;
  callback: ((c: ArrayBuffer) => void) | null = null;
  hang = false;
  fail: unknown = null;
  volume = 0.05;
  async start(id?: string) {
    this.starts.push(id ?? "");
    if (this.fail) throw this.fail;
    if (this.hang) await new Promise(() => {});
  }
  stop() {
    this.stops++;
  }
  park() {
    this.parks++;
  }
  setAudioCallback(cb: ((c: ArrayBuffer) => void) | null) {
    this.callback = cb;
  }
  getSampleRate() {
    return 16000;
  }
  getByteFrequencyData() {
    return new Uint8Array([10, 20, 30, 40, 50, 60, 70, 80, 90, 100]);
  }
  getAverageVolume() {
    return this.volume;
  }
}

class FakeService {
  listener: StatusListener | null = null;
  connects = 0;
  disconnects = 0;
  resets = 0;
  providers: { type: string; key: StoredKey; model?: string }[] = [];
  support = true;
  /** What connect does: "live" announces connected, "silent" resolves without a status, or an error to throw. */
  connectWith: "live" | "silent" | Error = "live";
  async setProvider(type: string, k: StoredKey, model?: string) {
    this.providers.push({ type, key: k, model });
  }
  async connect() {
    this.connects++;
    const how = this.connectWith;
    if (how instanceof Error) throw how;
    if (how === "live") queueMicrotask(() => this.listener?.({ state: "connected" }));
  }
  async disconnect() {
    this.disconnects++;
  }
  sendAudio() {}
  hasSupport() {
    return this.support;
  }
  setStatusListener(l: StatusListener | null) {
    this.listener = l;
  }
  resetTranscriptState() {
    this.resets++;
  }
  status(s: ProviderStatus) {
    this.listener?.(s);
  }
}

class Frames {
  private next = 1;
  private pending = new Map<number, () => void>();
  request(fn: () => void) {
    const id = this.next++;
    this.pending.set(id, fn);
    return id;
  }
  cancel(id: number) {
    this.pending.delete(id);
  }
  run(n = 4) {
    for (let i = 0; i < n; i++) {
      const fns = [...this.pending.values()];
      this.pending.clear();
      fns.forEach((f) => f());
    }
  }
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

let clock: ManualClock;
let capture: FakeCapture;
let service: FakeService;
let frames: Frames;
let toasts: string[];
let logger: MemoryLogger;
let devices: AudioInput[];
let storage: Map<string, string>;
let watch: (() => void) | null;
let engineReady: boolean;
let cached: { provider: string; model: string }[];
let network: ((online: boolean) => void) | null;
let offlineWrites: boolean[];
let wiped: string[];

function makeSession(over: Partial<VoiceSessionDeps> = {}) {
  const session = new VoiceSession({
    capture,
    createService: () => service,
    engineReady: async () => engineReady,
    listDevices: async () => devices,
    watchDevices: (fn) => {
      watch = fn;
      return () => (watch = null);
    },
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
    cacheCredentials: (e) => cached.push(e),
    setOfflineMode: (on) => offlineWrites.push(on),
    wipe: {
      parser: { clearSessionState: () => wiped.push("parser") },
      lastResort: { reset: () => wiped.push("lastResort") },
      projection: { resetSession: () => wiped.push("projection") },
      commands: { reset: () => wiped.push("commands") },
    },
    clock,
    frames,
    network: { online: () => true, subscribe: (fn) => ((network = fn), () => (network = null)) },
    toast: { success: (m) => toasts.push(m), info: (m) => toasts.push(m) },
    logger,
    platform: "Linux x86_64",
    ...over,
  });
  return session;
}

const cloudInputs: Partial<SessionInputs> = { settings: { sttOfflineMode: false, sttModel: "nova-2" }, keys: { deepgram: key(40) } };

/** Moves the clock in steps, letting promise work run between them. */
async function advance(ms: number, step = 100) {
  for (let t = 0; t < ms; t += step) {
    clock.advance(Math.min(step, ms - t));
    await flush();
  }
}

async function liveSession(inputs: Partial<SessionInputs> = cloudInputs) {
  const s = makeSession();
  s.open(inputs);
  await flush();
  s.setMicOn(true);
  await flush();
  frames.run();
  return s;
}

beforeEach(() => {
  clock = new ManualClock(1_000_000);
  capture = new FakeCapture();
  service = new FakeService();
  frames = new Frames();
  toasts = [];
  logger = new MemoryLogger();
  devices = [{ deviceId: "default", label: "Default" }, { deviceId: "usb-1", label: "USB Mic" }];
  storage = new Map();
  watch = null;
  engineReady = true;
  cached = [];
  network = null;
  offlineWrites = [];
  wiped = [];
});

describe("provider, key and model", () => {
  const dg = key(40);
  const aa = key(32);
  const common = key(20);
  const store = key(11);
  const cache = { provider: "deepgram", model: "nova-3", key: key(9) };
  // [what, inputs, provider, key length (0 = none), model]
  const rows: [string, SessionInputs, string, number, string][] = [
    ["nothing at all", { config: null, settings: {}, keys: {}, cache: null }, "deepgram", 0, ""],
    ["offline mode wins over the engine", { config: { sttEngine: "assemblyai", sttApiKey: common }, settings: { sttOfflineMode: true }, keys: {}, cache: null }, "whispercpp", 20, ""],
    ["whispercpp as the engine is ignored", { config: { sttEngine: "whispercpp" }, settings: {}, keys: { deepgram: store }, cache: null }, "deepgram", 11, ""],
    ["the specific key before the common one", { config: { sttEngine: "deepgram", deepgramApiKey: dg, sttApiKey: common }, settings: {}, keys: { deepgram: store }, cache: null }, "deepgram", 40, ""],
    ["AssemblyAI takes its own key", { config: { sttEngine: "assemblyai", deepgramApiKey: dg, assemblyApiKey: aa }, settings: {}, keys: {}, cache: null }, "assemblyai", 32, ""],
    ["the common key before the store", { config: { sttEngine: "assemblyai", sttApiKey: common }, settings: {}, keys: { assemblyai: store }, cache: null }, "assemblyai", 20, ""],
    ["the store before the cache", { config: null, settings: { sttModel: "nova-2" }, keys: { deepgram: store }, cache }, "deepgram", 11, "nova-2"],
    ["the cache last, key and model", { config: null, settings: {}, keys: {}, cache }, "deepgram", 9, "nova-3"],
    ["a cache of another provider does not count", { config: { sttEngine: "assemblyai" }, settings: {}, keys: {}, cache }, "assemblyai", 0, ""],
    ["the specific model first", { config: { sttEngine: "deepgram", deepgramModel: "nova-3", sttModel: "base" }, settings: { sttModel: "nova-2" }, keys: {}, cache: null }, "deepgram", 0, "nova-3"],
    ["sttModel counts for the named engine", { config: { sttEngine: "assemblyai", sttModel: "u3" }, settings: { sttModel: "nova-2" }, keys: {}, cache: null }, "assemblyai", 0, "u3"],
    ["sttModel of another engine does not", { config: { sttEngine: "deepgram", assemblyModel: "x", sttModel: "base" }, settings: {}, keys: {}, cache: null }, "deepgram", 0, "base"],
    ["then the setting", { config: { sttModel: "base" }, settings: { sttModel: "nova-2" }, keys: {}, cache: null }, "deepgram", 0, "nova-2"],
  ];
  test.each(rows)("%s", (_what, inputs, provider, length, model) => {
    const p = resolveProviderParams(inputs);
    expect(p.provider).toBe(provider);
    expect(p.key.present ? p.key.length : 0).toBe(length);
    expect(p.model).toBe(model);
  });

  test("the gate only when exactly true; idle minutes bounded", () => {
    expect(resolveProviderParams({ config: { sttSilenceGate: "true" as never }, settings: {}, keys: {}, cache: null }).gate).toBe(false);
    expect(resolveProviderParams({ config: { sttSilenceGate: true, sttSilenceGateHangoverMs: 900 }, settings: {}, keys: {}, cache: null })).toMatchObject({ gate: true, hangoverMs: 900 });
    expect([undefined, 0, -3, NaN, Infinity, 0.5, 5, 90].map((m) => idleMinutes({ sttAutoStopMinutes: m }))).toEqual([1, 1, 1, 1, 1, 1, 5, 60]);
  });
});

describe("starting and recovering", () => {
  test("mic on: connecting, then active, the welcome once, the credentials cached", async () => {
    const s = makeSession();
    const seen: string[] = [];
    s.subscribe((st) => seen[seen.length - 1] !== st.micStatus && seen.push(st.micStatus));
    s.open(cloudInputs);
    s.setMicOn(true);
    await flush();
    frames.run(8);
    expect(seen).toEqual(["off", "connecting", "active"]);
    expect(capture.starts).toEqual(["default"]);
    expect(toasts).toEqual([SESSION_TEXTS.welcome]);
    expect(cached).toEqual([{ provider: "deepgram", model: "nova-2" }]);
    capture.volume = 0.001;
    frames.run(4);
    expect(s.snapshot.micStatus).toBe("silent");
    expect(s.snapshot.visualizerData).toEqual([10, 30, 50, 70, 90]);
    expect(toasts).toHaveLength(1);
  });

  test("three failed connects: retries after 1.5 s and 3 s, then the provider's message", async () => {
    service.connectWith = new Error("Voice connection dropped — check your internet connection");
    const s = makeSession();
    s.open(cloudInputs);
    s.setMicOn(true);
    await flush();
    expect(service.connects).toBe(1);
    expect(s.snapshot.micStatus).toBe("connecting");
    await advance(1400);
    expect(service.connects).toBe(1);
    await advance(100);
    expect(service.connects).toBe(2);
    await advance(2900);
    expect(service.connects).toBe(2);
    await advance(100);
    expect(service.connects).toBe(3);
    expect(s.snapshot.micStatus).toBe("error");
    expect(s.snapshot.message).toBe("Voice connection dropped — check your internet connection");
    await advance(30000);
    expect(service.connects).toBe(3);
  });

  test("the 25 s watchdog forces recovery at most twice", async () => {
    capture.hang = true;
    service.connectWith = "silent";
    const s = makeSession();
    s.open(cloudInputs);
    s.setMicOn(true);
    await flush();
    await advance(24900, 300);
    expect(capture.starts).toHaveLength(1);
    await advance(100);
    expect(capture.starts).toHaveLength(2);
    await advance(25000, 500);
    expect(capture.starts).toHaveLength(3);
    await advance(25000, 500);
    expect(capture.starts).toHaveLength(3);
    expect(s.snapshot.micStatus).toBe("error");
    expect(s.snapshot.message).toBe(SESSION_TEXTS.tooLong);
  });

  test("the stall watchdog restarts after three 3 s ticks without a live session", async () => {
    service.connectWith = "silent";
    const s = makeSession();
    s.open(cloudInputs);
    s.setMicOn(true);
    await flush();
    expect(s.snapshot.micStatus).toBe("connecting");
    await advance(8900);
    expect(capture.starts).toHaveLength(1);
    await advance(100);
    expect(capture.starts).toHaveLength(2);
    expect(logger.lines.some((e) => e.message.includes("Mic is enabled but no session is live (status: connecting)"))).toBe(true);
    // A live session stops the counting.
    service.status({ state: "connected" });
    await advance(30000);
    expect(capture.starts).toHaveLength(2);
  });

  test("a dropped connection restarts twice on the last device, then errors with its message", async () => {
    const s = await liveSession();
    for (let i = 0; i < 3; i++) {
      service.connectWith = "silent";
      service.status({ state: "disconnected", message: "Voice connection dropped" });
      await flush();
    }
    expect(capture.starts).toEqual(["default", "default", "default"]);
    expect(s.snapshot.micStatus).toBe("error");
    expect(s.snapshot.message).toBe("Voice connection dropped");
  });

  /** What the hub last heard: the status, the message and whether a start was still running. */
  const lastHeard = (s: VoiceSession) => {
    const heard: { status: string; message: string; starting: boolean }[] = [];
    s.subscribe((st) => heard.push({ status: st.micStatus, message: st.message, starting: s.isStarting }));
    return () => heard.at(-1);
  };

  test("offline mode with the engine not ready: the exact text, the start ended, no retries; Retry once it is ready", async () => {
    engineReady = false;
    const s = makeSession();
    const heard = lastHeard(s);
    s.open({ settings: { sttOfflineMode: true }, keys: {} });
    await flush();
    s.setMicOn(true);
    await flush();
    expect(heard()).toEqual({ status: "error", message: "Offline transcription engine not ready. Please contact your administrator.", starting: false });
    await advance(60000, 1000);
    expect(service.connects).toBe(0);
    expect(capture.starts).toEqual([]);
    // The recognizer is installed meanwhile: Retry starts it, no reload needed.
    engineReady = true;
    s.retry();
    await flush();
    frames.run();
    expect(s.snapshot.micStatus).toBe("active");
    expect(heard()?.starting).toBe(false);
  });

  test("a cloud provider without a key says the configuration is incomplete; the stored key restarts it", async () => {
    service.support = false;
    const s = makeSession();
    const heard = lastHeard(s);
    s.open({ settings: {}, keys: {} });
    await flush();
    s.setMicOn(true);
    await flush();
    expect(heard()).toEqual({ status: "error", message: SESSION_TEXTS.cloudIncomplete, starting: false });
    service.support = true;
    s.setInputs({ keys: { deepgram: key(40) } });
    await flush();
    frames.run();
    expect(s.snapshot.micStatus).toBe("active");
    expect(capture.starts).toEqual(["default"]);
  });

  test("a refused microphone gets the desktop's hint", async () => {
    capture.fail = Object.assign(new Error("Permission denied"), { name: "NotAllowedError" });
    const s = makeSession();
    s.open(cloudInputs);
    s.setMicOn(true);
    await flush();
    expect(s.isStarting).toBe(false);
    expect(s.snapshot.micStatus).toBe("error");
    expect(s.snapshot.message).toBe(
      "Permission denied Allow microphone access for Kivodex in your desktop's privacy settings, and check that the input is not muted in the sound settings (pavucontrol or GNOME Settings → Sound).",
    );
    expect(service.disconnects).toBeGreaterThan(0);
  });
});

describe("idle pause and the microphone", () => {
  test("one idle minute while live turns the mic off and raises the ribbon; Resume turns it on", async () => {
    const mic: boolean[] = [];
    const s = makeSession({ onMicChange: (on) => mic.push(on) });
    s.open(cloudInputs);
    s.setMicOn(true);
    await flush();
    frames.run();
    await advance(30000, 1000);
    expect(s.snapshot.micOn).toBe(true);
    await advance(30000, 1000);
    expect(s.snapshot.micOn).toBe(false);
    expect(s.snapshot.noAudioMinutes).toBe(1);
    expect(toasts).toContain(SESSION_TEXTS.paused(1));
    expect(capture.stops).toBe(1);
    s.resume();
    await flush();
    expect(s.snapshot.micOn).toBe(true);
    expect(s.snapshot.noAudioMinutes).toBeNull();
    expect(capture.starts).toHaveLength(2);
    expect(mic).toEqual([true, false, true]);
  });

  test("mic on without a live session: the no-audio ribbon only while a capture runs, never after a start that failed", async () => {
    // A connection that never goes live while the capture runs: the stall watchdog keeps restarting it.
    service.connectWith = "silent";
    const s = makeSession();
    s.open({ ...cloudInputs, config: { sttAutoStopMinutes: 2 } });
    s.setMicOn(true);
    await flush();
    await advance(210000, 1000);
    expect(s.snapshot.noAudioMinutes).toBeNull();
    await advance(30000, 1000);
    expect(s.snapshot.micStatus).toBe("connecting");
    expect(s.snapshot.noAudioMinutes).toBe(4);
    expect(logger.lines.some((l) => l.message.includes("No audio recognised for 4 min — raising the no-audio ribbon."))).toBe(true);

    // No key: nothing was opened, the setup is what is missing, and no ribbon blames the microphone.
    s.close();
    service = new FakeService();
    service.support = false;
    const t = makeSession();
    t.open({ settings: {}, keys: {}, config: { sttAutoStopMinutes: 1 } });
    t.setMicOn(true);
    await flush();
    expect([t.snapshot.micStatus, t.snapshot.setupMissing]).toEqual(["error", true]);
    await advance(300000, 1000);
    expect(t.snapshot.noAudioMinutes).toBeNull();
  });

  test("speech keeps the session on", async () => {
    let transcript: ((t: string, f: boolean) => void) | null = null;
    const s = makeSession({ createService: (_p, onT) => ((transcript = onT), service) });
    s.open(cloudInputs);
    s.setMicOn(true);
    await flush();
    for (let i = 0; i < 4; i++) {
      await advance(30000, 1000);
      transcript!("and so it was", true);
    }
    expect(s.snapshot.micOn).toBe(true);
  });

  test("an unplugged saved microphone becomes default and the session restarts on it", async () => {
    storage.set(MIC_DEVICE_KEY, "usb-1");
    const s = await liveSession();
    expect(capture.starts).toEqual(["usb-1"]);
    devices = [{ deviceId: "default", label: "Default" }];
    watch!();
    await flush();
    expect(storage.get(MIC_DEVICE_KEY)).toBe("default");
    expect(s.snapshot.savedDevice).toBe("default");
    expect(capture.starts).toEqual(["usb-1", "default"]);
    expect(capture.parks).toBeGreaterThan(0);
  });

  test("Save makes the chosen microphone the saved one and restarts on it", async () => {
    const dbWrites: string[] = [];
    const s = makeSession({ saveDeviceToDb: async (id) => void dbWrites.push(id) });
    s.open(cloudInputs);
    s.setMicOn(true);
    await flush();
    await s.saveDevice("usb-1");
    await flush();
    expect(dbWrites).toEqual(["usb-1"]);
    expect(storage.get(MIC_DEVICE_KEY)).toBe("usb-1");
    expect(capture.starts).toEqual(["default", "usb-1"]);
    expect(toasts).toContain("Microphone changed");
  });
});

describe("credentials and stopping", () => {
  test("a key change while live reconnects in place without reopening the mic", async () => {
    const s = await liveSession();
    expect(s.snapshot.micStatus).toBe("active");
    s.setInputs({ keys: { deepgram: key(41) }, keyRevisions: { deepgram: 1 } });
    await flush();
    expect(service.providers.at(-1)).toMatchObject({ type: "deepgram", key: { present: true, length: 41 } });
    expect(service.connects).toBe(2);
    expect(capture.starts).toHaveLength(1);
    expect(capture.parks + capture.stops).toBe(0);
  });

  test("an AI key stored while live reaches the detection's AI and leaves the speech connection alone", async () => {
    const keys: StoredKey[] = [];
    const configs: unknown[] = [];
    const s = makeSession({ ai: { parser: { setApiKey: (k) => keys.push(k) }, service: { updateConfig: (c) => configs.push(c) }, defaults: { baseURL: "https://ai.example/v1", referer: "https://kivodex.app" } } });
    s.open(cloudInputs);
    await flush();
    s.setMicOn(true);
    await flush();
    frames.run();
    expect(keys).toEqual([{ present: false, length: 0 }]);
    s.setInputs({ keys: { deepgram: key(40), ai: key(30) }, keyRevisions: { ai: 1 } });
    await flush();
    expect(keys.at(-1)).toEqual(key(30));
    // Replaced by one of the same length: handed over again.
    s.setInputs({ keys: { deepgram: key(40), ai: key(30) }, keyRevisions: { ai: 2 } });
    await flush();
    expect(keys).toHaveLength(3);
    expect(configs).toHaveLength(3);
    expect([service.connects, service.providers.length, capture.starts.length]).toEqual([1, 0, 1]);
    expect(s.snapshot.micStatus).toBe("active");
  });

  test("new credentials while dead give a full restart; the same ones again do too", async () => {
    service.connectWith = new Error("Speech-to-Text authorisation failed — contact your administrator");
    const s = makeSession();
    s.open(cloudInputs);
    s.setMicOn(true);
    await advance(5000);
    expect(s.snapshot.micStatus).toBe("error");
    service.connectWith = "live";
    s.setInputs({ keys: { deepgram: key(44) } });
    await flush();
    frames.run();
    expect(capture.starts).toHaveLength(4);
    expect(s.snapshot.micStatus).toBe("active");
    expect(s.snapshot.message).toBe("");
    // Equal parameters re-confirmed while dead also start again.
    service.status({ state: "disconnected", message: "x" });
    service.status({ state: "disconnected", message: "x" });
    service.status({ state: "disconnected", message: "gone" });
    await flush();
    service.connectWith = "live";
    expect(s.snapshot.micStatus).toBe("error");
    s.setInputs({ keys: { deepgram: key(44) } });
    await flush();
    expect(logger.lines.some((e) => e.message.includes("Credentials re-confirmed while session dead"))).toBe(true);
  });

  test("a hard stop wipes the parser, repeat memory, command times and window state", async () => {
    const s = await liveSession();
    s.setMicOn(false);
    expect(s.snapshot.micStatus).toBe("off");
    expect(capture.stops).toBe(1);
    expect(service.resets).toBe(1);
    expect(wiped).toEqual(["parser", "lastResort", "projection", "commands"]);
  });

  test("a soft stop parks the microphone and wipes nothing", async () => {
    const s = await liveSession();
    s.stopSession(false);
    expect(capture.parks).toBe(1);
    expect(wiped).toEqual([]);
  });
});

describe("the network", () => {
  test("lost with a cloud provider: the screen shows; offline moves the session to the local recognizer", async () => {
    service.connectWith = new Error("Voice connection dropped");
    const s = makeSession();
    s.open(cloudInputs);
    s.setMicOn(true);
    await advance(5000);
    expect(s.snapshot.micStatus).toBe("error");
    network!(false);
    expect(s.snapshot.connectionLost).toBe(true);
    service.connectWith = "live";
    s.switchToOffline();
    expect(offlineWrites).toEqual([true]);
    expect(s.snapshot.connectionLost).toBe(false);
    await advance(100);
    frames.run();
    expect(service.providers.at(-1)?.type).toBe("whispercpp");
    expect(s.snapshot.micStatus).toBe("active");
  });

  test("a dismissal holds until the network is back", async () => {
    const s = makeSession();
    s.open(cloudInputs);
    network!(false);
    s.dismissConnectionLost();
    network!(false);
    expect(s.snapshot.connectionLost).toBe(false);
    network!(true);
    network!(false);
    expect(s.snapshot.connectionLost).toBe(true);
    s.setInputs({ settings: { sttOfflineMode: true } });
    network!(true);
    network!(false);
    expect(s.snapshot.connectionLost).toBe(false);
  });

  test("a cloud service on this computer needs no network: a machine found without one at the hub's opening is not offline for it", async () => {
    const asked: string[] = [];
    const offline = () => ({ online: () => false, subscribe: (fn: (online: boolean) => void) => ((network = fn), () => (network = null)) });
    for (const [here, shown] of [
      [true, false],
      [false, true],
    ] as const) {
      const s = makeSession({ network: offline(), serviceOnThisComputer: async (provider) => (asked.push(provider), here) });
      s.open(cloudInputs);
      await flush();
      expect(s.snapshot.connectionLost).toBe(shown);
      s.close();
    }
    expect(asked).toEqual(["deepgram", "deepgram"]);
    // A network back before the answer wins over a late answer.
    let answer!: (here: boolean) => void;
    const late = makeSession({ network: offline(), serviceOnThisComputer: () => new Promise((r) => (answer = r)) });
    late.open(cloudInputs);
    network!(true);
    answer(false);
    await flush();
    expect(late.snapshot.connectionLost).toBe(false);
    late.close();
    // A network lost later shows the screen, whatever the service.
    const s = makeSession({ serviceOnThisComputer: async () => true });
    s.open(cloudInputs);
    network!(false);
    expect(s.snapshot.connectionLost).toBe(true);
  });
});
