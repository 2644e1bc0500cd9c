// Voice capture, by hand (no build of the core needed; espeak-ng and sox make the speech):
//   node bench/voice_capture/run.mjs [--seconds 60]
// Feeds 60 s of spoken text at 48 kHz, in the worklet's 50 ms chunks of 2400 samples, to the
// offline provider and prints the page's main-thread time per second of audio, p50/p95/max:
//   - resampler alone (48 kHz to 16 kHz);
//   - the provider's whole chunk work: resampler, utterance detector and the WAV packing of every
//     finished utterance (the recognizer call answers at once and costs nothing);
//   - the same with the command bridge's wire form of the WAV (bytes to a JSON array), which the
//     page also pays on its main thread.
// Wall time is what the page waits; the process's CPU time (all its threads, the collector's too)
// says how much of that a busy machine added. Goal: the provider's chunk work under 2 ms per
// second of audio.
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os, { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { promisify } from "node:util";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.resolve(here, "../../ui");
const { build } = await import(pathToFileURL(path.join(ui, "node_modules/vite/dist/node/index.js")).href);
const run = promisify(execFile);
const RATE = 48000;
const CHUNK = 2400;
// --seconds N feeds N seconds instead (the smallest run: a few).
const secondsAt = process.argv.indexOf("--seconds");
const SECONDS = secondsAt > 0 ? Math.max(1, Number(process.argv[secondsAt + 1]) || 60) : 60;
const ROUNDS = 6; // the first warms the engine up and is not counted

const TEXT =
  "Good morning church. Please turn with me in your Bibles to the book of Romans, chapter eight. " +
  "We will begin reading at verse twenty eight. And we know that all things work together for good " +
  "to them that love God, to them who are the called according to his purpose. Now hold that place, " +
  "and turn also to the gospel of John, chapter three, verse sixteen. For God so loved the world, " +
  "that he gave his only begotten Son, that whosoever believeth in him should not perish, but have " +
  "everlasting life. Some of you came in here tired this morning. Some of you came in carrying a " +
  "burden that nobody else can see. But the Lord is faithful even when we are not, and his mercy " +
  "endures for ever. So let us lift our hands and our hearts, and let us pray together.";

const dir = await mkdtemp(path.join(tmpdir(), "kivo-bench-capture-"));
try {
  const raw = path.join(dir, "speech.wav");
  const wav48 = path.join(dir, "speech-48k.raw");
  // Short pauses between sentences, as a preacher speaks.
  await run("espeak-ng", ["-g", "8", "-w", raw, TEXT]);
  await run("sox", [raw, "-r", String(RATE), "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", wav48, "pad", "0", String(SECONDS), "trim", "0", String(SECONDS)]);
  const bytes = await readFile(wav48);
  const audio = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length >> 1);
  const chunks = [];
  for (let at = 0; at + CHUNK <= audio.length; at += CHUNK) chunks.push(audio.slice(at, at + CHUNK).buffer);
  const perSecond = RATE / CHUNK;

  await build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    build: {
      outDir: path.join(dir, "out"),
      emptyOutDir: true,
      minify: false,
      lib: { entry: path.join(ui, "src/speech/capture/captureBenchEntry.ts"), formats: ["es"], fileName: () => "capture.mjs" },
    },
  });
  const { WhisperCppProvider, FakeHost, createIpcRenderer, resampleTo16k } = await import(
    pathToFileURL(path.join(dir, "out", "capture.mjs")).href
  );
  const quiet = { info() {}, warn() {}, error() {} };
  const READY = { ready: true, cliPath: "/x", modelPath: "/y", cliExists: true, modelExists: true, error: null };
  let utterances = 0;
  let wavSeconds = 0;

  // A bridge whose calls answer at once; with `wire` the WAV goes through the real bridge into a
  // host that takes its JSON form, as the page's host does.
  function bridgeFor(wire) {
    if (wire) {
      const host = new FakeHost();
      host.reply = (cmd, args) => {
        if (cmd === "kivo_whisper_check") return READY;
        utterances++;
        wavSeconds += (args.audioBuffer.length - 44) / 32000;
        return { text: "", error: null };
      };
      return createIpcRenderer(host);
    }
    // The bridge's two recognizer commands, answered at once; the WAV stays bytes.
    return {
      kivo_whisper_check: async () => READY,
      kivo_whisper_transcribe: async ({ audioBuffer }) => {
        utterances++;
        wavSeconds += (audioBuffer.length - 44) / 32000;
        return { text: "", error: null };
      },
    };
  }

  const stats = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return { p50: at(0.5), p95: at(0.95), max: sorted.at(-1) };
  };
  const settle = () => new Promise((r) => setImmediate(r));

  async function measure(label, makeStep) {
    const times = [];
    const cpuTimes = [];
    for (let round = 0; round < ROUNDS; round++) {
      const step = await makeStep();
      for (let s = 0; s < SECONDS; s++) {
        let spent = 0;
        const cpuBefore = process.cpuUsage();
        for (let c = s * perSecond; c < (s + 1) * perSecond; c++) {
          const t = performance.now();
          step(chunks[c]);
          spent += performance.now() - t;
        }
        const cpu = process.cpuUsage(cpuBefore);
        // The recognizer's answer comes between seconds, as it would on the page.
        await settle();
        if (round > 0) {
          times.push(spent);
          cpuTimes.push((cpu.user + cpu.system) / 1000);
        }
      }
    }
    const r = stats(times);
    const c = stats(cpuTimes);
    const ms = (x) => `${x.toFixed(3)} ms`;
    console.log(`${label.padEnd(40)} wall p50 ${ms(r.p50)}  p95 ${ms(r.p95)}  max ${ms(r.max)}   cpu p50 ${ms(c.p50)}  p95 ${ms(c.p95)}`);
    return { ...r, cpu: c };
  }

  console.log(`${SECONDS} s of speech at ${RATE} Hz in chunks of ${CHUNK} samples, ${ROUNDS - 1} counted rounds`);
  console.log("main-thread time per second of audio:");
  await measure("resampler alone", async () => (chunk) => resampleTo16k(new Int16Array(chunk), RATE));
  const provider = async (wire) => {
    const p = new WhisperCppProvider(() => {}, () => {}, { logger: quiet, bridge: () => bridgeFor(wire), hasBridge: () => true });
    await p.connect(RATE);
    return (chunk) => p.sendAudio(chunk);
  };
  utterances = 0;
  wavSeconds = 0;
  const work = await measure("resampler + detector + WAV packing", () => provider(false));
  console.log(`  (${(utterances / ROUNDS).toFixed(0)} utterances, ${(wavSeconds / ROUNDS).toFixed(1)} s of WAV per ${SECONDS} s round)`);
  await measure("  + the bridge's wire form of each WAV", () => provider(true));
  console.log(`load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} processors`);
  console.log(`goal: chunk work p95 under 2 ms per second of audio: wall ${work.p95 < 2 ? "met" : "NOT met"}, cpu ${work.cpu.p95 < 2 ? "met" : "NOT met"}`);
} finally {
  await rm(dir, { recursive: true, force: true });
}
