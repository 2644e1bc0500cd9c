// The command bridge's throughput, by hand (after `cmake --build build`):
//   node bench/bridge/run.mjs [--binary 1,8,64] [--json 1] [--rounds 3] [--no-gtk]
//   node bench/bridge/run.mjs --quick      # 1 MiB binary, 0.25 MiB JSON, one round: the smallest run
// Bytes per second both ways between a page and the core, for binary payloads of 1, 8 and 64 MiB
// and a JSON list of 1 MiB (see page.js for the commands used), through the test host (Chromium,
// its WebSocket to the core) and through the GTK host (WebKit, its script messages; build/bench/
// bridge_gtk runs the program's own host on a private X server). Beside each row, the same message
// texts sent by the same page over a WebSocket to an echo server of this script on loopback: the
// transport without the core, and the ratio of the bridge to it (1.0: as fast as the bare socket).
// Then the peak memory of the core for one file_read_buffer of a 100 MB file (and of the largest
// file the command answers, when 100 MB is past its cap): the rise of the process's peak resident
// size over what it held before the call.
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { closeBrowser, startHost } from "../../ui/tests/browser/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const { WebSocketServer } = await import(pathToFileURL(path.resolve(here, "../../ui/node_modules/ws/wrapper.mjs")).href);
const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const QUICK = process.argv.includes("--quick");
const BINARY = (QUICK ? "1" : option("--binary", "1,8,64")).split(",").map(Number).filter((x) => x > 0);
const JSON_MIB = QUICK ? 0.25 : Number(option("--json", "1"));
const ROUNDS = QUICK ? 1 : Math.max(1, Number(option("--rounds", "3")));
const BIG_FILE_MB = QUICK ? 8 : 100;
const GTK = !process.argv.includes("--no-gtk");
const GTK_DRIVER = path.resolve(here, "../../build/bench/bridge_gtk");

// ------------------------------------------------------------ the echo server

/** The same records as page.js makes for its JSON rows. */
function recordsOf(count) {
  return Array.from({ length: count }, (_, i) => ({ id: `bm_${i}`, reference: `John ${i % 21}:${i % 50}`, text: "For God so loved the world ".repeat(3), order: i, timestamp: 1700000000000 + i }));
}
const replies = new Map();
function replyText(length, records) {
  const key = `${length}:${records ?? ""}`;
  if (!replies.has(key)) {
    if (records !== undefined) replies.set(key, JSON.stringify({ t: "reply", id: 1, ok: true, value: recordsOf(records) }));
    else {
      const head = '{"t":"reply","id":1,"ok":true,"value":{"$bytes":"';
      replies.set(key, `${head}${"A".repeat(Math.max(0, length - head.length - 3))}"}}`);
    }
  }
  return replies.get(key);
}
const http = createServer();
const wss = new WebSocketServer({ server: http, maxPayload: 1 << 30 });
wss.on("connection", (socket) => {
  socket.on("message", (data) => {
    const start = data.subarray(0, 64).toString();
    const down = /^\{"down":(\d+)(?:,"json":(\d+))?/.exec(start);
    socket.send(down ? replyText(Number(down[1]), down[2] === undefined ? undefined : Number(down[2])) : '{"t":"reply","id":1,"ok":true,"value":"ok"}');
  });
});
await new Promise((r) => http.listen(0, "127.0.0.1", r));
const echoPort = http.address().port;
// The pages may open sockets to the speech addresses: the echo server is given as one.
const ECHO_URL = `ws://127.0.0.1:${echoPort}/v1/listen`;
const pageScript = (await readFile(path.join(here, "page.js"), "utf8")).replace(/^(\/\/.*\n)+/, "");
const opts = { binaryMiB: BINARY, jsonMiB: JSON_MIB, rounds: ROUNDS, echoUrl: ECHO_URL };

// ------------------------------------------------------------ the test host

const status = async (pid) => {
  const text = await readFile(`/proc/${pid}/status`, "utf8");
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? NaN);
  return { rss: kib("VmRSS") / 1024, hwm: kib("VmHWM") / 1024 };
};

/** The rise of the core's peak resident size over one file_read_buffer of a `mb` MB file, read by the page. */
async function readPeak(pid, page, filePath) {
  await writeFile(`/proc/${pid}/clear_refs`, "5");
  const before = await status(pid);
  const answer = await page.evaluate(async (filePath) => {
    try {
      const back = await window.__kivoHost.invoke("file_read_buffer", { filePath });
      return { ok: true, chars: back.$bytes.length };
    } catch (e) {
      return { ok: false, error: String(e?.message ?? e) };
    }
  }, filePath);
  const after = await status(pid);
  return { ...answer, peakMiB: after.hwm - before.rss };
}

async function testHost() {
  const assets = await mkdtemp(path.join(tmpdir(), "kivo-bench-bridge-"));
  await writeFile(path.join(assets, "bench.html"), "<!doctype html><html><head><title>bridge</title></head><body></body></html>");
  const host = await startHost({ assets, env: { KIVO_DEEPGRAM_LISTEN_URL: ECHO_URL } });
  try {
    const page = await host.openPage("main", "", { url: "bench.html" });
    // The memory first: a message the host refuses would close the page's connection for the rest.
    const slides = path.join(host.documents, "Kivo", "Library", "Media", "slides");
    await mkdir(slides, { recursive: true });
    const memory = [];
    for (const mb of [BIG_FILE_MB, 64]) {
      const file = path.join(slides, `bench-big-${mb}.bin`);
      await writeFile(file, Buffer.alloc(mb === 64 ? 64 * 1048576 : mb * 1000000, 7));
      memory.push({ what: mb === 64 ? "64 MiB" : `${mb} MB`, ...(await readPeak(host.child.pid, page, file)) });
      if (memory.at(-1).ok || mb === 64) break;
    }
    const result = await page.evaluate(`(${pageScript})(${JSON.stringify(opts)})`);
    return { ...result, memory };
  } finally {
    await host.close();
    await closeBrowser();
    await rm(assets, { recursive: true, force: true });
  }
}

// ------------------------------------------------------------ the GTK host

function gtkHost() {
  return new Promise((resolve) => {
    const child = spawn(GTK_DRIVER, [path.join(here, "page.js"), JSON.stringify({ ...opts, bigFileMB: BIG_FILE_MB })], {
      env: { ...process.env, KIVO_DEEPGRAM_LISTEN_URL: ECHO_URL },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    let err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    child.on("error", (e) => resolve({ skipped: `${GTK_DRIVER} did not start: ${e.message}` }));
    child.on("exit", (code) => {
      const line = out.split("\n").find((l) => l.startsWith("{"));
      if (code === 0 && line) resolve(JSON.parse(line));
      else resolve({ skipped: `bridge_gtk ended with ${code}: ${err.trim().split("\n").slice(-5).join(" / ")}` });
    });
  });
}

// ------------------------------------------------------------ figures

const rate = (bytes, s) => (s ? `${(bytes / 1048576 / s).toFixed(1)} MiB/s` : "—");
const ratio = (s, echo) => (s && echo ? (echo / s).toFixed(2) : "—");
function print(name, r) {
  console.log(`${name}:`);
  if (r.skipped) {
    console.log(`  not measured: ${r.skipped}`);
    return;
  }
  for (const row of r.rows) {
    console.log(`  ${row.what.padEnd(28)} up ${rate(row.bytes, row.up).padStart(12)} (echo ${rate(row.bytes, row.echoUp)}, ratio ${ratio(row.up, row.echoUp)})` +
      `   down ${rate(row.bytes, row.down).padStart(12)} (echo ${rate(row.bytes, row.echoDown)}, ratio ${ratio(row.down, row.echoDown)})`);
  }
  for (const f of r.failures) console.log(`  failed: ${f}`);
  for (const m of r.memory ?? []) {
    console.log(m.ok
      ? `  file_read_buffer of ${m.what}: the core's peak resident size rose ${m.peakMiB.toFixed(0)} MiB`
      : `  file_read_buffer of ${m.what}: refused ("${m.error}"); the core's peak rose ${m.peakMiB.toFixed(0)} MiB`);
  }
}

try {
  console.log(`Bridge throughput: binary ${BINARY.join(", ")} MiB, JSON ${JSON_MIB} MiB, median of ${ROUNDS} round${ROUNDS > 1 ? "s" : ""}; ratio = the bridge's rate over the bare echo socket's`);
  print("test host (Chromium, WebSocket to the core)", await testHost());
  if (GTK) print("GTK host (WebKit script messages)", await gtkHost());
  console.log(`load average: ${loadavg().map((x) => x.toFixed(1)).join(" ")}`);
} finally {
  wss.close();
  await new Promise((r) => http.close(r));
}
