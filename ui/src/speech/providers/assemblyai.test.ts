// @vitest-environment node
// The AssemblyAI provider through the real streaming client (npm assemblyai) against a loopback
// wss double that speaks the v3 session messages.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ASSEMBLYAI_DROPPED_TEXT,
  ASSEMBLYAI_OTHER_ERROR,
  ASSEMBLYAI_TIMEOUT_TEXT,
  AssemblyAIProvider,
  translateAssemblyAIError,
} from "./assemblyai";
import { givenCredential } from "./speechAccess";
import { AUTH_FAILED, ConnectionAbortedError, type ProviderStatus } from "./speechProvider";
import { speakAssemblyAI, turn, type SessionScript } from "../test/assemblyDouble";
import { pcm, settleIo, until, WssDouble } from "../test/speechDoubles";

const quiet = { info: () => {}, warn: () => {}, error: () => {} };
let double: WssDouble;
let providers: AssemblyAIProvider[] = [];

beforeEach(async () => {
  double = await WssDouble.start();
});

afterEach(async () => {
  vi.useRealTimers();
  for (const p of providers) await p.disconnect();
  providers = [];
  await double.close();
});

function make(script: SessionScript = {}, credential = givenCredential("temp-streaming-token")) {
  speakAssemblyAI(double, () => script);
  const transcripts: [string, boolean][] = [];
  const errors: string[] = [];
  const statuses: ProviderStatus[] = [];
  const p = new AssemblyAIProvider(credential, (t, f) => transcripts.push([t, f]), (m) => errors.push(m), undefined, {
    endpoint: double.url("/v3/ws"),
    logger: quiet,
  });
  p.setStatusListener((s) => statuses.push(s));
  providers.push(p);
  return { p, transcripts, errors, statuses };
}

describe("AssemblyAIProvider", () => {
  it("connects with the token in the query, passes on turns and ends the session with Terminate", async () => {
    const { p, transcripts, statuses } = make();
    await p.connect(16000);
    const c = double.last();
    expect(c.url.pathname).toBe("/v3/ws");
    expect(Object.fromEntries(c.url.searchParams)).toEqual({
      token: "temp-streaming-token",
      sample_rate: "16000",
      min_turn_silence: "150",
      format_turns: "true",
      speech_model: "u3-rt-pro",
    });
    expect(c.request.headers.authorization).toBeUndefined();
    expect(statuses).toEqual([{ state: "connected" }]);

    p.sendAudio(pcm(1600, 3000, 5));
    await until(() => c.binaries().length === 1, "the audio");
    expect(c.binaries()[0].byteLength).toBe(3200);

    c.send(turn("in the beginning", false));
    c.send(turn("   ", false));
    c.send(turn("In the beginning God created the heaven.", true));
    await until(() => transcripts.length === 2, "two turns");
    expect(transcripts).toEqual([
      ["in the beginning", false],
      ["In the beginning God created the heaven.", true],
    ]);

    await p.disconnect();
    expect(c.texts()).toEqual([{ type: "Terminate" }]);
    await until(() => c.closed, "the close");
    expect(statuses).toEqual([{ state: "connected" }]);
  });

  it("a service error reaches onError translated; a drop reports disconnected", async () => {
    const { p, errors, statuses } = make();
    await p.connect();
    double.last().send({ error: "Unauthorized: the session's token has expired" });
    await until(() => errors.length === 1, "the error");
    expect(errors).toEqual([AUTH_FAILED]);

    await p.disconnect();
    const second = make();
    await second.p.connect();
    double.last().close(1006);
    await until(() => second.statuses.length === 2, "the drop");
    expect(second.statuses).toEqual([
      { state: "connected" },
      { state: "disconnected", reason: "error", message: ASSEMBLYAI_DROPPED_TEXT },
    ]);
    expect(statuses).toEqual([{ state: "connected" }]);
  });

  it("translates service messages, the first matching rule winning", () => {
    const table: [string, string][] = [
      ["Authentication failed", AUTH_FAILED],
      ["HTTP 401", AUTH_FAILED],
      ["Forbidden", AUTH_FAILED],
      ["error 403 from gateway", AUTH_FAILED],
      ["Insufficient quota", "Speech-to-Text usage limit reached — contact your administrator"],
      ["Rate LIMIT exceeded", "Speech-to-Text usage limit reached — contact your administrator"],
      ["402 Payment Required", "Speech-to-Text usage limit reached — contact your administrator"],
      ["Session timeout", ASSEMBLYAI_TIMEOUT_TEXT],
      ["the request timed out", ASSEMBLYAI_TIMEOUT_TEXT],
      ["Network unreachable", ASSEMBLYAI_DROPPED_TEXT],
      ["could not connect", ASSEMBLYAI_DROPPED_TEXT],
      ["socket hang up", ASSEMBLYAI_DROPPED_TEXT],
      ["Unknown model", "Speech-to-Text configuration error — contact your administrator"],
      ["language not supported", "Speech-to-Text configuration error — contact your administrator"],
      ["unauthorized model", AUTH_FAILED], // auth comes before model
      ["connection limit reached", "Speech-to-Text usage limit reached — contact your administrator"], // limit before connect
      ["something odd", ASSEMBLYAI_OTHER_ERROR],
      ["", ASSEMBLYAI_OTHER_ERROR],
    ];
    for (const [message, text] of table) expect(translateAssemblyAIError(message), message).toBe(text);
  });

  it("a session refused before Begin rejects connect with the translated text", async () => {
    speakAssemblyAI(double);
    double.onConnection = (c) => c.close(4001, "Not Authorized");
    const { p } = { p: new AssemblyAIProvider(givenCredential("bad-token"), () => {}, () => {}, undefined, { endpoint: double.url("/v3/ws"), logger: quiet }) };
    providers.push(p);
    await expect(p.connect()).rejects.toThrow(AUTH_FAILED);
    expect(double.handshakes).toBe(1); // no retries
  });

  it("no Begin within 15 s rejects with the time-out text", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { p, statuses } = make({ begin: false });
    const connecting = p.connect();
    connecting.catch(() => {});
    await until(() => double.connections.length === 1, "the socket");
    await vi.advanceTimersByTimeAsync(14999);
    await settleIo();
    expect(statuses).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await expect(connecting).rejects.toThrow(ASSEMBLYAI_TIMEOUT_TEXT);
    await until(() => double.last().closed, "the abandoned socket's close");
    expect(statuses).toEqual([]);
  });

  it("disconnect during connect rejects with ConnectionAbortedError", async () => {
    const { p, statuses } = make({ begin: false });
    const connecting = p.connect();
    connecting.catch(() => {});
    await until(() => double.connections.length === 1, "the socket");
    await p.disconnect();
    await expect(connecting).rejects.toBeInstanceOf(ConnectionAbortedError);
    expect(statuses).toEqual([]);
  });

  it("without a stored key, connect rejects with the authorisation text and opens nothing", async () => {
    const none = { present: false, obtain: async () => null };
    const { p } = make({}, none);
    expect(p.hasSupport()).toBe(false);
    await expect(p.connect()).rejects.toThrow(AUTH_FAILED);
    const failing = { present: true, obtain: async () => Promise.reject(new Error("The AssemblyAI token request failed (HTTP 401): Invalid API key")) };
    const second = make({}, failing);
    await expect(second.p.connect()).rejects.toThrow(AUTH_FAILED);
    expect(double.handshakes).toBe(0);
  });
});
