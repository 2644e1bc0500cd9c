// The offline provider on synthetic chunks, over the real command bridge to a fake host: what it
// cuts, what it sends (the WAV as the bridge carries it), what it delivers and what it drops.
import { afterEach, describe, expect, it, vi } from "vitest";
import { createIpcRenderer } from "../../bridge";
import { FakeHost } from "../../bridge/fakeHost";
import { decodeBase64 } from "../../bridge/wire";
import { MemoryLogger } from "../../live/test/services";
import type { ProviderStatus } from "./speechProvider";
import {
  WHISPER_TEXTS,
  WhisperCppProvider,
  encodeWav,
  isHallucination,
  resampleTo16k,
  samplesWithWavRoom,
} from "./whispercpp";

const READY = { ready: true, cliPath: "/r/bin/linux/whisper-cli", modelPath: "/a/bin/ggml-small.en.bin", cliExists: true, modelExists: true, error: null };

interface Sent {
  wav: Uint8Array;
  answer(reply: unknown): void;
  fail(error: unknown): void;
}

function rig(options: { check?: () => unknown; withBridge?: boolean } = {}) {
  const host = new FakeHost();
  const sent: Sent[] = [];
  host.reply = (cmd, args) => {
    if (cmd === "kivo_whisper_check") return options.check ? options.check() : READY;
    if (cmd === "kivo_whisper_transcribe") {
      // The bridge's byte form: base64 in a {"$bytes"} object under the command's one argument.
      const wire = (args as { audioBuffer: { $bytes: string } }).audioBuffer;
      expect(typeof wire.$bytes).toBe("string");
      return new Promise((answer, fail) => sent.push({ wav: decodeBase64(wire.$bytes), answer, fail }));
    }
    throw new Error(`unexpected command ${cmd}`);
  };
  const bridge = createIpcRenderer(host);
  const transcripts: [string, boolean][] = [];
  const errors: string[] = [];
  const statuses: ProviderStatus[] = [];
  const logger = new MemoryLogger();
  const provider = new WhisperCppProvider((t, f) => transcripts.push([t, f]), (m) => errors.push(m), {
    logger,
    bridge: options.withBridge === false ? () => undefined : () => bridge,
    hasBridge: () => options.withBridge !== false,
  });
  provider.setStatusListener((s) => statuses.push(s));
  return { host, provider, sent, transcripts, errors, statuses, logger };
}

/** A chunk of `n` samples alternating ±amp (RMS amp / 32768). */
function chunk(n: number, amp: number): ArrayBuffer {
  const s = new Int16Array(n);
  for (let i = 0; i < n; i++) s[i] = i % 2 ? -amp : amp;
  return s.buffer;
}
const LOUD = 8000; // RMS 0.24
const feed = (p: WhisperCppProvider, count: number, n: number, amp: number) => {
  for (let i = 0; i < count; i++) p.sendAudio(chunk(n, amp));
};
/** One utterance as the detector wants it: `speech` loud chunks, then the 0.7 s that ends it. */
const utterance = (p: WhisperCppProvider, amp = LOUD, speech = 8, n = 800) => {
  feed(p, speech, n, amp);
  feed(p, Math.ceil(WhisperCppProvider.SILENCE_HANG_SAMPLES / n), n, 0);
};
const settle = () => new Promise((r) => setTimeout(r, 0));
const samplesOf = (wav: Uint8Array) => new Int16Array(wav.buffer.slice(44));
const header = (wav: Uint8Array) => {
  const v = new DataView(wav.buffer);
  const text = (at: number) => String.fromCharCode(...wav.subarray(at, at + 4));
  return {
    riff: text(0), riffSize: v.getUint32(4, true), wave: text(8), fmt: text(12), fmtSize: v.getUint32(16, true),
    format: v.getUint16(20, true), channels: v.getUint16(22, true), rate: v.getUint32(24, true),
    byteRate: v.getUint32(28, true), align: v.getUint16(32, true), bits: v.getUint16(34, true),
    data: text(36), dataSize: v.getUint32(40, true),
  };
};

afterEach(() => {
  vi.useRealTimers();
});

describe("utterances", () => {
  it.each([
    [16000, 800],
    [48000, 2400],
  ])("0.4 s of speech right after connect at %i Hz becomes a 1.2 s WAV padded with zeros", async (rate, n) => {
    const { provider, sent } = rig();
    await provider.connect(rate);
    feed(provider, 8, n, LOUD);
    feed(provider, 13, n, 0);
    await settle();
    expect(sent).toHaveLength(0);
    feed(provider, 1, n, 0); // the 14th silent chunk: 0.7 s of non-speech
    await settle();
    expect(sent).toHaveLength(1);
    const wav = sent[0].wav;
    expect(wav.length).toBe(38444);
    expect(header(wav)).toEqual({
      riff: "RIFF", riffSize: 36 + 38400, wave: "WAVE", fmt: "fmt ", fmtSize: 16, format: 1, channels: 1,
      rate: 16000, byteRate: 32000, align: 2, bits: 16, data: "data", dataSize: 38400,
    });
    const samples = samplesOf(wav);
    expect(samples.length).toBe(19200);
    // 8 speech chunks and 14 silent ones are 17600 samples; the rest is padding.
    expect(Array.from(samples.subarray(0, 4))).toEqual([LOUD, -LOUD, LOUD, -LOUD]);
    expect(samples.subarray(0, 6400).every((s) => Math.abs(s) === LOUD)).toBe(true);
    expect(samples.subarray(6400).every((s) => s === 0)).toBe(true);
    expect(samples.subarray(17600)).toHaveLength(1600);
  });

  it("0.2 s of speech is not sent; speech with a pre-roll keeps the 0.3 s before it", async () => {
    const { provider, sent } = rig();
    await provider.connect();
    utterance(provider, LOUD, 4);
    feed(provider, 20, 800, 0);
    await settle();
    expect(sent).toHaveLength(0);

    // Silence so far fills the pre-roll with the shortest run of chunks covering 0.3 s.
    feed(provider, 10, 1000, 0);
    utterance(provider, LOUD, 8, 1000);
    await settle();
    expect(sent).toHaveLength(1);
    const samples = samplesOf(sent[0].wav);
    // 5 pre-roll chunks (5000 >= 4800, dropping one more would leave 4000), 8 speech, 12 silent.
    expect(samples.length).toBe(5000 + 8000 + 12000);
    expect(samples.subarray(0, 5000).every((s) => s === 0)).toBe(true);
    expect(samples[5000]).toBe(LOUD);
  });

  it("continuous speech is cut at 10 s, the crossing chunk included", async () => {
    const { provider, sent } = rig();
    await provider.connect();
    feed(provider, 156, 1024, LOUD); // 159744 samples
    await settle();
    expect(sent).toHaveLength(0);
    feed(provider, 1, 1024, LOUD); // 160768
    await settle();
    expect(sent).toHaveLength(1);
    expect(samplesOf(sent[0].wav).length).toBe(160768);
    expect(provider.inSpeech).toBe(false);
    // The speech goes on into a new utterance of its own.
    feed(provider, 157, 1024, LOUD);
    sent[0].answer({ text: "first part", error: null });
    await settle();
    expect(sent).toHaveLength(2);
    expect(samplesOf(sent[1].wav).length).toBe(160768);
  });

  it("a backlog over three drops the oldest waiting utterance; the one in flight is untouched", async () => {
    const { provider, sent, transcripts, logger } = rig();
    await provider.connect();
    for (const amp of [1000, 2000, 3000, 4000]) utterance(provider, amp);
    await settle();
    expect(sent).toHaveLength(1); // one in flight, three waiting
    expect(provider.queue).toHaveLength(3);
    expect(logger.lines.some((l) => l.level === "warn")).toBe(false);

    utterance(provider, 5000);
    expect(provider.queue.map((u) => u[0])).toEqual([3000, 4000, 5000]);
    expect(logger.lines.filter((l) => l.level === "warn").map((l) => l.message)).toEqual([
      "[WhisperCppProvider] Transcription backlog — dropped oldest utterance",
    ]);

    const order: number[] = [];
    for (let i = 0; i < 4; i++) {
      await settle();
      expect(sent).toHaveLength(i + 1); // one at a time
      order.push(samplesOf(sent[i].wav)[0]);
      sent[i].answer({ text: `utterance ${i + 1}`, error: null });
    }
    await settle();
    expect(order).toEqual([1000, 3000, 4000, 5000]);
    expect(transcripts).toEqual([1, 2, 3, 4].map((i) => [`utterance ${i}`, true]));
    expect(provider.isProcessing).toBe(false);
  });
});

describe("results", () => {
  async function deliver(reply: unknown) {
    const r = rig();
    await r.provider.connect();
    utterance(r.provider);
    await settle();
    r.sent[0].answer(reply);
    await settle();
    return r;
  }

  it.each([
    ["you", false],
    [" Thank you. ", false],
    ["Thank you very much!", false],
    ["Thanks for watching.", false],
    ["Thank you for watching", false],
    ["Bye.", false],
    ["[BLANK_AUDIO]", false],
    ["So, what do you think?", false],
    ["123", false],
    ["3:16.", false],
    ["...", false],
    ["Thank you, Lord.", true],
    ["John 3:16", true],
  ])("%j is delivered: %s", async (text, delivered) => {
    const { transcripts, errors, logger } = await deliver({ text, error: null });
    expect(transcripts).toEqual(delivered ? [[text.trim(), true]] : []);
    expect(errors).toEqual([]);
    const expected = delivered ? `[WhisperCppProvider] Offline Transcript: "${text.trim()}"` : `[WhisperCppProvider] Filtered hallucination: "${text.trim()}"`;
    expect(logger.lines.map((l) => l.message)).toContain(expected);
    expect(isHallucination(text)).toBe(!delivered);
  });

  it("an error reply is reported and collection goes on; a blank text without error is quiet", async () => {
    const { provider, sent, transcripts, errors } = await deliver({ text: "", error: "Whisper command exited with error: boom\n" });
    expect(errors).toEqual(["Whisper command exited with error: boom\n"]);
    utterance(provider);
    await settle();
    sent[1].answer({ text: "  \n", error: null });
    utterance(provider);
    await settle();
    sent[2].fail("bridge went away");
    await settle();
    expect(transcripts).toEqual([]);
    expect(errors).toEqual(["Whisper command exited with error: boom\n", "bridge went away"]);
    expect(provider.isProcessing).toBe(false);
  });

  it("a reply after disconnect is dropped, also when the provider is connected again meanwhile", async () => {
    const { provider, sent, transcripts, errors } = rig();
    await provider.connect();
    utterance(provider);
    await settle();
    await provider.disconnect();
    sent[0].answer({ text: "late words", error: null });
    await settle();
    expect(transcripts).toEqual([]);

    utterance(provider); // ignored while disconnected
    await provider.connect();
    utterance(provider);
    await settle();
    expect(sent).toHaveLength(2);
    await provider.disconnect();
    await provider.connect();
    sent[1].fail(new Error("late failure"));
    utterance(provider);
    await settle();
    expect(sent).toHaveLength(3);
    sent[2].answer({ text: "current words", error: null });
    await settle();
    expect(transcripts).toEqual([["current words", true]]);
    expect(errors).toEqual([]);
  });
});

describe("audio in", () => {
  it("brings 48 kHz and 44.1 kHz chunks to 16 kHz by linear interpolation, halves rounding up", () => {
    const ramp = Int16Array.from({ length: 2400 }, (_, i) => i * 10);
    const at48 = resampleTo16k(ramp, 48000);
    expect(at48.length).toBe(800);
    expect(Array.from(at48.subarray(0, 4))).toEqual([0, 30, 60, 90]);
    expect(at48[799]).toBe(23970);

    const at44 = resampleTo16k(ramp, 44100);
    // On a ramp the interpolation is 10 × i × 44100 / 16000 = i × 441 / 16, exact in sixteenths.
    expect(at44.length).toBe(871); // 2400 / 2.75625 = 870.7
    for (let i = 0; i < at44.length; i++) expect(at44[i]).toBe(Math.floor((i * 441 + 8) / 16));

    // 1.5 steps: -1.5 rounds up to -1; the last position takes its sample alone.
    expect(Array.from(resampleTo16k(Int16Array.from([0, -1, -2, -3]), 24000))).toEqual([0, -1, -3]);
    const same = Int16Array.from([1, 2, 3]);
    expect(resampleTo16k(same, 16000)).toBe(same);
  });

  it("the noise floor learns only from non-speech chunks", async () => {
    const { provider } = rig();
    await provider.connect();
    feed(provider, 40, 800, LOUD);
    expect(provider.noiseFloor).toBe(0.005);
    expect(provider.inSpeech).toBe(true);
    await provider.disconnect();
    await provider.connect();

    // A hum at RMS 0.012 stays under 3 × 0.005 and is learnt; 0.03 is then below 3 × the floor.
    feed(provider, 200, 800, 393);
    expect(provider.noiseFloor).toBeCloseTo(393 / 32768, 4);
    feed(provider, 1, 800, 983);
    expect(provider.inSpeech).toBe(false);

    const fresh = rig().provider;
    await fresh.connect();
    fresh.sendAudio(chunk(800, 983));
    expect(fresh.inSpeech).toBe(true);
  });

  it("encodes any sample count into the WAV layout, alike from samples with the header's room", () => {
    const roomy = samplesWithWavRoom(4);
    roomy.set([1, -2, 32767, -32768]);
    for (const samples of [Int16Array.from([1, -2, 32767, -32768]), roomy, Int16Array.from([0, 1, -2, 32767, -32768]).subarray(1)]) {
      const wav = encodeWav(samples);
      expect(wav.length).toBe(52);
      expect(Array.from(wav.subarray(44))).toEqual([1, 0, 0xfe, 0xff, 0xff, 0x7f, 0x00, 0x80]);
      expect(header(wav)).toMatchObject({ riff: "RIFF", riffSize: 44, data: "data", dataSize: 8 });
    }
    // The roomy samples are packed where they are; their values stay as they were.
    expect(encodeWav(roomy).buffer).toBe(roomy.buffer);
    expect(Array.from(roomy)).toEqual([1, -2, 32767, -32768]);
  });
});

describe("connect", () => {
  it("reports connected once the engine is ready; audio before that is ignored", async () => {
    const { provider, sent, statuses, logger } = rig();
    expect(provider.hasSupport()).toBe(true);
    utterance(provider);
    await provider.connect(16000);
    await settle();
    expect(sent).toHaveLength(0);
    expect(provider.isConnected).toBe(true);
    expect(statuses).toEqual([{ state: "connected" }]);
    expect(logger.lines.map((l) => l.message)).toContain("[WhisperCppProvider] Offline STT Connected and ready");
  });

  it.each([
    ["no bridge", { withBridge: false }, WHISPER_TEXTS.noBridge],
    ["an engine that is not ready", { check: () => ({ ...READY, ready: false, modelExists: false }) }, WHISPER_TEXTS.notReady],
    ["no reply at all", { check: () => null }, WHISPER_TEXTS.notReady],
    ["a failing check", { check: () => { throw new Error(""); } }, WHISPER_TEXTS.initFailed],
  ])("%s fails with its text, reported once", async (_, options, text) => {
    const { provider, errors, statuses } = rig(options);
    await expect(provider.connect()).rejects.toThrow(text);
    expect(errors).toEqual([text]);
    expect(statuses).toEqual([]);
    expect(provider.isConnected).toBe(false);
  });

  it("a check unanswered for 10 s fails with the restart text", async () => {
    vi.useFakeTimers();
    const { provider, errors } = rig({ check: () => new Promise(() => {}) });
    const connecting = provider.connect();
    const outcome = connecting.then(() => "connected", (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(9999);
    expect(errors).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe("Offline transcription engine did not respond — restart Kivo and try again");
    expect(errors).toEqual(["Offline transcription engine did not respond — restart Kivo and try again"]);
  });

  it("has support only where the page carries the command bridge", () => {
    const provider = new WhisperCppProvider(() => {}, () => {}, { logger: new MemoryLogger() });
    expect(provider.hasSupport()).toBe(!!window.electron);
    expect(window.electron).toBeUndefined();
  });
});
