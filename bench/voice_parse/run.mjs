// Voice parse, by hand (no build of the core needed):
//   node bench/voice_parse/run.mjs [--windows 2000]
// Runs the local scripture parser over 2,000 generated 12-word windows of speech (references,
// version requests, navigation and plain sermon text) and prints p50/p95/p99 per window, beside a
// scan that only looks for a book name in the same windows (the parser's own shared-prefix pattern,
// and a plain one-alternative-per-spelling pattern for comparison), with their ratios.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.resolve(here, "../../ui");
// Vite is the web UI's own package.
const { build } = await import(pathToFileURL(path.join(ui, "node_modules/vite/dist/node/index.js")).href);
// --windows N parses N windows instead (the smallest run: a few hundred).
const windowsAt = process.argv.indexOf("--windows");
const WINDOWS = windowsAt > 0 ? Math.max(10, Number(process.argv[windowsAt + 1]) || 2000) : 2000;
const WORDS = 12;
const ROUNDS = 5;

// A small fixed generator, so every run parses the same windows.
let seed = 20261216;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const pick = (list) => list[Math.floor(random() * list.length)];

const SERMON = (
  "and so church when we look at the grace of god we see that he never leaves us alone in the valley " +
  "the lord is faithful even when we are not and his mercy endures for ever so let us lift our hands " +
  "today I want to talk about hope in the middle of the storm because some of you came in here tired"
).split(" ");
const REFERENCES = [
  "turn with me to Romans chapter eight verse twenty eight",
  "John three sixteen",
  "let us read Psalm one hundred and nineteen verse one hundred and five",
  "open your Bibles to second Corinthians five seventeen",
  "first John chapter four verses seven to twelve",
  "chapter three of John verse sixteen",
  "Ephesians 2 verses 8 and 9",
  "Isaiah 40 28 to 31",
];
const VERSIONS = [
  "read it in the new living translation please",
  "give me the NIV",
  "switch to King James version",
  "let's see it in the amplified",
  "put it in pidgin",
];
const NAVIGATION = ["okay church let us go to the next verse", "go on", "the previous verse please", "verse 16", "next verse"];

function windowOf(kind) {
  const words = [];
  const phrase = kind === "reference" ? pick(REFERENCES) : kind === "version" ? pick(VERSIONS) : kind === "navigation" ? pick(NAVIGATION) : "";
  const inner = phrase ? phrase.split(" ") : [];
  const before = Math.floor(random() * Math.max(0, WORDS - inner.length));
  for (let i = 0; i < before; i++) words.push(pick(SERMON));
  words.push(...inner);
  while (words.length < WORDS) words.push(pick(SERMON));
  return words.slice(0, WORDS).join(" ");
}

const KINDS = ["reference", "version", "navigation", "plain", "plain"];
const kinds = Array.from({ length: WINDOWS }, (_, i) => KINDS[i % KINDS.length]);
const windows = kinds.map(windowOf);

const outDir = await mkdtemp(path.join(tmpdir(), "kivo-bench-voice-"));
try {
  await build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      lib: { entry: path.join(ui, "src/voice/detection/benchEntry.ts"), formats: ["es"], fileName: () => "voice.mjs" },
    },
  });
  const { AICommandParser, findBookName, FLAT_BOOK_PATTERN } = await import(pathToFileURL(path.join(outDir, "voice.mjs")).href);
  const quiet = { info() {}, warn() {}, error() {} };

  const stats = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return { p50: at(0.5), p95: at(0.95), p99: at(0.99), mean: sorted.reduce((s, x) => s + x, 0) / sorted.length };
  };
  const measure = (fn) => {
    const times = [];
    const byKind = Object.fromEntries(KINDS.map((k) => [k, []]));
    for (let round = 0; round < ROUNDS; round++) {
      windows.forEach((w, i) => {
        const t = performance.now();
        fn(w);
        const dt = performance.now() - t;
        // The first round warms the engine up and is not counted.
        if (round === 0) return;
        times.push(dt);
        byKind[kinds[i]].push(dt);
      });
    }
    return { ...stats(times), byKind: Object.fromEntries(Object.entries(byKind).map(([k, t]) => [k, stats(t)])) };
  };

  const parser = new AICommandParser({ logger: quiet });
  let found = 0;
  const full = measure((w) => {
    if (parser.fastLocalParse(w)) found++;
  });
  const scan = measure((w) => findBookName(w));
  const flat = measure((w) => FLAT_BOOK_PATTERN.exec(w));
  const us = (ms) => `${(ms * 1000).toFixed(1)} µs`;
  console.log(`${WINDOWS} windows of ${WORDS} words, ${ROUNDS - 1} counted rounds; ${Math.round(found / ROUNDS)} results per round`);
  console.log(`fastLocalParse:  p50 ${us(full.p50)}  p95 ${us(full.p95)}  p99 ${us(full.p99)}  mean ${us(full.mean)}`);
  console.log(`book-name scan:  p50 ${us(scan.p50)}  p95 ${us(scan.p95)}  p99 ${us(scan.p99)}  mean ${us(scan.mean)}`);
  console.log(`flat book regex: p50 ${us(flat.p50)}  p95 ${us(flat.p95)}  p99 ${us(flat.p99)}  mean ${us(flat.mean)}  (one alternative per spelling, any case)`);
  for (const kind of new Set(KINDS)) {
    const f = full.byKind[kind];
    const b = scan.byKind[kind];
    console.log(`  ${kind.padEnd(10)} parse p50 ${us(f.p50)} p99 ${us(f.p99)}   scan p50 ${us(b.p50)}   ratio p50 ${(f.p50 / b.p50).toFixed(1)}`);
  }
  console.log(`ratio full/scan: mean ${(full.mean / scan.mean).toFixed(2)}  p50 ${(full.p50 / scan.p50).toFixed(2)}  p99 ${(full.p99 / scan.p99).toFixed(2)}`);
  console.log(`ratio full/flat book regex: mean ${(full.mean / flat.mean).toFixed(2)}  p50 ${(full.p50 / flat.p50).toFixed(2)}`);
  console.log(`goals: p99 under 1 ms per window: ${full.p99 < 1 ? "met" : "NOT met"}; full parse within 5x of the scan (mean): ${full.mean / scan.mean <= 5 ? "met" : "NOT met"}`);
} finally {
  await rm(outDir, { recursive: true, force: true });
}
