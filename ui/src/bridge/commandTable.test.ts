// The pages against the core's command table: every command a page names
// exists (or is listed as still to come), and what the page's bridge rows send
// is what the core's rows read. The table comes from the built core itself
// (kivo-invoke --commands).
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { bridgeOutputWindows } from "../live/services";
import { buildCommandArgs } from "./args";
import { toWire } from "./wire";
import { createIpcRenderer } from "./bridge";
import { COMMAND_CHANNELS, toCommandName } from "./channels";
import toCome from "./commands-to-come.json";
import { FakeHost } from "./fakeHost";
import { CONTRACT_FILE, generate } from "../../scripts/contract.mjs";

interface ArgSpec {
  key: string;
  type: string;
  required: boolean;
}
interface CommandRow {
  name: string;
  kind: string;
  args: ArgSpec[] | null;
}

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

function coreTables(): { commands: CommandRow[]; events: unknown[] } {
  const binary = process.env.KIVO_INVOKE ?? path.resolve(ui, "../build/kivo-invoke");
  if (!existsSync(binary)) throw new Error(`kivo-invoke not found at ${binary}: build the core, or set KIVO_INVOKE`);
  return JSON.parse(execFileSync(binary, ["--commands"], { encoding: "utf8", maxBuffer: 64 << 20 }));
}

const tables = coreTables();
const core = new Map(tables.commands.map((r) => [r.name, r]));
const pending = new Map(
  Object.entries(toCome as Record<string, ArgSpec[] | null | string>).filter(([k]) => k !== "_") as [
    string,
    ArgSpec[] | null,
  ][],
);

/** The arguments a command's row lists: the core's, else those of the to-come list. */
function argsOf(name: string): ArgSpec[] | null | undefined {
  const row = core.get(name);
  if (row) return row.args;
  return pending.has(name) ? pending.get(name) : undefined;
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

// Calls of the page code with a literal command or channel name, as "how name".
function namedCalls(): { how: string; name: string; file: string }[] {
  const files: string[] = [];
  const walk = (dir: string) => {
    for (const n of readdirSync(dir)) {
      const p = path.join(dir, n);
      if (statSync(p).isDirectory()) walk(p);
      else if (/\.tsx?$/.test(n) && !/\.test\.tsx?$/.test(n) && n !== "fakeHost.ts") files.push(p);
    }
  };
  walk(path.join(ui, "src"));
  const call = /\b(invoke|call|native|send)\s*(?:<[^>()]*>)?\s*\(\s*(["'`])([^"'`$]+)\2/g;
  const out: { how: string; name: string; file: string }[] = [];
  for (const file of files) {
    for (const m of readFileSync(file, "utf8").matchAll(call)) {
      const [, how, , literal] = m;
      if (how === "send" && !COMMAND_CHANNELS.has(literal)) continue;  // an event, not a command
      out.push({ how, name: how === "call" ? literal : toCommandName(literal), file: path.relative(ui, file) });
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
    expect(readFileSync(CONTRACT_FILE, "utf8"), "stale: build the core (cmake --build build) to rewrite it").toBe(
      generate(tables),
    );
  });
});

describe("the pages and the core's command table", () => {
  it("names only commands the core has, or that are listed as still to come", () => {
    const calls = namedCalls();
    expect(calls.length).toBeGreaterThan(30);
    const unknown = calls.filter((c) => !core.has(c.name) && !pending.has(c.name));
    expect(unknown.map((c) => `${c.file}: ${c.how}(${c.name})`)).toEqual([]);
  });

  it("lists as still to come only commands the core has not built", () => {
    const built = [...pending.keys()].filter((n) => core.has(n));
    expect(built, "built now: remove them from commands-to-come.json").toEqual([]);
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

  it("sends what the core reads from the channel rows of the bridge", () => {
    const cases: [string, unknown[]][] = [
      ["window:open-projection", ["monitor-1", "stage"]],
      ["window:open-projection", []],
      ["window:open-lowerthird", ["monitor-2"]],
      ["window:close-projection", []],
      ["window:control-projection", ["toggle-clear"]],
      ["shell:open-url", ["https://example.org/"]],
      ["logger:log", [{ level: "info", message: "m", data: { a: 1 }, timestamp: "t" }]],
      ["dialog:confirm", [{ title: "T", message: "M", confirmText: "Delete", cancelText: "Keep", destructive: true }]],
      ["clipboard:write-text", ["x"]],
    ];
    for (const [channel, args] of cases)
      expect(argumentProblems(toCommandName(channel), buildCommandArgs(channel, args)), channel).toEqual([]);
  });

  it("would catch the output window's type wrapped inside its monitor", () => {
    // An object passed where the channel takes (monitorId, outputType).
    const wrapped = buildCommandArgs("window:open-projection", [{ monitorId: "monitor-2", outputType: "stage" }]);
    expect(argumentProblems("window_open_projection", wrapped)).toEqual([
      'monitorId: expected text, got {"monitorId":"monitor-2","outputType":"stage"}',
    ]);
    expect(argumentProblems("logger_log", { level: "info" })).toEqual(["message: missing"]);
    expect(argumentProblems("no_such_command", {})).toEqual(["no command no_such_command"]);
  });
});
