// The AI watch over the detection's chat calls on a manual clock: what it says after a refused
// key, a failing service, a stall past the detection's wait, a late answer, a superseded call and
// an answer in time, and that a new key starts clean.
import OpenAI from "openai";
import { describe, expect, test } from "vitest";
import { ManualClock } from "../../core/clock";
import { NO_CLIENT_ERROR } from "../../ai/aiFailure";
import { AiWatch } from "./aiWatch";

const KEY = { present: true, length: 30 };

/** A chat whose every call waits until the test settles it. */
function pendingChat() {
  const calls: { resolve(v: string): void; reject(e: unknown): void; signal?: AbortSignal }[] = [];
  const ai = {
    hasClient: true,
    chat: (_t: string, o: { signal?: AbortSignal }) =>
      new Promise<string>((resolve, reject) => {
        calls.push({ resolve, reject, signal: o.signal });
        o.signal?.addEventListener("abort", () => reject(new OpenAI.APIUserAbortError()));
      }),
  };
  return { ai, calls };
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

function setup() {
  const clock = new ManualClock(1000);
  const watch = new AiWatch(clock, undefined, 5000);
  const { ai, calls } = pendingChat();
  const chat = watch.wrap(ai);
  watch.setKey(KEY, 1);
  const ask = (signal?: AbortSignal) => chat.chat("q", { signal }).catch(() => "failed");
  return { clock, watch, calls, ask };
}

const apiError = (status: number, message: string) => OpenAI.APIError.generate(status, { error: { message } }, undefined, new Headers());

describe("the AI watch", () => {
  test.each<[string, (s: ReturnType<typeof setup>) => Promise<void>, string]>([
    ["a refused key", async (s) => s.calls[0].reject(apiError(401, "User not found.")), "The AI service refused the key (HTTP 401): User not found."],
    ["a failing service", async (s) => s.calls[0].reject(apiError(500, "Internal error")), "The AI service failed (HTTP 500): Internal error"],
    ["an answer the core refused as too large",
      async (s) => s.calls[0].reject(new Error("The AI service's answer is larger than 47 KiB, the most this request takes; nothing of it was used")),
      "The AI service's answer is larger than 47 KiB, the most this request takes; nothing of it was used"],
    ["no answer within the wait", async (s) => s.clock.advance(5000), "The AI service did not answer within 5 s"],
    ["an answer after the wait", async (s) => {
      s.clock.advance(7900);
      s.calls[0].resolve("{}");
    }, "The AI service took 7.9 s to answer; detection waits 5 s"],
  ])("%s: failing, with the reason in words", async (_name, act, reason) => {
    const s = setup();
    void s.ask();
    await act(s);
    await flush();
    expect(s.watch.getSnapshot()).toEqual({ kind: "failing", reason });
    // The next answer in time puts it right.
    void s.ask();
    s.calls.at(-1)!.resolve("{}");
    await flush();
    expect(s.watch.getSnapshot()).toEqual({ kind: "ready" });
  });

  test("calls superseded one after another keep the wait from the first; one dropped alone is no evidence", async () => {
    const s = setup();
    const stops = [new AbortController(), new AbortController(), new AbortController()];
    void s.ask(stops[0].signal);
    for (const i of [1, 2]) {
      s.clock.advance(2000);
      // A newer sentence: its call starts, then the one before is aborted.
      void s.ask(stops[i].signal);
      stops[i - 1].abort();
      await flush();
    }
    s.clock.advance(1000);
    await flush();
    expect(s.watch.getSnapshot()).toEqual({ kind: "failing", reason: "The AI service did not answer within 5 s" });

    const t = setup();
    const stop = new AbortController();
    void t.ask(stop.signal);
    stop.abort();
    await flush();
    t.clock.advance(10000);
    expect(t.watch.getSnapshot()).toEqual({ kind: "ready" });
  });

  test("no key: says so, from the key's state or a call made without a client; a new key starts clean", async () => {
    const s = setup();
    s.watch.setKey({ present: false, length: 0 }, 2);
    expect(s.watch.getSnapshot()).toEqual({ kind: "no-key", reason: "No AI key is stored: add one in Settings → AI Service" });
    s.watch.setKey(KEY, 3);
    void s.ask();
    s.calls[0].reject(new Error(NO_CLIENT_ERROR));
    await flush();
    expect(s.watch.getSnapshot().kind).toBe("no-key");
    void s.ask();
    s.calls[1].reject(apiError(401, "bad key"));
    await flush();
    expect(s.watch.getSnapshot().kind).toBe("failing");
    s.watch.setKey(KEY, 4);
    expect(s.watch.getSnapshot()).toEqual({ kind: "ready" });
  });
});
