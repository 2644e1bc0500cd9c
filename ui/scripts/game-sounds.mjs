// The games' sound effects are synthetic: each is a recipe in a JSON file under
// src/games/sounds/, rendered with ffmpeg when the pages are built. ffmpeg's own
// generators and filters make the samples (seeded noise, so every render is the same),
// this module scales them to the recipe's peak and ffmpeg encodes mono MP3 without
// tags, so two builds give the same bytes.
//
// A recipe file: {"folder": "assets/games/<game>/sounds", "bitrate": kbit/s,
//                 "sounds": {"<name>": recipe}}  →  <folder>/<name>-synth.mp3
// A recipe:      {"duration": s, "peak": dBFS (default -1), "layers": [layer...],
//                 "post": [{"lowpass": Hz} | {"highpass": Hz} | {"echo": [ms, decay]}]}
// Every layer:   start (s, 0), dur (s), level (0..1, 1), attack (s, 0.01),
//                release (s, 0.05), decay (1/s: exponential fall, 0),
//                tremolo {rate Hz, depth 0..1}, at [s...] (the layer again at each of these starts)
// A tone layer:  tone "sine"|"square"|"sawtooth"|"triangle", freq (Hz), freq2 (glide
//                target), curve "lin"|"exp", vibrato {rate Hz, depth Hz},
//                harmonics [amplitude of partial 1, 2, ...] (sine only)
// A noise layer: noise "white"|"pink"|"brown", seed, band [Hz, Q] | lowpass Hz | highpass Hz
// A notes layer: notes "C4 E4 - G4:2 ...", step (s per slot; ":n" holds n slots, "-"
//                rests), repeat (1), dur (the share of its slots a note sounds, 1), then
//                any other tone-layer field; it becomes one tone per note.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const SAMPLE_RATE = 22050;
export const RECIPE_DIR = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "games", "sounds");
// Raised whenever the rendering below changes what a recipe sounds like (drops cached renders).
const RENDER_VERSION = 1;

const WAVES = new Set(["sine", "square", "sawtooth", "triangle"]);
const NOISES = new Set(["white", "pink", "brown"]);
const LAYER_KEYS = new Set([
  "start", "dur", "level", "attack", "release", "decay", "tremolo",
  "tone", "freq", "freq2", "curve", "vibrato", "harmonics",
  "noise", "seed", "band", "lowpass", "highpass",
  "notes", "step", "repeat", "at",
]);

class RecipeError extends Error {}

function fail(where, msg) {
  throw new RecipeError(`game sound ${where}: ${msg}`);
}

function num(where, v, lo, hi) {
  if (typeof v !== "number" || !Number.isFinite(v) || v < lo || v > hi) fail(where, `expected a number in ${lo}..${hi}, got ${JSON.stringify(v)}`);
  return v;
}

// Numbers written into ffmpeg expressions: fixed text for a given value, no exponent form.
function n(v) {
  const s = Number(v.toFixed(6)).toString();
  return s.includes("e") ? v.toFixed(9) : s;
}

const NOTE_RE = /^([A-G])(#|b)?(\d)$/;
const SEMITONE = { C: -9, D: -7, E: -5, F: -4, G: -2, A: 0, B: 2 };

/** Frequency of a note name such as "A4" (440 Hz), "C#5" or "Bb3". */
export function noteFrequency(name) {
  const m = NOTE_RE.exec(name);
  if (!m) return NaN;
  const semis = SEMITONE[m[1]] + (m[2] === "#" ? 1 : m[2] === "b" ? -1 : 0) + (Number(m[3]) - 4) * 12;
  return 440 * 2 ** (semis / 12);
}

function expandNotes(where, layer) {
  const step = num(`${where}.step`, layer.step, 0.01, 10);
  const repeat = layer.repeat === undefined ? 1 : num(`${where}.repeat`, layer.repeat, 1, 64);
  if (typeof layer.notes !== "string") fail(where, "notes must be a text");
  const slots = layer.notes.trim().split(/\s+/);
  const { notes, step: _s, repeat: _r, start = 0, ...tone } = layer;
  const out = [];
  let at = 0;
  for (let r = 0; r < repeat; r++) {
    for (const slot of slots) {
      const [name, holdText] = slot.split(":");
      const hold = holdText === undefined ? 1 : Number(holdText);
      if (!Number.isFinite(hold) || hold <= 0) fail(where, `bad hold in "${slot}"`);
      if (name !== "-") {
        const freq = noteFrequency(name);
        if (!Number.isFinite(freq)) fail(where, `unknown note "${name}"`);
        out.push({ tone: "sine", ...tone, freq, start: start + at * step, dur: hold * step * (tone.dur ?? 1) });
      }
      at += hold;
    }
  }
  return out;
}

function checkLayer(where, l) {
  for (const k of Object.keys(l)) if (!LAYER_KEYS.has(k)) fail(where, `unknown key "${k}"`);
  num(`${where}.start`, l.start ?? 0, 0, 600);
  num(`${where}.dur`, l.dur, 0.001, 600);
  num(`${where}.level`, l.level ?? 1, 0, 4);
  num(`${where}.attack`, l.attack ?? 0.01, 0, 60);
  num(`${where}.release`, l.release ?? 0.05, 0, 60);
  num(`${where}.decay`, l.decay ?? 0, 0, 1000);
  if (l.tremolo !== undefined) {
    num(`${where}.tremolo.rate`, l.tremolo.rate, 0.01, 2000);
    num(`${where}.tremolo.depth`, l.tremolo.depth, 0, 1);
  }
  if ((l.tone === undefined) === (l.noise === undefined)) fail(where, "a layer is either a tone or a noise");
  if (l.tone !== undefined) {
    if (!WAVES.has(l.tone)) fail(where, `unknown wave "${l.tone}"`);
    num(`${where}.freq`, l.freq, 1, 11000);
    if (l.freq2 !== undefined) num(`${where}.freq2`, l.freq2, 1, 11000);
    if (l.curve !== undefined && l.curve !== "lin" && l.curve !== "exp") fail(where, `unknown curve "${l.curve}"`);
    if (l.vibrato !== undefined) {
      num(`${where}.vibrato.rate`, l.vibrato.rate, 0.01, 200);
      num(`${where}.vibrato.depth`, l.vibrato.depth, 0, 5000);
    }
    if (l.harmonics !== undefined) {
      if (l.tone !== "sine" || !Array.isArray(l.harmonics) || l.harmonics.length < 1 || l.harmonics.length > 16) fail(where, "harmonics: 1 to 16 amplitudes on a sine tone");
      l.harmonics.forEach((a, i) => num(`${where}.harmonics[${i}]`, a, 0, 4));
    }
  } else {
    if (!NOISES.has(l.noise)) fail(where, `unknown noise "${l.noise}"`);
    num(`${where}.seed`, l.seed, 0, 2 ** 31 - 1);
    const shapes = ["band", "lowpass", "highpass"].filter((k) => l[k] !== undefined);
    if (shapes.length > 1) fail(where, "a noise takes one of band, lowpass, highpass");
    if (l.band !== undefined) {
      if (!Array.isArray(l.band) || l.band.length !== 2) fail(where, "band is [Hz, Q]");
      num(`${where}.band[0]`, l.band[0], 10, 11000);
      num(`${where}.band[1]`, l.band[1], 0.05, 100);
    }
    if (l.lowpass !== undefined) num(`${where}.lowpass`, l.lowpass, 10, 11000);
    if (l.highpass !== undefined) num(`${where}.highpass`, l.highpass, 10, 11000);
  }
}

/** The recipe with its notes expanded and every field checked; throws a RecipeError naming the sound. */
export function normalizeRecipe(where, recipe) {
  if (!recipe || typeof recipe !== "object") fail(where, "a recipe is an object");
  for (const k of Object.keys(recipe)) if (!["duration", "peak", "layers", "post"].includes(k)) fail(where, `unknown key "${k}"`);
  const duration = num(`${where}.duration`, recipe.duration, 0.02, 120);
  const peak = num(`${where}.peak`, recipe.peak ?? -1, -40, 0);
  if (!Array.isArray(recipe.layers) || recipe.layers.length === 0) fail(where, "layers: at least one");
  const layers = [];
  recipe.layers.forEach((l, i) => {
    const lw = `${where}.layers[${i}]`;
    let copies = [l];
    if (l.at !== undefined) {
      if (!Array.isArray(l.at) || l.at.length === 0) fail(lw, "at is a list of starts");
      const { at, ...one } = l;
      copies = at.map((s, k) => ({ ...one, start: num(`${lw}.at[${k}]`, s, 0, 600) }));
    }
    for (const x of copies.flatMap((c) => (c.notes !== undefined ? expandNotes(lw, c) : [c]))) {
      checkLayer(lw, x);
      if ((x.start ?? 0) >= duration) fail(lw, `starts at ${x.start} s, past the sound's ${duration} s`);
      layers.push(x);
    }
  });
  const post = (recipe.post ?? []).map((p, i) => {
    const pw = `${where}.post[${i}]`;
    const keys = Object.keys(p);
    if (keys.length !== 1) fail(pw, "one filter per entry");
    const [k] = keys;
    if (k === "lowpass" || k === "highpass") return { [k]: num(`${pw}.${k}`, p[k], 10, 11000) };
    if (k === "echo") {
      if (!Array.isArray(p.echo) || p.echo.length !== 2) fail(pw, "echo is [ms, decay]");
      return { echo: [num(`${pw}.echo[0]`, p.echo[0], 1, 5000), num(`${pw}.echo[1]`, p.echo[1], 0, 1)] };
    }
    fail(pw, `unknown filter "${k}"`);
  });
  return { duration, peak, layers, post };
}

// The gain of a layer at local time t (0..dur) as an ffmpeg expression.
function envelope(l) {
  const dur = l.dur;
  const attack = l.attack ?? 0.01;
  const release = Math.min(l.release ?? 0.05, dur);
  const parts = [n(l.level ?? 1)];
  if (attack > 0) parts.push(`min(1,t/${n(attack)})`);
  if (release > 0) parts.push(`max(0,min(1,(${n(dur)}-t)/${n(release)}))`);
  if (l.decay) parts.push(`exp(-${n(l.decay)}*t)`);
  if (l.tremolo) parts.push(`(1-${n(l.tremolo.depth)}*(0.5-0.5*cos(2*PI*${n(l.tremolo.rate)}*t)))`);
  return parts.join("*");
}

// The phase (in cycles) of a tone at local time t.
function phase(l) {
  const f0 = l.freq;
  const f1 = l.freq2 ?? f0;
  let p;
  if (f1 === f0) p = `${n(f0)}*t`;
  else if ((l.curve ?? "lin") === "exp") {
    const k = Math.log(f1 / f0);
    p = `${n((f0 * l.dur) / k)}*(exp(${n(k / l.dur)}*t)-1)`;
  } else p = `(${n(f0)}*t+${n((f1 - f0) / (2 * l.dur))}*t*t)`;
  if (l.vibrato && l.vibrato.depth > 0) {
    const { rate, depth } = l.vibrato;
    p = `(${p}+${n(depth / (2 * Math.PI * rate))}*(1-cos(2*PI*${n(rate)}*t)))`;
  }
  return p;
}

function wave(l) {
  const p = phase(l);
  switch (l.tone) {
    case "square": return `sgn(sin(2*PI*${p}))`;
    case "sawtooth": return `(2*(${p}-floor(${p}))-1)`;
    case "triangle": return `(1-4*abs(${p}-floor(${p}+0.5)))`;
    default: {
      const h = l.harmonics ?? [1];
      const sum = h.reduce((a, b) => a + b, 0) || 1;
      return `(${h.map((a, i) => `${n(a / sum)}*sin(2*PI*${i + 1}*${p})`).join("+")})`;
    }
  }
}

function delay(l) {
  const samples = Math.round((l.start ?? 0) * SAMPLE_RATE);
  return samples > 0 ? `,adelay=delays=${samples}S:all=1` : "";
}

/** The ffmpeg filter graph that renders a normalized recipe to one mono stream labelled [out]. */
export function filterGraph(r) {
  const chains = [];
  const mixed = [];
  const src = (expr, d) => `aevalsrc=exprs='${expr}':s=${SAMPLE_RATE}:d=${n(d)}`;
  r.layers.forEach((l, i) => {
    const label = `l${i}`;
    if (l.tone !== undefined) {
      chains.push(`${src(`${envelope(l)}*${wave(l)}`, l.dur)}${delay(l)}[${label}]`);
    } else {
      let shape = "";
      if (l.band) shape = `,bandpass=f=${n(l.band[0])}:width_type=q:w=${n(l.band[1])}`;
      else if (l.lowpass) shape = `,lowpass=f=${n(l.lowpass)}`;
      else if (l.highpass) shape = `,highpass=f=${n(l.highpass)}`;
      chains.push(`anoisesrc=d=${n(l.dur)}:c=${l.noise}:r=${SAMPLE_RATE}:seed=${l.seed}:a=1${shape}[n${i}]`);
      chains.push(`${src(envelope(l), l.dur)}[e${i}]`);
      chains.push(`[n${i}][e${i}]amultiply${delay(l)}[${label}]`);
    }
    mixed.push(`[${label}]`);
  });
  const post = r.post.map((p) => {
    if (p.lowpass) return `,lowpass=f=${n(p.lowpass)}`;
    if (p.highpass) return `,highpass=f=${n(p.highpass)}`;
    return `,aecho=1:1:${n(p.echo[0])}:${n(p.echo[1])}`;
  }).join("");
  const mix = mixed.length === 1 ? `${mixed[0]}anull` : `${mixed.join("")}amix=inputs=${mixed.length}:duration=longest:normalize=0`;
  chains.push(`${mix}${post},apad=whole_len=${Math.round(r.duration * SAMPLE_RATE)},atrim=end_sample=${Math.round(r.duration * SAMPLE_RATE)},aformat=sample_fmts=flt:channel_layouts=mono[out]`);
  return chains.join(";");
}

/** Every recipe file under RECIPE_DIR as [{path, folder, name, bitrate, recipe}], sorted by path. */
export function loadSoundRecipes(dir = RECIPE_DIR) {
  const out = [];
  for (const file of readdirSync(dir).filter((f) => f.endsWith(".json")).sort()) {
    let set;
    try {
      set = JSON.parse(readFileSync(join(dir, file), "utf8"));
    } catch (e) {
      throw new RecipeError(`game sound recipes ${file}: ${e.message}`);
    }
    if (typeof set.folder !== "string" || !/^assets\/games\/[a-z_]+\/sounds$/.test(set.folder)) fail(file, "folder must be assets/games/<game>/sounds");
    const bitrate = num(`${file}.bitrate`, set.bitrate, 16, 128);
    for (const [name, recipe] of Object.entries(set.sounds ?? {})) {
      if (!/^[a-z][a-z0-9-]*$/.test(name)) fail(file, `sound name "${name}": lower-case letters, digits and "-"`);
      const path = `${set.folder}/${name}-synth.mp3`;
      out.push({ path, folder: set.folder, name, bitrate, recipe: normalizeRecipe(`${file}:${name}`, recipe) });
    }
  }
  out.sort((a, b) => (a.path < b.path ? -1 : 1));
  for (let i = 1; i < out.length; i++) if (out[i].path === out[i - 1].path) fail(out[i].path, "defined twice");
  return out;
}

/** The ffmpeg program, or an error that says how to get it. */
export function findFfmpeg() {
  const bin = process.env.KIVO_FFMPEG || "ffmpeg";
  try {
    return { bin, version: execFileSync(bin, ["-hide_banner", "-version"], { encoding: "utf8" }).split("\n")[0] };
  } catch {
    throw new Error(
      `ffmpeg was not found (tried "${bin}"). The games' sound effects are rendered with ffmpeg when the pages are built: ` +
        "install it (Debian package ffmpeg, see scripts/install-deps.sh) or point KIVO_FFMPEG at it.");
  }
}

function run(bin, args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(bin, args, { stdio: ["pipe", "pipe", "pipe"] });
    const out = [];
    const err = [];
    child.stdout.on("data", (b) => out.push(b));
    child.stderr.on("data", (b) => err.push(b));
    child.on("error", reject);
    child.on("close", (code) => {
      if (code === 0) resolve(Buffer.concat(out));
      else reject(new Error(`ffmpeg exited with ${code}: ${Buffer.concat(err).toString().trim().slice(-2000)}`));
    });
    child.stdin.on("error", () => {});
    child.stdin.end(input ?? null);
  });
}

/** Renders one loaded recipe to MP3 bytes. */
export async function renderSound(item, ffmpeg = findFfmpeg()) {
  const q = ["-hide_banner", "-loglevel", "error", "-nostdin"];
  const raw = await run(ffmpeg.bin, [...q, "-filter_complex", filterGraph(item.recipe), "-map", "[out]", "-f", "f32le", "-ac", "1", "-ar", String(SAMPLE_RATE), "pipe:1"]);
  const samples = new Float32Array(raw.buffer, raw.byteOffset, raw.byteLength / 4);
  let peak = 0;
  for (const s of samples) peak = Math.max(peak, Math.abs(s));
  if (!(peak > 1e-6)) throw new RecipeError(`game sound ${item.path}: the recipe renders silence`);
  const gain = 10 ** (item.recipe.peak / 20) / peak;
  const scaled = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; i++) scaled[i] = samples[i] * gain;
  const dir = mkdtempSync(join(tmpdir(), "kivo-sound-"));
  try {
    const file = join(dir, "out.mp3");
    await run(ffmpeg.bin, [...q, "-f", "f32le", "-ar", String(SAMPLE_RATE), "-ac", "1", "-i", "pipe:0",
      "-c:a", "libmp3lame", "-b:a", `${item.bitrate}k`, "-ac", "1", "-ar", String(SAMPLE_RATE),
      "-map_metadata", "-1", "-id3v2_version", "0", "-fflags", "+bitexact", "-flags:a", "+bitexact", "-y", file],
    Buffer.from(scaled.buffer));
    return readFileSync(file);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function cacheKey(item, ffmpeg) {
  return createHash("sha256").update(JSON.stringify([RENDER_VERSION, ffmpeg.version, item.bitrate, item.recipe])).digest("hex");
}

/**
 * Renders every recipe, `jobs` at a time; with a cache folder a render whose recipe, bitrate and ffmpeg
 * version are unchanged is read back from it. Returns [{path, bytes}] in path order.
 */
export async function renderAllSounds({ items = loadSoundRecipes(), cacheDir, jobs = 4 } = {}) {
  const ffmpeg = findFfmpeg();
  if (cacheDir) mkdirSync(cacheDir, { recursive: true });
  const results = new Array(items.length);
  let next = 0;
  async function worker() {
    while (next < items.length) {
      const i = next++;
      const item = items[i];
      const cached = cacheDir && join(cacheDir, `${cacheKey(item, ffmpeg)}.mp3`);
      let bytes;
      if (cached && existsSync(cached)) bytes = readFileSync(cached);
      else {
        bytes = await renderSound(item, ffmpeg);
        if (cached) {
          writeFileSync(`${cached}.tmp`, bytes);
          renameSync(`${cached}.tmp`, cached);
        }
      }
      results[i] = { path: item.path, bytes };
    }
  }
  await Promise.all(Array.from({ length: Math.max(1, Math.min(jobs, items.length)) }, worker));
  return results;
}
