// The real core's replies against the types their rows give: each call goes through kivo-invoke
// against a data folder of the test's own, the AI and speech services are a node server on
// loopback, and every reply is read by the row's type as the contract hands it to the pages.
import { execFileSync } from "node:child_process";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CoreHost, KIVO_INVOKE } from "./test/coreHost";

interface FieldRow {
  key: string;
  type: string;
  required: boolean;
  fields?: FieldRow[];
}
interface TypeRow {
  type: string;
  nullable: boolean;
  fields?: FieldRow[];
}

const rows = new Map<string, TypeRow | null>(
  JSON.parse(execFileSync(KIVO_INVOKE, ["--commands"], { encoding: "utf8", maxBuffer: 64 << 20 })).commands.map(
    (c: { name: string; reply: TypeRow | null }) => [c.name, c.reply],
  ),
);

const SCALAR: Record<string, (v: unknown) => boolean> = {
  text: (v) => typeof v === "string",
  i32: (v) => Number.isInteger(v),
  u32: (v) => Number.isInteger(v) && (v as number) >= 0,
  i64: (v) => Number.isInteger(v),
  f64: (v) => typeof v === "number",
  boolean: (v) => typeof v === "boolean",
  text_list: (v) => Array.isArray(v) && v.every((s) => typeof s === "string"),
  bytes: (v) => typeof v === "object" && v !== null && typeof (v as { $bytes?: unknown }).$bytes === "string",
  null: (v) => v === null,
  value: () => true,
};

function fieldProblems(fields: FieldRow[], v: unknown, at: string): string[] {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return [`${at}: expected a record, got ${JSON.stringify(v)}`];
  const record = v as Record<string, unknown>;
  const problems = fields.flatMap((f) => {
    if (!(f.key in record) || record[f.key] === null) return f.required ? [`${at}.${f.key}: missing`] : [];
    return typeProblems({ type: f.type, nullable: false, fields: f.fields }, record[f.key], `${at}.${f.key}`);
  });
  const listed = new Set(fields.map((f) => f.key));
  return [...problems, ...Object.keys(record).filter((k) => !listed.has(k)).map((k) => `${at}.${k}: not in the row`)];
}

/** Where a value departs from a row's type, as "place: why" texts. */
function typeProblems(t: TypeRow, v: unknown, at = "reply"): string[] {
  if (v === null && (t.nullable || t.type === "null" || t.type === "value")) return [];
  if (t.type === "record") return t.fields?.length ? fieldProblems(t.fields, v, at) : typeProblems({ type: "value", nullable: false }, v, at);
  if (t.type === "list") {
    if (!Array.isArray(v)) return [`${at}: expected a list, got ${JSON.stringify(v)}`];
    return t.fields?.length ? v.flatMap((item, i) => fieldProblems(t.fields!, item, `${at}[${i}]`)) : [];
  }
  return SCALAR[t.type](v) ? [] : [`${at}: expected ${t.type}, got ${JSON.stringify(v)}`];
}

let server: http.Server;
let host: CoreHost;
let aiBase = "";

beforeAll(async () => {
  server = http.createServer((req, res) => {
    req.resume();
    req.on("end", () => {
      if (req.url?.startsWith("/v3/token")) {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ token: "tok-1", expires_in_seconds: 60 }));
        return;
      }
      const message = { content: "An answer.", images: [{ image_url: { url: "data:image/png;base64,iVBORw0KGgo=" } }] };
      res.writeHead(200, { "Content-Type": "application/json", "Retry-After": "3", "X-Other": "dropped" });
      res.end(JSON.stringify({ choices: [{ message }] }));
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  aiBase = `${origin}/api/v1`;
  host = new CoreHost({
    KIVO_AI_BASE_URL: aiBase,
    KIVO_ASSEMBLYAI_TOKEN_URL: `${origin}/v3/token`,
    // A plain socket to another computer: the address comes back with why it cannot be used.
    KIVO_DEEPGRAM_LISTEN_URL: "ws://speech.example/v1/listen",
  });
});

afterAll(async () => {
  await host?.dispose();
  server?.closeAllConnections();
  await new Promise((r) => server?.close(r));
});

/** The calls in order (each may depend on those before it), with what the reply must then be. */
const CALLS: [string, Record<string, unknown>, (reply: any) => void][] = [
  ["keys_status", {}, (r) => expect(r.deepgram).toEqual({ present: false, length: 0 })],
  ["keys_set", { name: "deepgram", value: "dg-0123456789" }, (r) => expect(r).toBeNull()],
  ["keys_set", { name: "assemblyai", value: "aa-0123456789" }, (r) => expect(r).toBeNull()],
  ["keys_set", { name: "ai", value: "sk-or-v1-0123456789" }, (r) => expect(r).toBeNull()],
  ["keys_status", {}, (r) => expect(r.deepgram).toEqual({ present: true, length: 13 })],
  ["kivo_deepgram_key", {}, (r) => expect(r).toBe("dg-0123456789")],
  ["kivo_stt_cache_get", {}, (r) => expect(r).toBeNull()],
  ["kivo_stt_cache_set", { provider: "deepgram", model: "nova-3" }, (r) => expect(r).toBeNull()],
  ["kivo_stt_cache_get", {}, (r) => expect(r).toEqual({ provider: "deepgram", model: "nova-3", key: { present: true, length: 13 } })],
  ["keys_clear", { name: "deepgram" }, (r) => expect(r).toBeNull()],
  ["kivo_deepgram_key", {}, (r) => expect(r).toBeNull()],
  ["kivo_speech_addresses", {}, (r) => expect(r.deepgramListenUrl.error).toBeTruthy()],
  ["kivo_assemblyai_token", { expiresInSeconds: 60 }, (r) => expect(r).toEqual({ token: "tok-1", expiresInSeconds: 60 })],
  ["kivo_openrouter_chat", { model: "m", prompt: "p" }, (r) => expect(r).toBe("An answer.")],
  ["kivo_openrouter_image", { model: "m", prompt: "p" }, (r) => expect(r).toMatch(/^data:image\/png/)],
  [
    "kivo_ai_fetch",
    { url: "__AI__/chat/completions", method: "POST", body: "{}", headers: { "content-type": "application/json" } },
    (r) => expect([r.status, r.headers["retry-after"], r.headers]).toEqual([200, "3", expect.not.objectContaining({ "x-other": "dropped" })]),
  ],
  ["kivo_whisper_check", {}, (r) => expect(typeof r.ready).toBe("boolean")],
  ["kivo_whisper_transcribe", { audioBuffer: { $bytes: "UklGRg==" } }, (r) => expect(r.error).toMatch(/WAV/)],
  ["embedding_model_folder_get", {}, (r) => expect(r.isDefault).toBe(true)],
  ["embedding_model_status", { model: "Xenova/all-MiniLM-L6-v2" }, (r) => expect([r.installed, r.found]).toEqual([false, []])],
  ["embedding_model_folder_set", { folder: "" }, (r) => expect(r.folder).toBe(r.defaultFolder)],
];

describe("the core's replies", () => {
  it("are what their rows' types say", async () => {
    for (const [command, args, check] of CALLS) {
      const row = rows.get(command);
      expect(row, `${command} has a reply type`).toBeTruthy();
      const sent = JSON.parse(JSON.stringify(args).replace("__AI__", aiBase));
      const reply = await host.invoke(command, sent);
      expect(typeProblems(row!, reply), command).toEqual([]);
      check(reply);
    }
  }, 60_000);

  it("would show a reply that departs from its row", () => {
    const row: TypeRow = {
      type: "record",
      nullable: false,
      fields: [
        { key: "ready", type: "boolean", required: true },
        { key: "error", type: "text", required: false },
        { key: "key", type: "record", required: true, fields: [{ key: "length", type: "i64", required: true }] },
      ],
    };
    expect(typeProblems(row, { ready: "yes", key: { length: 1.5 }, extra: 1 })).toEqual([
      'reply.ready: expected boolean, got "yes"',
      "reply.key.length: expected i64, got 1.5",
      "reply.extra: not in the row",
    ]);
    expect(typeProblems(row, null)).toEqual(["reply: expected a record, got null"]);
    expect(typeProblems({ type: "text", nullable: true }, null)).toEqual([]);
  });
});
