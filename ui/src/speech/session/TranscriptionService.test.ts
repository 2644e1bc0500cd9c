// @vitest-environment node
// The transcription service over real providers and loopback service doubles: the word windows on
// a fake clock, the provider table, and what a replaced provider may still say.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { AssemblyAIProvider } from "../providers/assemblyai";
import { DeepgramProvider, type SocketConstructor } from "../providers/deepgram";
import { givenCredential } from "../providers/speechAccess";
import type { ProviderStatus } from "../providers/speechProvider";
import { speakAssemblyAI, turn } from "../test/assemblyDouble";
import { results, until, WssDouble } from "../test/speechDoubles";
import { TranscriptionService, type ProviderRow } from "./TranscriptionService";

const KEY = { present: true, length: 12 };
let deepgram: WssDouble;
let assembly: WssDouble;
let services: TranscriptionService[] = [];
const quiet = { info: () => {}, warn: () => {}, error: () => {} };

beforeEach(async () => {
  [deepgram, assembly] = await Promise.all([WssDouble.start(), WssDouble.start()]);
});

afterEach(async () => {
  for (const s of services) await s.disconnect();
  services = [];
  await Promise.all([deepgram.close(), assembly.close()]);
});

/** Each raw transcript a provider delivered, before the service looked at it. */
const raw: string[] = [];

function rows(): Record<string, ProviderRow> {
  return {
    deepgram: {
      defaultModel: "nova-2",
      create: (s) =>
        new DeepgramProvider("dg-key", (t, f) => (raw.push(t), s.onTranscript(t, f)), s.onError, s.model, s.gateEnabled, s.hangoverMs, s.threshold, {
          endpoint: deepgram.url("/v1/listen"),
          WebSocket: WebSocket as unknown as SocketConstructor,
          logger: quiet,
        }),
    },
    assemblyai: {
      defaultModel: "u3-rt-pro",
      create: (s) =>
        new AssemblyAIProvider(givenCredential("aai-token"), (t, f) => (raw.push(t), s.onTranscript(t, f)), s.onError, s.model, {
          endpoint: assembly.url("/v3/ws"),
          logger: quiet,
        }),
    },
  };
}

function make(type = "deepgram") {
  let clock = 100_000;
  const heard: [string, boolean, boolean | undefined][] = [];
  const statuses: ProviderStatus[] = [];
  const warnings: string[] = [];
  const service = new TranscriptionService(KEY, (t, f, w) => heard.push([t, f, w]), () => {}, type, "", false, undefined, undefined, {
    providers: rows(),
    now: () => clock,
    logger: { ...quiet, warn: (m: string) => warnings.push(m) },
  });
  service.setStatusListener((s) => statuses.push(s));
  services.push(service);
  return { service, heard, statuses, warnings, advance: (ms: number) => (clock += ms) };
}

describe("TranscriptionService", () => {
  it("emits every interim text and the word windows of the table, and a final resets them", async () => {
    raw.length = 0;
    const { service, heard, advance } = make();
    await service.connect();
    const c = deepgram.last();
    // A transcript's calls (the text, then its window) are made together when it arrives.
    const say = async (text: string, isFinal = false) => {
      const before = heard.length;
      c.send(results(text, isFinal));
      await until(() => raw.at(-1) === text && heard.length > before, `"${text}"`);
    };
    const windows = () => heard.filter(([, , w]) => w === true).map(([t]) => t);
    const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i + 1}`).join(" ");

    await say("in the beginning"); // 3 words: no window
    advance(200);
    await say("in the beginning God created"); // 5 - 0 >= 4
    advance(200);
    await say("in the beginning God created the heaven and earth"); // 9 - 5 >= 4
    advance(200);
    await say("in the beginning God created the heaven and earth chapter three"); // 11 - 9 < 4, but a number ends it
    advance(100);
    await say("in the beginning God created the heaven and earth chapter three verse four"); // due, but 100 ms after the last
    advance(200);
    await say(words(20));
    expect(windows()).toEqual([
      "in the beginning God created",
      "in the beginning God created the heaven and earth",
      "in the beginning God created the heaven and earth chapter three",
      words(20).split(" ").slice(-12).join(" "),
    ]);
    expect(heard.filter(([, f, w]) => !f && w === false)).toHaveLength(6);

    await say("Sequin Peter chapter one.", true);
    expect(heard.at(-1)).toEqual(["Second Peter chapter one.", true, undefined]);
    advance(10);
    await say("and the Lord said"); // 4 words after the reset
    expect(windows().at(-1)).toBe("and the Lord said");
    expect(heard.at(-2)).toEqual(["and the Lord said", false, false]);
  });

  it("a type outside the table gives a Deepgram provider and says so", () => {
    const { service, warnings } = make("cloud-whisper");
    expect(service.currentProvider).toBeInstanceOf(DeepgramProvider);
    expect(warnings).toEqual(['[TranscriptionService] unknown provider type "cloud-whisper"; falling back to Deepgram']);
    const plain = new TranscriptionService(KEY, () => {}, () => {}, "assemblyai", "", false, undefined, undefined, { logger: quiet });
    expect(plain.currentProvider).toBeInstanceOf(AssemblyAIProvider);
    expect(plain.hasSupport()).toBe(true);
  });

  it("after setProvider nothing of the old provider gets through: not its last turn, not its status", async () => {
    raw.length = 0;
    speakAssemblyAI(assembly, () => ({ lastTurn: { transcript: "late words from the old session", end_of_turn: true } }));
    const { service, heard, statuses } = make("assemblyai");
    await service.connect();
    assembly.last().send(turn("heard while current", true));
    await until(() => heard.length === 1, "the current provider's final");

    await service.setProvider("deepgram", KEY, "", true, 1500);
    expect(raw).toContain("late words from the old session"); // the old session did deliver it
    expect(heard).toEqual([["heard while current", true, undefined]]);
    expect(service.currentProvider).toBeInstanceOf(DeepgramProvider);

    await service.connect();
    deepgram.last().send(results("from the new provider", true));
    await until(() => heard.length === 2, "the new provider's final");
    expect(heard[1]).toEqual(["from the new provider", true, undefined]);
    expect(statuses).toEqual([{ state: "connected" }, { state: "connected" }]);
  });
});
