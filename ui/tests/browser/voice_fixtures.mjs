// Speech for Chromium's fake microphone, made at test time with espeak-ng and sox: nothing
// recorded is kept in the repository.
import { execFile } from "node:child_process";
import { copyFile, mkdir, mkdtemp, readFile, readdir, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { build } from "vite";
import { buildDefines } from "../../build-defines.mjs";
import { voiceWorklet } from "../../voice-worklet.mjs";

const run = promisify(execFile);

/** The chunks of a RIFF WAVE file: the format fields and the 16-bit samples of its data chunk. */
export function parseWav(bytes) {
  const buf = Buffer.from(bytes.buffer ?? bytes, bytes.byteOffset ?? 0, bytes.byteLength ?? bytes.length);
  if (buf.toString("latin1", 0, 4) !== "RIFF" || buf.toString("latin1", 8, 12) !== "WAVE") throw new Error("not a WAV file");
  const out = { riffSize: buf.readUInt32LE(4), chunks: [] };
  for (let at = 12; at + 8 <= buf.length; ) {
    const id = buf.toString("latin1", at, at + 4);
    const size = buf.readUInt32LE(at + 4);
    out.chunks.push({ id, at, size });
    if (id === "fmt ") {
      out.fmtSize = size;
      out.format = buf.readUInt16LE(at + 8);
      out.channels = buf.readUInt16LE(at + 10);
      out.rate = buf.readUInt32LE(at + 12);
      out.byteRate = buf.readUInt32LE(at + 16);
      out.align = buf.readUInt16LE(at + 20);
      out.bits = buf.readUInt16LE(at + 22);
    } else if (id === "data") {
      out.dataAt = at + 8;
      out.dataSize = size;
      const data = buf.subarray(at + 8, at + 8 + size);
      out.samples = new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + (data.length & ~1)));
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

/**
 * Speaks `text` into `dir`: a 16 kHz mono 16-bit WAV with `padStart` / `padEnd` seconds of silence
 * around the speech, and a 48 kHz copy of it. Answers both paths and the 16 kHz samples.
 */
export async function makeSpeech(dir, text, { padStart = 1, padEnd = 2.5 } = {}) {
  const raw = path.join(dir, "espeak.wav");
  const wav16k = path.join(dir, "speech-16k.wav");
  const wav48k = path.join(dir, "speech-48k.wav");
  await run("espeak-ng", ["-w", raw, text]);
  await run("sox", [raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", wav16k, "pad", String(padStart), String(padEnd)]);
  await run("sox", [wav16k, "-r", "48000", wav48k]);
  const parsed = parseWav(await readFile(wav16k));
  if (parsed.rate !== 16000 || parsed.channels !== 1 || parsed.bits !== 16) throw new Error("sox made an unexpected format");
  return { wav16k, wav48k, samples: parsed.samples, seconds: parsed.samples.length / 16000 };
}

/**
 * The span of the speech in 16 kHz samples as the offline provider's detector sees it at a quiet
 * start: from the first to the last 50 ms chunk whose RMS reaches 0.01.
 */
export function speechSpan(samples, chunk = 800) {
  let first = -1;
  let last = -1;
  for (let c = 0; c * chunk < samples.length; c++) {
    let sum = 0;
    const part = samples.subarray(c * chunk, (c + 1) * chunk);
    for (const s of part) sum += (s / 32768) ** 2;
    if (Math.sqrt(sum / part.length) >= 0.01) {
      if (first < 0) first = c;
      last = c;
    }
  }
  return first < 0 ? 0 : (last - first + 1) * chunk;
}

/**
 * Builds the capture test page (ui/tests/browser/capture-page) with the worklet module at its
 * root, into `outDir` or a new temporary folder; answers the folder.
 */
export async function buildCapturePage(outDir) {
  outDir ??= await mkdtemp(path.join(tmpdir(), "kivo-capture-page-"));
  await build({
    configFile: false,
    define: buildDefines(),
    root: path.join(path.dirname(fileURLToPath(import.meta.url)), "capture-page"),
    base: "./",
    logLevel: "warn",
    plugins: [voiceWorklet()],
    build: { outDir, emptyOutDir: true, sourcemap: false },
  });
  return outDir;
}

/** Chromium's fake microphone playing `wav` once (then silence), with the permission granted. */
export const fakeMicrophone = (wav) => [
  "--use-fake-ui-for-media-stream",
  "--use-fake-device-for-media-stream",
  `--use-file-for-fake-audio-capture=${wav}%noloop`,
];

/** The stand-in `whisper-cli` that the tests build (it acts as its small "model" file tells it). */
export function standInRecognizer() {
  if (process.env.KIVO_WHISPER_STANDIN) return process.env.KIVO_WHISPER_STANDIN;
  return path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../build/whisper-standin/whisper-cli");
}

/**
 * A folder holding only the stand-in recognizer under its real name, to go first on the test
 * host's PATH (where the core looks for the recognizer after the program's own resources).
 */
export async function recognizerPathDir(dir) {
  const bin = path.join(dir, "recognizer-bin");
  await mkdir(bin, { recursive: true });
  await copyFile(standInRecognizer(), path.join(bin, "whisper-cli"));
  return bin;
}

/**
 * Gives the test host's core a stand-in model that makes every run print `text`, and records
 * each run's audio. Answers a function that reads the recorded WAV files, oldest first.
 */
export async function standInModel(appData, text) {
  const model = path.join(appData, "assets", "bin", "ggml-small.en.bin");
  await mkdir(`${model}.calls`, { recursive: true });
  await writeFile(model, `lmggprint\n${text}`);
  return async () => {
    const dir = `${model}.calls`;
    const wavs = (await readdir(dir)).filter((f) => f.endsWith(".wav")).sort((a, b) => Number.parseInt(a) - Number.parseInt(b));
    return Promise.all(wavs.map((f) => readFile(path.join(dir, f))));
  };
}
