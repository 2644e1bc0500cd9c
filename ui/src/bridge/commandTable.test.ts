// The pages against the core's command and event tables: the generated
// contract is what the tables give now, page code names no command or event
// outside them, and what the pages send is what the core's rows read. The
// tables come from the built core itself (kivo-invoke --commands).
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { bridgeOutputWindows } from "../output/windows";
import { toWire } from "./wire";
import { createIpcRenderer } from "./bridge";
import { FakeHost } from "./fakeHost";
import { CONTRACT_DIR, CONTRACT_FILES, generate } from "../../scripts/contract.mjs";

interface ArgSpec {
  key: string;
  type: string;
  required: boolean;
  alias?: string;
}
interface TypeRow {
  type: string;
  nullable: boolean;
  fields?: ArgSpec[];
}
interface CommandRow {
  name: string;
  kind: string;
  args: ArgSpec[] | null;
  reply: TypeRow | null;
}
interface EventRow {
  name: string;
  from: string;
  payload: TypeRow;
}

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

function coreTables(): { commands: CommandRow[]; events: EventRow[] } {
  const binary = process.env.KIVO_INVOKE ?? path.resolve(ui, "../build/kivo-invoke");
  if (!existsSync(binary)) throw new Error(`kivo-invoke not found at ${binary}: build the core, or set KIVO_INVOKE`);
  return JSON.parse(execFileSync(binary, ["--commands"], { encoding: "utf8", maxBuffer: 64 << 20 }));
}

const tables = coreTables();
const core = new Map(tables.commands.map((r) => [r.name, r]));

/** The arguments a command's row lists, or undefined for no such command. */
function argsOf(name: string): ArgSpec[] | null | undefined {
  return core.get(name)?.args;
}

// The dispatcher's reading rules (an optional argument may be absent or null).
const accepts: Record<string, (v: unknown) => boolean> = {
  text: (v) => typeof v === "string",
  i32: (v) => Number.isInteger(v) && (v as number) >= -(2 ** 31) && (v as number) < 2 ** 31,
  u32: (v) => Number.isInteger(v) && (v as number) >= 0 && (v as number) < 2 ** 32,
  i64: (v) => Number.isInteger(v),
  f64: (v) => typeof v === "number",
  boolean: (v) => typeof v === "boolean",
  bytes: (v) => typeof v === "object" && v !== null && typeof (v as { $bytes?: unknown }).$bytes === "string",
  text_list: (v) => Array.isArray(v) && v.every((s) => typeof s === "string"),
  value: () => true,
  record: (v) => typeof v === "object" && v !== null,
  list: (v) => Array.isArray(v),
};

/** The problems the core would answer for this call, as "key: why" texts. */
function argumentProblems(name: string, args: unknown): string[] {
  const spec = argsOf(name);
  if (spec === undefined) return [`no command ${name}`];
  if (spec === null) return [];
  const wire = toWire(args) as Record<string, unknown>;
  const problems: string[] = [];
  for (const a of spec) {
    const present = wire !== null && typeof wire === "object" && Object.prototype.hasOwnProperty.call(wire, a.key);
    const v = present ? wire[a.key] : undefined;
    if (!present) {
      if (a.required) problems.push(`${a.key}: missing`);
      continue;
    }
    if (v === null && (!a.required || a.type === "value")) continue;
    if (!accepts[a.type](v)) problems.push(`${a.key}: expected ${a.type}, got ${JSON.stringify(v)}`);
  }
  const keys = new Set(spec.map((a) => a.key));
  for (const k of Object.keys(wire ?? {})) if (!keys.has(k)) problems.push(`${k}: no such argument`);
  return problems;
}

/** The page sources (not tests, not the generated contract itself). */
function pageSources(): { file: string; text: string }[] {
  const files: string[] = [];
  const walkTop = (name: string) => {
    const p = path.join(ui, "src", name);
    if (statSync(p).isDirectory()) walk(p);
    else if (/\.tsx?$/.test(name)) files.push(p);
  };
  const walk = (dir: string) => {
    for (const n of readdirSync(dir)) {
      const p = path.join(dir, n);
      if (statSync(p).isDirectory()) walk(p);
      else if (/\.tsx?$/.test(n) && !/\.test\.tsx?$/.test(n) && !["fakeHost.ts", ...CONTRACT_FILES].includes(n)) files.push(p);
    }
  };
  // The phone's page talks to the phone server over its socket, not to the bridge.
  for (const dir of readdirSync(path.join(ui, "src"))) if (dir !== "phone") walkTop(dir);
  return files.map((file) => ({ file: path.relative(ui, file), text: readFileSync(file, "utf8") }));
}

const eventNames = new Set(tables.events.map((e) => e.name));
// Texts that only look like bridge names: the output pages' request on their broadcast channel.
const NOT_BRIDGE_NAMES: Record<string, string[]> = { "src/output/protocol.ts": ["sync:request-initial-data"] };
const tableNames = new Set([...core.keys(), ...eventNames]);

/**
 * Literals of the page code that name a command or an event outside the tables: the event of a
 * listener or an emit, and any name written in another spelling (`:` or `-` for `_`) of one the
 * tables hold under its own.
 */
function strayNames(sources: { file: string; text: string }[]): string[] {
  const out: string[] = [];
  // Calls on the page's bridge (other sockets and SDKs have events of their own).
  const listened = /(?:bridge|ipc\(\)|\bipc|\bb|\bbus)[!?]?\.(on|once|off|emit|removeListener|removeAllListeners)\??\.?\s*\(\s*(["'`])([^"'`$]+)\2/g;
  const literal = /(["'`])([a-z][a-z0-9_]*(?:[:-][a-z0-9_]+)+)\1/g;
  for (const { file, text } of sources) {
    for (const m of text.matchAll(listened)) if (!eventNames.has(m[3])) out.push(`${file}: ${m[1]}(${m[3]})`);
    for (const m of text.matchAll(literal)) {
      const named = m[2].replace(/[:-]/g, "_");
      if (tableNames.has(named) && !NOT_BRIDGE_NAMES[file]?.includes(m[2])) out.push(`${file}: "${m[2]}" is spelt "${named}" in the tables`);
    }
  }
  return out;
}

/** Records what page code sends through a real bridge over a host that answers null. */
function recorder() {
  const host = new FakeHost();
  const ipc = createIpcRenderer(host);
  return { ipc, calls: host.calls };
}

describe("the pages' contract", () => {
  it("is what the core's tables give now", () => {
    // The build writes it before it builds the pages; a stale one means the core changed since.
    const texts = generate(tables);
    expect(Object.keys(texts)).toEqual(CONTRACT_FILES);
    for (const [name, text] of Object.entries(texts))
      expect(readFileSync(path.join(CONTRACT_DIR, name), "utf8"), `${name} is stale: build the core (cmake --build build) to rewrite it`).toBe(text);
  });
});

/**
 * Whether a reply or payload reaches the pages as `unknown`: no type in its row, a free value, or a
 * record or list whose fields the row does not list.
 */
function untyped(t: TypeRow | null): boolean {
  if (!t || t.type === "value") return true;
  return (t.type === "record" || t.type === "list") && !t.fields?.length;
}

/** The commands whose reply the pages get untyped, each with why its row lists no type. */
const UNTYPED_REPLIES: Record<string, string> = {
  bible_get_chapters: "chapter numbers: the table has no list of numbers",
  bookmarks_load_backup: "the JSON the pages saved, given back as it was written",
  media_load_backup: "the JSON the pages saved, given back as it was written",
  "plugin:dialog|open": "a path, a list of paths or null, by the call's `multiple`",
  "plugin:dialog|save": "a path, a list of paths or null, by the call's `multiple`",
};

/** The events whose payload the pages get untyped, each with why its row lists no type. */
const UNTYPED_PAYLOADS: Record<string, string> = {
  "broadcast-state": "state a page relays to the others, as that page built it",
  projection_media_status: "state a page relays to the others, as that page built it",
  sync_bible_data: "state a page relays to the others, as that page built it",
  sync_game_state: "state a page relays to the others, as that page built it",
  sync_initial_data_response: "state a page relays to the others, as that page built it",
  sync_projection_data: "state a page relays to the others, as that page built it",
  sync_request_initial_data: "state a page relays to the others, as that page built it",
  remote_command: "an output window's step request, relayed as that page built it",
  remote_command_clear: "a phone command that carries nothing: the core drops whatever comes with it",
  remote_command_identify: "a phone command that carries nothing: the core drops whatever comes with it",
  remote_command_media_stop: "a phone command that carries nothing: the core drops whatever comes with it",
  remote_command_next: "a phone command that carries nothing: the core drops whatever comes with it",
  remote_command_prev: "a phone command that carries nothing: the core drops whatever comes with it",
  remote_message_reply: "the console's answer to a phone, relayed as the page built it",
  remote_set_available_bibles: "the versions the console offers the phones, as the page lists them",
};

describe("the types of the replies and payloads", () => {
  it("are in every row but those listed, and the lists name no typed row", () => {
    const replies = tables.commands.filter((c) => untyped(c.reply)).map((c) => c.name);
    expect(replies.sort(), "a row's reply type changed: update UNTYPED_REPLIES").toEqual(Object.keys(UNTYPED_REPLIES).sort());
    const payloads = tables.events.filter((e) => untyped(e.payload)).map((e) => e.name);
    expect(payloads.sort(), "an event's payload type changed: update UNTYPED_PAYLOADS").toEqual(
      Object.keys(UNTYPED_PAYLOADS).sort(),
    );
  });
});

/**
 * The arguments that carry a call's value under `payload` or `data` (as the key, or as an
 * argument's second key), each with why the wrapper stays. Every other command takes its values
 * under keys of their own, so a row that wraps them anew fails the test below.
 */
const ONE_ARGUMENT = "the bridge sends this channel's one argument as `payload`";
const ONE_TEXT = "one text under its own key, or as the bridge sends a lone text, under `payload`";
const SYNCED = "the sync channels carry their one value under both `data` and `payload`";
const WRAPPED_ARGUMENTS: Record<string, string> = {
  "bible_save_file payload": ONE_ARGUMENT,
  "media_player_import_file payload": ONE_ARGUMENT,
  "media_save_file payload": ONE_ARGUMENT,
  "note_get_file_path payload": ONE_ARGUMENT,
  "note_save_file payload": ONE_ARGUMENT,
  "session_export payload": ONE_ARGUMENT,
  "session_import payload": ONE_ARGUMENT,
  "session_stage_write payload": ONE_ARGUMENT,
  "slide_save_file payload": ONE_ARGUMENT,
  "song_save_file payload": ONE_ARGUMENT,
  "font_download_google_font payload": "the family name, a lone text the bridge sends as `payload`",
  "media_player_cover_art payload": "the audio file's path, a lone text the bridge sends as `payload`",
  "media_player_delete_file filePath|payload": ONE_TEXT,
  "media_remove_file filePath|payload": ONE_TEXT,
  "song_delete_file filename|payload": ONE_TEXT,
  "song_read_file filename|payload": ONE_TEXT,
  "projection_media_status data|payload": SYNCED,
  "sync_bible_data data|payload": SYNCED,
  "sync_projection_data data|payload": SYNCED,
  "sync_request_initial_data data|payload": SYNCED,
  "sync_game_state data": "the game's state, relayed as the page built it",
  "sync_initial_data_response data": "the console's live state, relayed as the page built it",
  "logger_log data": "the log line's value, written after its message: an argument of its own, no wrapper",
};

/** The rows' arguments kept under `payload` or `data`, as "command key" or "command key|alias". */
function wrappedArguments(commands: CommandRow[]): string[] {
  const wrapper = (k: string | undefined) => k === "payload" || k === "data";
  return commands.flatMap((c) =>
    (c.args ?? [])
      .filter((a) => wrapper(a.key) || wrapper(a.alias))
      .map((a) => `${c.name} ${a.alias ? `${a.key}|${a.alias}` : a.key}`),
  );
}

describe("the arguments' wrappers", () => {
  it("are only those the pages' bridge sends, each listed with why it stays", () => {
    expect(wrappedArguments(tables.commands).sort(), "a row wraps its arguments anew: give them their own keys").toEqual(
      Object.keys(WRAPPED_ARGUMENTS).sort(),
    );
  });
});

describe("the pages and the core's tables", () => {
  it("name no command or event outside the tables, in no other spelling", () => {
    const sources = pageSources();
    expect(sources.length).toBeGreaterThan(100);
    expect(strayNames(sources)).toEqual([]);
  });

  it("would catch a listener of an unknown event and a name in the channel spelling", () => {
    const page = {
      file: "x.ts",
      text: `bridge.on("browser:favicons", f); b?.on("bible_cloud_update", g); ipc()?.emit("ready"); x = "menu:file-open";`,
    };
    expect(strayNames([page])).toEqual([
      "x.ts: on(browser:favicons)",
      'x.ts: "menu:file-open" is spelt "menu_file_open" in the tables',
    ]);
  });

  it("sends the arguments the core reads from the output-window rows", async () => {
    const { ipc, calls } = recorder();
    const outputs = bridgeOutputWindows(ipc);
    await outputs.open("monitor-2", "stage");
    await outputs.open(null, "lowerthird");
    await outputs.close("main");
    await outputs.control("toggle-blackout", "stage");
    outputs.hideBrowser();
    await Promise.resolve();
    expect(calls.map((c) => c.cmd)).toEqual([
      "window_open_projection",
      "window_open_projection",
      "window_close_projection",
      "window_control_projection",
      "browser_hide",
    ]);
    for (const c of calls) expect(argumentProblems(c.cmd, c.args), c.cmd).toEqual([]);
    expect(calls[0].args).toEqual({ monitorId: "monitor-2", outputType: "stage" });
  });

  it("would catch the output window's type wrapped inside its monitor", () => {
    // An object passed where the row takes (monitorId, outputType).
    const wrapped = { monitorId: { monitorId: "monitor-2", outputType: "stage" } };
    expect(argumentProblems("window_open_projection", wrapped)).toEqual([
      'monitorId: expected text, got {"monitorId":"monitor-2","outputType":"stage"}',
    ]);
    expect(argumentProblems("logger_log", { level: "info" })).toEqual(["message: missing"]);
    expect(argumentProblems("no_such_command", {})).toEqual(["no command no_such_command"]);
  });
});
