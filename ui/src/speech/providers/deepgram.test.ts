// @vitest-environment node
// The Deepgram provider against a loopback wss double of the live-streaming protocol, on a fake clock.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import {
  DEEPGRAM_CLOSE_TEXTS,
  DEEPGRAM_FINAL_CLOSES,
  DEEPGRAM_OTHER_CLOSE,
  deepgramCloseText,
  DEEPGRAM_TIMEOUT_TEXT,
  DeepgramProvider,
  isSpeechChunk,
  normaliseHangover,
  normaliseThreshold,
  type SocketConstructor,
} from "./deepgram";
import { AUTH_FAILED, ConnectionAbortedError, type ProviderStatus } from "./speechProvider";
import { labelOf, pcm, results, settleIo, until, WssDouble, type Connection } from "../test/speechDoubles";

const quiet = { info: () => {}, warn: () => {}, error: () => {} };
let double: WssDouble;
let providers: DeepgramProvider[] = [];

beforeEach(async () => {
  double = await WssDouble.start();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(1_000_000);
});

afterEach(async () => {
  vi.useRealTimers();
  for (const p of providers) await p.disconnect();
  providers = [];
  await double.close();
});

function make(opts: { key?: string; gate?: boolean; hang?: number; threshold?: number } = {}) {
  const transcripts: [string, boolean][] = [];
  const statuses: ProviderStatus[] = [];
  const p = new DeepgramProvider(
    opts.key ?? "dg-test-key",
    (t, f) => transcripts.push([t, f]),
    undefined,
    "nova-2",
    opts.gate ?? false,
    opts.hang,
    opts.threshold,
    { endpoint: double.url("/v1/listen"), WebSocket: WebSocket as unknown as SocketConstructor, logger: quiet },
  );
  p.setStatusListener((s) => statuses.push(s));
  providers.push(p);
  return { p, transcripts, statuses };
}

const connection = (n: number) => until(() => double.connections[n - 1], `connection ${n}`);
const textsOf = (c: Connection) => c.texts() as { type: string }[];

describe("DeepgramProvider on the wire", () => {
  it("asks with the query in order and the key as subprotocol, flushes the pre-connect audio first and keeps alive", async () => {
    const { p, statuses } = make({ key: "  dg-test-key \n" });
    // 7 chunks of 8000 bytes before the open: only the newest 48000 bytes stay.
    for (let label = 1; label <= 7; label++) p.sendAudio(pcm(4000, 3000, label));
    await p.connect(16000);
    const c = double.last();
    expect([...c.url.searchParams.entries()]).toEqual([
      ["model", "nova-2"],
      ["language", "en-US"],
      ["smart_format", "true"],
      ["interim_results", "true"],
      ["endpointing", "300"],
      ["no_delay", "true"],
      ["vad_events", "true"],
      ["encoding", "linear16"],
      ["sample_rate", "16000"],
    ]);
    expect(c.url.pathname).toBe("/v1/listen");
    expect(c.protocols).toEqual(["token", "dg-test-key"]);
    expect(statuses).toEqual([{ state: "connected" }]);

    p.sendAudio(pcm(1600, 3000, 99));
    await until(() => c.binaries().length === 7, "the buffered and the live chunks");
    expect(c.binaries().map(labelOf)).toEqual([2, 3, 4, 5, 6, 7, 99]);

    await vi.advanceTimersByTimeAsync(7999);
    await settleIo();
    expect(textsOf(c)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await until(() => textsOf(c).length === 1, "a keep-alive");
    await vi.advanceTimersByTimeAsync(16000);
    await until(() => textsOf(c).length >= 3, "two more keep-alives");
    await settleIo(50);
    expect(textsOf(c)).toEqual([{ type: "KeepAlive" }, { type: "KeepAlive" }, { type: "KeepAlive" }]);

    await p.disconnect();
    // The service may see the close before the last text frame's message event.
    await until(() => c.closed && textsOf(c).some((m) => m.type === "CloseStream"), "the close");
    expect(textsOf(c), JSON.stringify(textsOf(c))).toEqual([
      { type: "KeepAlive" },
      { type: "KeepAlive" },
      { type: "KeepAlive" },
      { type: "CloseStream" },
    ]);
    expect(c.closed).toEqual({ code: 1000, reason: "User disconnected" });
  });

  it("passes on Results transcripts only, interim and final", async () => {
    const { p, transcripts } = make();
    await p.connect();
    const c = double.last();
    c.send({ type: "SpeechStarted", timestamp: 0.1 });
    c.send(results("  ", false));
    c.send(results("for God so", false));
    c.send({ type: "Metadata" });
    c.send(results("For God so loved the world.", true));
    await until(() => transcripts.length === 2, "two transcripts");
    expect(transcripts).toEqual([
      ["for God so", false],
      ["For God so loved the world.", true],
    ]);
  });

  it("an empty key rejects with the authorisation text before any socket", async () => {
    const { p } = make({ key: "   " });
    await expect(p.connect()).rejects.toThrow(AUTH_FAILED);
    expect(double.handshakes).toBe(0);
  });

  it("a refused first handshake rejects with its close text and does not reconnect", async () => {
    double.plan = () => "refuse";
    const { p, statuses } = make();
    await expect(p.connect()).rejects.toThrow(DEEPGRAM_CLOSE_TEXTS[1006]);
    await vi.advanceTimersByTimeAsync(30000);
    await settleIo();
    expect(double.handshakes).toBe(1);
    expect(statuses).toEqual([]);
  });

  it("4001 at the start of a session reports the authorisation text and does not reconnect", async () => {
    double.onConnection = (c) => c.close(4001, "INVALID_AUTH");
    const { p, statuses } = make();
    await p.connect();
    await until(() => statuses.length === 2, "the refusal");
    expect(statuses).toEqual([{ state: "connected" }, { state: "disconnected", reason: "error", message: AUTH_FAILED }]);
    await vi.advanceTimersByTimeAsync(30000);
    await settleIo();
    expect(double.handshakes).toBe(1);
  });

  it("a drop climbs 250, 2000 and 4000 ms with attempts 1 to 3, then reports the last close text", async () => {
    double.plan = (n) => (n === 1 ? "accept" : "refuse");
    const { p, statuses } = make();
    await p.connect();
    double.last().close(1011);
    await until(() => statuses.length === 2, "the first rung");
    expect(statuses[1]).toEqual({ state: "reconnecting", attempt: 1 });

    for (const [rung, delay] of [[1, 250], [2, 2000], [3, 4000]] as const) {
      await vi.advanceTimersByTimeAsync(delay - 1);
      await settleIo();
      expect(double.handshakes).toBe(rung);
      await vi.advanceTimersByTimeAsync(1);
      await until(() => double.handshakes === rung + 1, `reconnect ${rung}`);
      await until(() => statuses.length === rung + 2, `the answer to reconnect ${rung}`);
    }
    expect(statuses).toEqual([
      { state: "connected" },
      { state: "reconnecting", attempt: 1 },
      { state: "reconnecting", attempt: 2 },
      { state: "reconnecting", attempt: 3 },
      { state: "disconnected", reason: "error", message: DEEPGRAM_CLOSE_TEXTS[1006] },
    ]);
    await vi.advanceTimersByTimeAsync(60000);
    await settleIo();
    expect(double.handshakes).toBe(4);
  });

  it("a successful reconnect resets the ladder", async () => {
    const { p, statuses } = make();
    await p.connect();
    double.last().close(1012);
    await until(() => statuses.length === 2, "the first rung");
    await vi.advanceTimersByTimeAsync(250);
    await connection(2);
    await until(() => statuses.length === 3, "connected again");
    double.last().close(1001);
    await until(() => statuses.length === 4, "the ladder from the start");
    expect(statuses).toEqual([
      { state: "connected" },
      { state: "reconnecting", attempt: 1 },
      { state: "connected" },
      { state: "reconnecting", attempt: 1 },
    ]);
  });

  it("no open within 15 s rejects with the time-out text, and the ladder then reconnects", async () => {
    double.plan = (n) => (n === 1 ? "stall" : "accept");
    const { p, statuses } = make();
    const connecting = p.connect();
    connecting.catch(() => {});
    await until(() => double.handshakes === 1, "the first handshake");
    await vi.advanceTimersByTimeAsync(14999);
    expect(statuses).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await expect(connecting).rejects.toThrow(DEEPGRAM_TIMEOUT_TEXT);
    await until(() => statuses.length === 1, "the first rung");
    expect(statuses).toEqual([{ state: "reconnecting", attempt: 1 }]);
    await vi.advanceTimersByTimeAsync(250);
    await connection(1);
    await until(() => statuses.length === 2, "connected");
    expect(statuses[1]).toEqual({ state: "connected" });
  });

  it("a socket left behind changes nothing: its late close neither reconnects nor ends the new connection", async () => {
    const { p, statuses } = make();
    await p.connect();
    const first = double.last();
    await p.disconnect();
    await p.connect();
    const second = await connection(2);
    await until(() => first.closed, "the first socket's close");
    await settleIo(50);
    await vi.advanceTimersByTimeAsync(10000);
    p.sendAudio(pcm(1600, 3000, 7));
    await until(() => second.binaries().length === 1, "audio on the new socket");
    expect(statuses).toEqual([{ state: "connected" }, { state: "connected" }]);
    expect(double.handshakes).toBe(2);
  });

  it("disconnect during connect rejects with ConnectionAbortedError", async () => {
    double.plan = () => "stall";
    const { p, statuses } = make();
    const connecting = p.connect();
    connecting.catch(() => {});
    await until(() => double.handshakes === 1, "the handshake");
    await p.disconnect();
    await expect(connecting).rejects.toBeInstanceOf(ConnectionAbortedError);
    await expect(connecting).rejects.toThrow("Connection attempt aborted");
    await vi.advanceTimersByTimeAsync(30000);
    await settleIo();
    expect(double.handshakes).toBe(1);
    expect(statuses).toEqual([]);
  });

  it("names every close code, and a code from the service decides over its reason", async () => {
    const table: [number, string][] = [
      [1000, "Voice service connection closed normally"],
      [1001, "Voice service is restarting — reconnecting shortly"],
      [1006, "Voice connection dropped — check your internet connection"],
      [1011, "Voice service encountered an internal error"],
      [1012, "Voice service is restarting — will reconnect automatically"],
      [1013, "Voice service is temporarily overloaded — please wait"],
      [4000, "Voice connection failed — invalid configuration"],
      [4001, "Speech-to-Text authorisation failed — contact your administrator"],
      [4002, "Speech-to-Text quota exceeded — contact your administrator"],
      [4003, "Speech-to-Text access denied — contact your administrator"],
      [4005, "Speech-to-Text configuration error — unsupported model or language"],
      [4008, "Voice connection timed out"],
      [4010, "Speech-to-Text usage limit reached — contact your administrator"],
      [4011, "Too many simultaneous voice connections — please try again"],
      [4013, "Voice service gateway error — please try again"],
      [4014, "Voice service gateway timed out — please try again"],
      [1002, DEEPGRAM_OTHER_CLOSE],
      [4999, DEEPGRAM_OTHER_CLOSE],
    ];
    for (const [code, text] of table) expect(deepgramCloseText(code), String(code)).toBe(text);
    // On the wire: codes that a reconnect cannot cure end the session with their text at once;
    // the others climb the ladder.
    for (const [code, text] of table) {
      if (code === 1006) continue;
      double.onConnection = (c) => (double.connections.length === 1 ? c.close(code, "reason the service gave") : undefined);
      const { p, statuses } = make();
      await p.connect();
      await until(() => statuses.length === 2, `the answer to ${code}`);
      expect(statuses[1], String(code)).toEqual(
        DEEPGRAM_FINAL_CLOSES.has(code) ? { state: "disconnected", reason: "error", message: text } : { state: "reconnecting", attempt: 1 },
      );
      await p.disconnect();
      double.connections.length = 0;
    }
  });
});

describe("DeepgramProvider silence gate", () => {
  it("sends the hang-over, withholds what follows with one Finalize, and lets speech release the last 9600 bytes", async () => {
    const { p } = make({ gate: true, hang: 2000 });
    await p.connect();
    const c = double.last();
    const start = Date.now();
    const at = (ms: number) => vi.setSystemTime(start + ms);
    // 0.1 s chunks (3200 bytes); speech at 0 ms, silence every 100 ms up to 2500 ms, speech at 2600 ms.
    at(0);
    p.sendAudio(pcm(1600, 3000, 1));
    for (let ms = 100; ms <= 2500; ms += 100) {
      at(ms);
      p.sendAudio(pcm(1600, 0, 100 + ms / 100));
    }
    at(2600);
    p.sendAudio(pcm(1600, 3000, 2));
    const expected = [1, ...Array.from({ length: 19 }, (_, i) => 101 + i), 123, 124, 125, 2];
    await until(() => c.binaries().length === expected.length, "the gated audio");
    await settleIo();
    expect(c.binaries().map(labelOf)).toEqual(expected);
    expect(c.frames.filter((f) => f.binary).slice(20, 23).reduce((n, f) => n + f.bytes.byteLength, 0)).toBe(9600);
    expect(textsOf(c)).toEqual([{ type: "Finalize" }]);
    // The Finalize went right after the last hang-over chunk.
    const finalizeAt = c.frames.findIndex((f) => !f.binary);
    expect(c.frames.slice(0, finalizeAt).filter((f) => f.binary)).toHaveLength(20);
  });

  it("the first silence after an open closes the gate at once, without a Finalize", async () => {
    const { p } = make({ gate: true });
    await p.connect();
    const c = double.last();
    p.sendAudio(pcm(1600, 0, 1));
    p.sendAudio(pcm(1600, 3000, 2));
    await until(() => c.binaries().length === 2, "the pre-roll and the speech");
    expect(c.binaries().map(labelOf)).toEqual([1, 2]);
    expect(textsOf(c)).toEqual([]);
  });

  it("normalises its settings and measures chunks", () => {
    const hang: [unknown, number][] = [[100, 500], [2500, 2500], [120000, 60000], [0, 2000], [-5, 2000], [NaN, 2000], [undefined, 2000], ["3000", 2000]];
    for (const [given, used] of hang) expect(normaliseHangover(given), String(given)).toBe(used);
    const threshold: [unknown, number][] = [[0.2, 0.05], [0.0001, 0.001], [0.01, 0.01], [undefined, 0.007], [0, 0.007], [Infinity, 0.007]];
    for (const [given, used] of threshold) expect(normaliseThreshold(given), String(given)).toBe(used);

    expect(isSpeechChunk(new Uint8Array(3), 0.05)).toBe(true); // odd length
    expect(isSpeechChunk(new Uint8Array(1), 0.05)).toBe(true);
    expect(isSpeechChunk(new Uint8Array(3200), 0.007)).toBe(false);
    // A tone of RMS about 0.06 is speech under the clamped 0.05, though 0.2 was asked for.
    expect(isSpeechChunk(pcm(1600, 2000), normaliseThreshold(0.2))).toBe(true);
    expect(isSpeechChunk(pcm(1600, 2000), 0.07)).toBe(false);
  });

  it("a hang time of 100 ms holds the gate open for 500 ms", async () => {
    const { p } = make({ gate: true, hang: 100 });
    await p.connect();
    const c = double.last();
    const start = Date.now();
    p.sendAudio(pcm(1600, 3000, 1));
    vi.setSystemTime(start + 499);
    p.sendAudio(pcm(1600, 0, 2));
    vi.setSystemTime(start + 500);
    p.sendAudio(pcm(1600, 0, 3));
    await until(() => textsOf(c).length === 1, "the Finalize");
    await settleIo();
    expect(c.binaries().map(labelOf)).toEqual([1, 2]);
  });
});
