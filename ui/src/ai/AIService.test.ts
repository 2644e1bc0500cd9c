// The page's AI client: the real openai client, its requests carried by the bridge fetch through
// the real core (kivo-invoke), which adds the stored key, to a node http server on loopback.
import http from "node:http";
import type { AddressInfo } from "node:net";
import OpenAI from "openai";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createIpcRenderer } from "../bridge/bridge";
import { AIService, CORE_HELD_KEY, NO_CLIENT_ERROR, type AILogger } from "./AIService";
import { bridgeFetch } from "./bridgeFetch";
import { CoreHost } from "../bridge/test/coreHost";

const KEY = "sk-or-v1-page-never-sees-this-0123456789";

interface Seen {
  headers: http.IncomingHttpHeaders;
  body: Record<string, unknown>;
  closedEarly: boolean;
}

let server: http.Server;
let base = "";
let seen: Seen[] = [];
/** Answers the n-th request (0-based); null leaves it open until the client goes. */
let answer: (n: number, body: Record<string, unknown>) => { status: number; headers?: Record<string, string>; body: unknown } | null;
let host: CoreHost;

const ok = (content: unknown) => ({ status: 200, body: { choices: [{ message: { content } }] } });

beforeAll(async () => {
  server = http.createServer((req, res) => {
    let text = "";
    req.on("data", (c) => (text += c));
    req.on("end", () => {
      const entry: Seen = { headers: req.headers, body: JSON.parse(text || "{}"), closedEarly: false };
      seen.push(entry);
      const a = answer(seen.length - 1, entry.body);
      if (!a) {
        res.on("close", () => (entry.closedEarly = !res.writableEnded));
        return;
      }
      res.writeHead(a.status, { "Content-Type": "application/json", ...a.headers });
      res.end(JSON.stringify(a.body));
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/api/v1`;
  host = new CoreHost({ KIVO_AI_BASE_URL: base });
  await host.invoke("keys_set", { name: "ai", value: KEY });
});

afterAll(async () => {
  await host?.dispose();
  server?.closeAllConnections();
  await new Promise((r) => server?.close(r));
});

function recorder() {
  const lines: { level: string; message: string; data?: unknown }[] = [];
  const at = (level: string) => (message: string, data?: unknown) => void lines.push({ level, message, data });
  const logger: AILogger = { info: at("info"), warn: at("warn"), error: at("error") };
  return { lines, logger };
}

let log: ReturnType<typeof recorder>;
let builds = 0;

function service(): AIService {
  const ipc = createIpcRenderer(host);
  return new AIService({
    fetch: bridgeFetch(() => ipc),
    logger: log.logger,
    makeClient: (options) => {
      builds++;
      return new OpenAI(options);
    },
  });
}

/** A service with the key's state handed over, its log from then on. */
const withKey = (s: AIService) => {
  s.updateConfig({ key: { present: true, length: KEY.length }, baseURL: base, referer: "https://church.example" });
  log.lines.length = 0;
  return s;
};

beforeEach(() => {
  seen = [];
  builds = 0;
  log = recorder();
  answer = () => ok("fine");
  host.calls.length = 0;
});

afterEach(() => {
  // No line the service logs holds the key, whatever happened.
  expect(JSON.stringify(log.lines)).not.toContain(KEY);
});

describe("AIService through the core", () => {
  it("sends the request of the chat options with the stored key, which the page never holds", async () => {
    const s = withKey(service());
    const text = await s.chat("Which verse?", { system: "Answer in JSON", temperature: 0, maxTokens: 120, model: "x/model" });
    expect(text).toBe("fine");
    expect(seen).toHaveLength(1);
    expect(seen[0].headers.authorization).toBe(`Bearer ${KEY}`);
    expect(seen[0].headers["http-referer"]).toBe("https://church.example");
    expect(seen[0].headers["x-title"]).toBe("Kivodex");
    expect(seen[0].body).toEqual({
      model: "x/model",
      messages: [
        { role: "system", content: [{ type: "text", text: "Answer in JSON", cache_control: { type: "ephemeral" } }] },
        { role: "user", content: "Which verse?" },
      ],
      temperature: 0,
      stream: false,
      max_tokens: 120,
    });
    const fetches = host.calls.filter((c) => c.cmd === "kivo_ai_fetch");
    expect(fetches).toHaveLength(1);
    expect(JSON.stringify(host.calls)).not.toContain(KEY);
    expect((fetches[0].args.headers as Record<string, string>).authorization).toBe(`Bearer ${CORE_HELD_KEY}`);

    // The defaults: no system message for an empty one, 0.75, no token bound for 0, a null content is "".
    answer = () => ok(null);
    expect(await s.chat("Hi", { system: "", maxTokens: 0 })).toBe("");
    expect(seen[1].body).toEqual({ model: "openai/gpt-4o-mini", messages: [{ role: "user", content: "Hi" }], temperature: 0.75, stream: false });
  });

  it("repeats a JSON-mode call rejected with 400 once, without response_format", async () => {
    const s = withKey(service());
    answer = (_n, body) => (body.response_format ? { status: 400, body: { error: { message: "response_format unsupported" } } } : ok('{"ref":"John 3:16"}'));
    expect(await s.chat("q", { jsonMode: true })).toBe('{"ref":"John 3:16"}');
    expect(seen.map((r) => r.body.response_format)).toEqual([{ type: "json_object" }, undefined]);
    expect(log.lines.filter((l) => l.level === "warn").map((l) => l.message)).toEqual([
      "[AIService] response_format rejected by model — retrying without JSON mode",
    ]);

    seen = [];
    answer = () => ({ status: 400, body: { error: { message: "bad request" } } });
    await expect(s.chat("q", { jsonMode: true })).rejects.toMatchObject({ status: 400 });
    expect(seen).toHaveLength(2);
    expect(log.lines.at(-1)).toMatchObject({ level: "error", message: '[AIService] OpenRouter HTTP 400: {"message":"bad request"}' });
  });

  it("retries a 429 after the wait its retry-after asks for", async () => {
    const s = withKey(service());
    answer = (n) => (n === 0 ? { status: 429, headers: { "retry-after-ms": "40", "retry-after": "1" }, body: { error: { message: "slow down" } } } : ok("after the wait"));
    expect(await s.chat("q")).toBe("after the wait");
    expect(seen).toHaveLength(2);
    expect(log.lines.filter((l) => l.level === "error")).toEqual([]);
  });

  it("an answer larger than the call can use is refused in the core, and the failure says so", async () => {
    const s = withKey(service());
    // 120 answer tokens: a bound of 47 KiB; the service sends 60 KiB.
    answer = () => ok("x".repeat(60 * 1024));
    const refused = "The AI service's answer is larger than 47 KiB, the most this request takes; nothing of it was used";
    await expect(s.chat("q", { maxTokens: 120, jsonMode: true })).rejects.toThrow(refused);
    // Asked once: a repeat would only fetch the same answer again.
    expect(host.calls.filter((c) => c.cmd === "kivo_ai_fetch").map((c) => c.args.maxAnswerBytes)).toEqual([47 * 1024]);
    expect(seen).toHaveLength(1);
    expect(log.lines.at(-1)).toMatchObject({ level: "error", message: `[AIService] ${refused}` });
    // A caller's own bound counts over the one of its tokens.
    answer = () => ok("y".repeat(2000));
    await expect(s.chat("q", { maxTokens: 120, maxAnswerBytes: 1024 })).rejects.toThrow("larger than 1 KiB");
    expect(await s.chat("q", { maxTokens: 120 })).toBe("y".repeat(2000));
  });

  it("passes an abort on to the core and to the caller, and logs nothing of it", async () => {
    const s = withKey(service());
    answer = () => null;
    const stop = new AbortController();
    const pending = s.chat("q", { signal: stop.signal });
    await expect.poll(() => seen.length, { timeout: 15000 }).toBe(1);
    stop.abort();
    await expect(pending).rejects.toBeInstanceOf(OpenAI.APIUserAbortError);
    const fetches = host.calls.filter((c) => c.cmd === "kivo_ai_fetch");
    const cancels = host.calls.filter((c) => c.cmd === "kivo_ai_cancel");
    expect(cancels.map((c) => c.args.requestId)).toEqual([fetches[0].args.requestId]);
    await expect.poll(() => seen[0].closedEarly, { timeout: 15000 }).toBe(true);
    expect(log.lines.filter((l) => l.level !== "info")).toEqual([]);
  });

  it("rebuilds its client by the updateConfig rules", async () => {
    const s = service();
    s.updateConfig({ baseURL: base });  // no key yet: nothing to build
    expect([s.hasClient, builds]).toEqual([false, 0]);
    s.updateConfig({ key: { present: false, length: 0 } });
    expect([s.hasClient, builds]).toEqual([false, 0]);
    expect(log.lines.map((l) => l.message)).toEqual([
      "[AIService] API Key is empty — client not created.",  // at construction
      "[AIService] updateConfig called. Key present: false, length: 0",
    ]);
    s.updateConfig({ key: { present: true, length: KEY.length } });
    expect([s.hasClient, builds]).toEqual([true, 1]);
    expect(log.lines.at(-2)?.message).toBe(`[AIService] updateConfig called. Key present: true, length: ${KEY.length}`);
    s.updateConfig({ model: "other/model" });  // the model is chosen per call
    expect(builds).toBe(1);
    s.updateConfig({ referer: "https://church.example" });
    s.updateConfig({ baseURL: undefined });  // cleared: the default base
    expect(builds).toBe(3);
    expect(s.config).toMatchObject({ model: "other/model", referer: "https://church.example", baseURL: undefined });
    s.updateConfig({ key: { present: false, length: 0 } });  // keeps the client it has
    expect([s.hasClient, builds]).toEqual([true, 3]);
  });

  it("fails at once without a key, sending nothing", async () => {
    const s = service();
    await expect(s.chat("q")).rejects.toThrow(NO_CLIENT_ERROR);
    expect(s.hasClient).toBe(false);
    expect(seen).toEqual([]);
    expect(host.calls).toEqual([]);
  });
});
