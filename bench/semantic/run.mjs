// Semantic verse search, by hand:
//   node bench/semantic/run.mjs            (Node part only, no build of the core needed)
//   node bench/semantic/run.mjs --browser  (also the Chromium part: needs build/kivo-testhost)
//   node bench/semantic/run.mjs --browser --quick   (the smallest run: 20 queries, 2,000 verses in
//                                                    the page database, 50 indexed)
// Node: findMatches over 31,102 x 384 Float32Array vectors (stand-in embeddings of the King James
// text), p50/p95 over 200 queries, beside a plain loop over number arrays in the same run, and the
// memory one version takes. Chromium: loadVersion of 31,102 records from the page database, the
// heap it adds, and indexing speed in the worker with a model from the model folder (the tiny test
// model, made here, unless KIVO_BENCH_MODEL_DIR and KIVO_BENCH_MODEL_ID name an installed one).
import { execFileSync } from "node:child_process";
import { cp, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const ui = path.join(repo, "ui");
const { build } = await import(pathToFileURL(path.join(ui, "node_modules/vite/dist/node/index.js")).href);
const QUICK = process.argv.includes("--quick");
const QUERIES = QUICK ? 20 : 200;
const DIM = 384;

const bible = JSON.parse(await readFile(path.join(repo, "resources/bibles/KJV.json"), "utf8"));
const verses = [];
for (const [book, chapters] of Object.entries(bible.books)) {
  for (const [c, vs] of Object.entries(chapters)) for (const [v, text] of Object.entries(vs)) verses.push({ book, chapter: Number(c), verse: Number(v), text });
}
// The version the page database holds, and the verses indexed in the worker.
const stored = QUICK ? verses.slice(0, 2000) : verses;
const INDEXED = QUICK ? 50 : 2000;

let seed = 63;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const stats = (times) => {
  const s = [...times].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { p50: at(0.5), p95: at(0.95) };
};
const ms = (x) => `${x.toFixed(2)} ms`;
const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
// An exact heap figure needs a collection before each reading: with no --expose-gc on the command
// line, the flag is turned on here and the collector taken from a fresh context.
if (!globalThis.gc) {
  const v8 = await import("node:v8");
  const vm = await import("node:vm");
  v8.setFlagsFromString("--expose-gc");
  globalThis.gc = vm.runInNewContext("gc");
}
const gc = () => globalThis.gc();

const outDir = await mkdtemp(path.join(tmpdir(), "kivo-bench-semantic-"));
try {
  await build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, minify: false, lib: { entry: path.join(ui, "src/voice/detection/semantic/benchEntry.ts"), formats: ["es"], fileName: () => "semantic.mjs" } },
  });
  const { VectorDB, VersionVectors, standInVector } = await import(pathToFileURL(path.join(outDir, "semantic.mjs")).href);
  const quiet = { info() {}, warn() {}, error() {} };

  const records = verses.map((v) => ({ id: `KJV:${v.book}:${v.chapter}:${v.verse}`, version: "KJV", ...v, embedding: standInVector(v.text, DIM), model: "stand-in" }));
  // Queries: a few words of a random verse, as a preacher quotes it.
  const queries = Array.from({ length: QUERIES }, () => {
    const words = verses[Math.floor(random() * verses.length)].text.split(/\s+/);
    const start = Math.floor(random() * Math.max(1, words.length - 8));
    return standInVector(words.slice(start, start + 8).join(" "), DIM);
  });

  gc();
  const before = process.memoryUsage();
  const vectors = new VersionVectors("KJV", "stand-in");
  vectors.add(records);
  vectors.trim();
  gc();
  const after = process.memoryUsage();
  const db = new VectorDB({ logger: quiet, modelId: "stand-in", locate: async () => ({}), createWorker: null, db: async () => null });
  db.cache.set("KJV", vectors);

  // The plain way: one record per verse, each embedding a list of numbers.
  const plainRecords = records.map((r) => ({ ...r, embedding: Array.from(r.embedding) }));
  const plainFind = (q, threshold = 0.6, limit = 10) => {
    const hits = [];
    for (const r of plainRecords) {
      let dot = 0;
      for (let i = 0; i < q.length; i++) dot += q[i] * r.embedding[i];
      if (dot >= threshold) hits.push({ ...r, score: dot });
    }
    return hits.sort((a, b) => b.score - a.score).slice(0, limit);
  };
  const plainQueries = queries.map((q) => Array.from(q));

  // Wall time, and the process's CPU time beside it: on a machine busy with other work the wall
  // time also counts the waits for a core, the CPU time only the scan itself.
  const cpuMs = (c) => (c.user + c.system) / 1000;
  let found = 0;
  const scan = { wall: [], cpu: [] };
  const plain = { wall: [], cpu: [] };
  const timed = async (into, run) => {
    const c = process.cpuUsage();
    const t = performance.now();
    const out = await run();
    into.wall.push(performance.now() - t);
    into.cpu.push(cpuMs(process.cpuUsage(c)));
    return out;
  };
  for (let round = 0; round < 2; round++) {
    for (let i = 0; i < QUERIES; i++) {
      const m = await timed(scan, () => db.findMatches(queries[i], "KJV", 0.6, 10));
      await timed(plain, () => plainFind(plainQueries[i]));
      if (round > 0 && m.length > 0) found++;
    }
    if (round === 0) for (const t of [scan, plain]) t.wall.length = t.cpu.length = 0; // warm-up
  }
  const line = (t) => {
    const w = stats(t.wall);
    const c = stats(t.cpu);
    return { w, c, text: `wall p50 ${ms(w.p50)}  p95 ${ms(w.p95)}   CPU p50 ${ms(c.p50)}  p95 ${ms(c.p95)}` };
  };
  const s = line(scan);
  const p = line(plain);
  console.log(`Node ${process.version}: ${records.length} verses x ${DIM}; ${QUERIES} queries of 8 words, ${found} with a match >= 0.6`);
  console.log(`findMatches (Float32Array matrix): ${s.text}`);
  console.log(`plain loop over number arrays:     ${p.text}`);
  console.log(`ratio plain/findMatches: wall p50 ${(p.w.p50 / s.w.p50).toFixed(1)}  p95 ${(p.w.p95 / s.w.p95).toFixed(1)}   CPU p50 ${(p.c.p50 / s.c.p50).toFixed(1)}  p95 ${(p.c.p95 / s.c.p95).toFixed(1)}`);
  const heap = after.heapUsed - before.heapUsed;
  // The vectors are counted by the matrix the version keeps: the buffers its growth left behind
  // are garbage that Node gives back to the system only later.
  const buffers = vectors.byteLength;
  console.log(`memory of one version in the store: ${memoryLine(heap, buffers)}`);
  console.log(`goals: p95 under 20 ms per query: wall ${s.w.p95 < 20 ? "met" : "NOT met"}, CPU ${s.c.p95 < 20 ? "met" : "NOT met"}; at most 60 MB per version: ${memoryGoal(heap, buffers)}`);

  if (process.argv.includes("--browser")) await browserPart();
} finally {
  await rm(outDir, { recursive: true, force: true });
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
    host = await startHost({ assets: pageDir });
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
    console.log(`heap per version: ${memoryLine(js, last.vectorBytes)}`);
    console.log(`goals: load under 2 s: ${loadMs < 2000 ? "met" : "NOT met"}; at most 60 MB per version: ${memoryGoal(js, last.vectorBytes)}`);
    const sample = verses.slice(0, INDEXED);
    const speed = await page.evaluate(([v, id]) => window.__bench.index(v, "IDX", id), [sample, modelId]);
    console.log(`indexing in the worker with ${modelId}: ${sample.length} verses in ${speed.seconds.toFixed(1)} s = ${speed.perSecond.toFixed(0)} verses/s`);
  } finally {
    await host?.close();
    await closeBrowser();
    await rm(pageDir, { recursive: true, force: true });
  }
}
