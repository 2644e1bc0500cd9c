// Semantic verse search, by hand:
//   node bench/semantic/run.mjs            (Node part only, no build of the core needed)
//   node bench/semantic/run.mjs --browser  (also the Chromium part: needs build/kivo-testhost)
//   node bench/semantic/run.mjs --gtk      (also the search in the real program's own engine, its
//                                           console page in the GTK window: needs build/bench/bridge_gtk)
//   node bench/semantic/run.mjs --browser --quick   (the smallest run: 20 queries, 2,000 verses in
//                                                    the page database, 50 indexed)
// Node: findMatches over 31,102 x 384 vectors (stand-in embeddings of the King James text, a
// sparse set and a dense one shaped as a sentence model's), p50/p95 over 200 queries, beside the
// plain loop over number arrays, its reference: the same vectors, queries, threshold and top-k,
// query by query in turn in the same run; the share of rows the search scanned exactly; and the
// memory one version takes. Every query's answer is checked against the plain loop's: a search that
// answers other verses, or none for any query, fails the run. Chromium: loadVersion of 31,102
// records from the page database, the heap it adds, and indexing speed in the worker with a model
// from the model folder (the tiny test model, made here, unless KIVO_BENCH_MODEL_DIR and
// KIVO_BENCH_MODEL_ID name an installed one). WebKit (--gtk): the same search and plain loop, over
// both sets, in the program's console page. Outside services stay on loopback in every part.
import { execFileSync, spawn } from "node:child_process";
import { cp, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const ui = path.join(repo, "ui");
const { build } = await import(pathToFileURL(path.join(ui, "node_modules/vite/dist/node/index.js")).href);
const QUICK = process.argv.includes("--quick");
const QUERIES = QUICK ? 20 : 200;
const GTK_DRIVER = path.join(repo, "build/bench/bridge_gtk");
// Where an outside service would be asked: loopback ports where nothing answers.
const LOOPBACK = { VITE_ASSET_CDN_URL: "http://127.0.0.1:9", VITE_UPDATE_FEED_URL: "https://127.0.0.1:9/updates/latest.json" };

const bible = JSON.parse(await readFile(path.join(repo, "resources/bibles/KJV.json"), "utf8"));
const verses = [];
for (const [book, chapters] of Object.entries(bible.books)) {
  for (const [c, vs] of Object.entries(chapters)) for (const [v, text] of Object.entries(vs)) verses.push({ book, chapter: Number(c), verse: Number(v), text });
}
// The version the page database holds, and the verses indexed in the worker.
const stored = QUICK ? verses.slice(0, 2000) : verses;
const INDEXED = QUICK ? 50 : 2000;

const ms = (x) => `${x.toFixed(2)} ms`;
const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
const load = () => loadavg().map((x) => x.toFixed(1)).join(" ");
/** Marks the run failed: what it measured was not alive or not the same search. */
const failed = (why) => {
  console.log(`FAILED: ${why}`);
  process.exitCode = 1;
};
// An exact heap figure needs a collection before each reading: with no --expose-gc on the command
// line, the flag is turned on here and the collector taken from a fresh context.
if (!globalThis.gc) {
  const v8 = await import("node:v8");
  const vm = await import("node:vm");
  v8.setFlagsFromString("--expose-gc");
  globalThis.gc = vm.runInNewContext("gc");
}
const gc = () => globalThis.gc();

console.log(`load average (1, 5, 15 min) at the start: ${load()}`);
const outDir = await mkdtemp(path.join(tmpdir(), "kivo-bench-semantic-"));
let bench;
try {
  await build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, minify: false, lib: { entry: path.join(here, "node.ts"), formats: ["es"], fileName: () => "semantic.mjs" } },
  });
  bench = await import(pathToFileURL(path.join(outDir, "semantic.mjs")).href);
} finally {
  await rm(outDir, { recursive: true, force: true });
}
const { VectorDB, scansInWasm, standInRecords, quotes, loadThenSearch, plainSearch, timeBeside, percentiles, EMBEDDINGS, DIM, THRESHOLD, LIMIT } = bench;
const quiet = { info() {}, warn() {}, error() {} };

// Wall time, and the process's CPU time beside it: on a machine busy with other work the wall
// time also counts the waits for a core, the CPU time only the search itself.
const cpuMs = () => {
  const c = process.cpuUsage();
  return (c.user + c.system) / 1000;
};
const line = (t) => {
  const w = percentiles(t.wall);
  const c = percentiles(t.cpu);
  return { w, c, text: `wall p50 ${ms(w.p50)}  p95 ${ms(w.p95)}   CPU p50 ${ms(c.p50)}  p95 ${ms(c.p95)}` };
};
const ratio = (a, b) => (a / b).toFixed(1);
const fourTimes = (a, b) => (a >= 4 * b ? "met" : "NOT met");
/** The share of rows scanned exactly, over the queries: their mean and p95. */
const exactLine = (b) => {
  const { p95 } = percentiles(b.exact);
  const mean = b.exact.reduce((n, x) => n + x, 0) / Math.max(1, b.exact.length);
  return `rows scanned exactly: mean ${(mean * 100).toFixed(1)} %  p95 ${(p95 * 100).toFixed(1)} %`;
};

console.log(`Node ${process.version}: ${verses.length} verses x ${DIM}; ${QUERIES} queries of 8 words; scan in WebAssembly: ${scansInWasm(DIM) ? "yes" : "no"}`);
for (const { name, embed } of EMBEDDINGS) {
  // One set at a time: the one before is let go, so the heap figure is one version's.
  const records = standInRecords(verses, "KJV", embed);
  const queries = quotes(verses, QUERIES, embed);
  gc();
  const before = process.memoryUsage();
  const { vectors, first } = loadThenSearch(records, queries[queries.length - 1]);
  gc();
  const after = process.memoryUsage();
  const db = new VectorDB({ logger: quiet, modelId: "stand-in", locate: async () => ({}), createWorker: null, db: async () => null });
  db.cache.set("KJV", vectors);
  const beside = await timeBeside(queries, (q) => db.findMatches(q, "KJV", THRESHOLD, LIMIT), plainSearch(records), () => vectors.exactRows / vectors.count, cpuMs);
  const s = line(beside.search);
  const p = line(beside.plain);
  console.log(`Node, ${name} embeddings: ${vectors.count} verses; ${beside.found} of ${QUERIES} queries with a match >= ${THRESHOLD}`);
  console.log(`  the first search after the load: ${ms(first)}`);
  console.log(`  findMatches:                   ${s.text}`);
  console.log(`  plain loop over number arrays: ${p.text}`);
  console.log(`  ratio plain/findMatches: wall p50 ${ratio(p.w.p50, s.w.p50)}  p95 ${ratio(p.w.p95, s.w.p95)}   CPU p50 ${ratio(p.c.p50, s.c.p50)}  p95 ${ratio(p.c.p95, s.c.p95)}`);
  console.log(`  ${exactLine(beside)}`);
  checkAlive(`Node, ${name}`, beside);
  const heap = after.heapUsed - before.heapUsed;
  // The vectors are counted by the memory the version's store keeps (rows and scan scores): what
  // its growth left behind is garbage that Node gives back to the system only later.
  const buffers = vectors.byteLength;
  console.log(`  memory of one version in the store: ${memoryLine(heap, buffers)}`);
  console.log(
    `  goals: p95 under 20 ms per query: wall ${s.w.p95 < 20 ? "met" : "NOT met"}, CPU ${s.c.p95 < 20 ? "met" : "NOT met"}; ` +
      `at least 4x faster than the plain loop (p95 against p95): wall ${fourTimes(p.w.p95, s.w.p95)}, CPU ${fourTimes(p.c.p95, s.c.p95)}; ` +
      `at most 60 MB per version: ${memoryGoal(heap, buffers)}`,
  );
}

if (process.argv.includes("--browser")) await browserPart();
if (process.argv.includes("--gtk")) await webkitPart();
console.log(`load average (1, 5, 15 min) at the end: ${load()}`);

/** A search that found nothing at all, or other verses than the plain loop, measured nothing worth a figure. */
function checkAlive(engine, b) {
  if (b.search.wall.length !== QUERIES || b.plain.wall.length !== QUERIES) failed(`${engine}: ${b.search.wall.length} of ${QUERIES} queries timed`);
  if (b.found === 0) failed(`${engine}: the search found no verse for any query`);
  for (const d of b.differ) failed(`${engine}: ${d}`);
}

/** A heap that shrank across the load says the collection did not settle: no figure, and no verdict. */
function memoryLine(heap, buffers) {
  return heap < 0 ? `heap not measured (it shrank by ${mb(-heap)}) + vectors ${mb(buffers)}` : `heap ${mb(heap)} + vectors ${mb(buffers)} = ${mb(heap + buffers)}`;
}
function memoryGoal(heap, buffers) {
  if (heap < 0) return "not measured";
  return heap + buffers <= 60 * 1048576 ? "met" : "NOT met";
}

async function browserPart() {
  const { startHost, closeBrowser } = await import(pathToFileURL(path.join(ui, "tests/browser/harness.mjs")).href);
  const { buildDefines } = await import(pathToFileURL(path.join(ui, "build-defines.mjs")).href);
  const pageDir = await mkdtemp(path.join(tmpdir(), "kivo-bench-semantic-page-"));
  let host;
  try {
    await build({
      configFile: false,
      define: buildDefines(),
      root: path.join(here, "page"),
      base: "./",
      logLevel: "warn",
      resolve: { alias: [{ find: /^onnxruntime-web\/webgpu$/, replacement: "onnxruntime-web/wasm" }] },
      worker: { format: "es" },
      build: { outDir: pageDir, emptyOutDir: true, minify: true, chunkSizeWarningLimit: 100_000 },
    });
    host = await startHost({ assets: pageDir, env: LOOPBACK });
    const modelId = process.env.KIVO_BENCH_MODEL_ID ?? "kivo-test/tiny-kjv";
    const models = path.join(host.appData, "models");
    if (process.env.KIVO_BENCH_MODEL_DIR) await cp(process.env.KIVO_BENCH_MODEL_DIR, path.join(models, ...modelId.split("/")), { recursive: true });
    else execFileSync("/usr/bin/python3", [path.join(repo, "scripts/make-tiny-embedding-model.py"), models, "--model-id", modelId]);
    const page = await host.openPage("main");
    await page.waitForFunction(() => !!window.__bench);
    const cdp = await page.context().newCDPSession(page);
    const heap = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      return (await cdp.send("Runtime.getHeapUsage")).usedSize;
    };
    await page.evaluate(([v]) => window.__bench.fill(v, "KJV", "stand-in"), [stored]);
    const loads = [];
    let last;
    for (let i = 0; i < 4; i++) {
      await page.evaluate(() => window.__bench.drop());
      const h0 = await heap();
      last = await page.evaluate(() => window.__bench.load("KJV", "stand-in"));
      const h1 = await heap();
      loads.push({ ...last, heap: h1 - h0 });
    }
    const counted = loads.slice(1);
    const loadMs = counted.map((l) => l.ms).sort((a, b) => a - b)[Math.floor(counted.length / 2)];
    const js = counted.map((l) => l.heap).sort((a, b) => a - b)[Math.floor(counted.length / 2)];
    const readMs = counted.map((l) => l.readMs).sort((a, b) => a - b)[Math.floor(counted.length / 2)];
    console.log(`Chromium: loadVersion of ${last.count} verses (${last.records} records) from the page database: median ${ms(loadMs)} (of ${counted.length} after a warm-up); the database's getAll alone: ${ms(readMs)}`);
    if (loads.some((l) => l.count !== stored.length)) failed(`Chromium: loadVersion read ${loads.map((l) => l.count).join(", ")} verses of ${stored.length}`);
    console.log(`heap per version: ${memoryLine(js, last.vectorBytes)}`);
    console.log(`goals: load under 2 s: ${loadMs < 2000 ? "met" : "NOT met"}; at most 60 MB per version: ${memoryGoal(js, last.vectorBytes)}`);
    const sample = verses.slice(0, INDEXED);
    const speed = await page.evaluate(([v, id]) => window.__bench.index(v, "IDX", id), [sample, modelId]);
    console.log(`indexing in the worker with ${modelId}: ${sample.length} verses in ${speed.seconds.toFixed(1)} s = ${speed.perSecond.toFixed(0)} verses/s`);
    if (speed.indexed !== sample.length) failed(`Chromium: the indexing stored ${speed.indexed} vectors of ${sample.length}`);
  } finally {
    await host?.close();
    await closeBrowser();
    await rm(pageDir, { recursive: true, force: true });
  }
}

/**
 * The same search and plain loop in the real program's console page, in its GTK window: the
 * measuring code is bundled into one script that bridge_gtk runs there, with the King James text
 * written into it.
 */
async function webkitPart() {
  const dir = await mkdtemp(path.join(tmpdir(), "kivo-bench-semantic-webkit-"));
  try {
    await build({
      configFile: false,
      root: ui,
      logLevel: "warn",
      build: { outDir: dir, emptyOutDir: true, minify: false, copyPublicDir: false, lib: { entry: path.join(here, "webkit.ts"), formats: ["iife"], name: "KivoSemanticWebKit", fileName: () => "webkit.js" } },
    });
    const code = await readFile(path.join(dir, "webkit.js"), "utf8");
    const script = path.join(dir, "script.js");
    await writeFile(script, `// bench/semantic in the console page\nasync (options) => {\nconst verses = ${JSON.stringify(verses)};\n${code}\nreturn await KivoSemanticWebKit.run(verses, options);\n}\n`);
    const answer = await new Promise((resolve) => {
      const child = spawn(GTK_DRIVER, [script, JSON.stringify({ queries: QUERIES, bigFileMB: 0 })], { env: { ...process.env, ...LOOPBACK }, stdio: ["ignore", "pipe", "pipe"] });
      let out = "";
      let err = "";
      child.stdout.on("data", (d) => (out += d));
      child.stderr.on("data", (d) => (err += d));
      child.on("error", (e) => resolve({ gone: `${GTK_DRIVER} did not start: ${e.message}` }));
      child.on("exit", (code, signal) => {
        const json = out.split("\n").find((l) => l.startsWith("{"));
        if (code === 0 && json) resolve(JSON.parse(json));
        else resolve({ gone: `bridge_gtk ended with ${code ?? signal}: ${err.trim().split("\n").slice(-5).join(" / ")}` });
      });
    });
    if (answer.gone) return failed(`WebKit: ${answer.gone}`);
    const engine = /AppleWebKit\/[0-9.]+/.exec(answer.engine)?.[0] ?? answer.engine;
    console.log(`WebKit (${engine}, the console page in the GTK window): scan in WebAssembly: ${answer.wasm ? "yes" : "no"}`);
    if (answer.sets?.length !== EMBEDDINGS.length) return failed(`WebKit: ${answer.sets?.length ?? 0} sets of embeddings measured of ${EMBEDDINGS.length}`);
    for (const set of answer.sets) {
      const sw = percentiles(set.search.wall);
      const pw = percentiles(set.plain.wall);
      console.log(`WebKit, ${set.name} embeddings: ${set.count} verses; ${set.found} of ${QUERIES} queries with a match; vectors ${mb(set.bytes)}`);
      console.log(`  the first search after the load: ${ms(set.first)}`);
      console.log(`  findMatches' search:           wall p50 ${ms(sw.p50)}  p95 ${ms(sw.p95)}`);
      console.log(`  plain loop over number arrays: wall p50 ${ms(pw.p50)}  p95 ${ms(pw.p95)}`);
      console.log(`  ratio plain/search: wall p50 ${(pw.p50 / sw.p50).toFixed(1)}  p95 ${(pw.p95 / sw.p95).toFixed(1)} (the page's clock may count in whole milliseconds)`);
      console.log(`  ${exactLine(set)}`);
      console.log(`  goals: p95 under 20 ms per query: ${sw.p95 < 20 ? "met" : "NOT met"}; at least 4x faster than the plain loop (p95 against p95): ${fourTimes(pw.p95, sw.p95)}`);
      if (set.count !== verses.length) failed(`WebKit, ${set.name}: the store holds ${set.count} verses of ${verses.length}`);
      checkAlive(`WebKit, ${set.name}`, set);
    }
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
