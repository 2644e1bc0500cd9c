// The games' synthetic sounds as the page build leaves them in ui/dist (and so in the embedded
// asset table): each decodes as mono MP3, is audible and within its size and length limits, and
// rendering every recipe again gives the same bytes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";

const ui = process.env.KIVO_UI_DIR;
assert.ok(ui, "KIVO_UI_DIR names the web UI folder");
const dist = join(ui, "dist");
const { loadSoundRecipes, renderAllSounds } = await import(join(ui, "scripts", "game-sounds.mjs"));

function builtSounds(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) out.push(...builtSounds(p));
    else if (name.endsWith("-synth.mp3")) out.push(relative(dist, p));
  }
  return out.sort();
}

// Limits by file: the animal imitations are short calls, the music loops are longer.
function limits(path) {
  if (path.startsWith("assets/games/play_sound/")) return { maxBytes: 48 * 1024, minSeconds: 0.3, maxSeconds: 3, minMeanDb: -35 };
  if (path.endsWith("/bgm-synth.mp3")) return { maxBytes: 128 * 1024, minSeconds: 4, maxSeconds: 30, minMeanDb: -40 };
  return { maxBytes: 48 * 1024, minSeconds: 0.02, maxSeconds: 3, minMeanDb: -40 };
}

function volume(file) {
  const r = execFileSync("sh", ["-c", 'ffmpeg -hide_banner -nostdin -i "$1" -af volumedetect -f null - 2>&1', "sh", file], { encoding: "utf8" });
  const mean = Number(/mean_volume: (-?[\d.]+) dB/.exec(r)?.[1]);
  const max = Number(/max_volume: (-?[\d.]+) dB/.exec(r)?.[1]);
  return { mean, max };
}

const recipes = loadSoundRecipes();

test("the build holds exactly the sounds the recipes make, the 22 animals and ten game effects among them", () => {
  assert.ok(existsSync(dist), "ui/dist is built");
  assert.deepEqual(builtSounds(dist), recipes.map((r) => r.path));
  assert.equal(recipes.filter((r) => r.folder === "assets/games/play_sound/sounds").length, 22);
  for (const game of ["math_adventure", "guess_the_word"]) {
    assert.deepEqual(recipes.filter((r) => r.folder === `assets/games/${game}/sounds`).map((r) => r.name).sort(), ["bgm", "click", "fail", "success", "win"]);
  }
});

test("every built sound decodes as mono MP3, is audible and keeps to its limits", () => {
  for (const path of builtSounds(dist)) {
    const file = join(dist, path);
    const lim = limits(path);
    const info = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name,channels:format=duration", "-of", "json", file], { encoding: "utf8" }));
    assert.equal(info.streams.length, 1, path);
    assert.equal(info.streams[0].codec_name, "mp3", path);
    assert.equal(info.streams[0].channels, 1, path);
    const seconds = Number(info.format.duration);
    assert.ok(seconds >= lim.minSeconds && seconds <= lim.maxSeconds, `${path}: ${seconds} s`);
    assert.ok(statSync(file).size <= lim.maxBytes, `${path}: ${statSync(file).size} bytes`);
    const { mean, max } = volume(file);
    assert.ok(mean > lim.minMeanDb, `${path}: mean volume ${mean} dB`);
    assert.ok(max > -12, `${path}: peak ${max} dB`);
  }
});

test("rendering every recipe twice gives the bytes of the build", async () => {
  const first = await renderAllSounds({ items: recipes });
  const second = await renderAllSounds({ items: recipes });
  for (let i = 0; i < recipes.length; i++) {
    assert.ok(first[i].bytes.equals(second[i].bytes), `${recipes[i].path} differs between two renders`);
    assert.ok(first[i].bytes.equals(readFileSync(join(dist, recipes[i].path))), `${recipes[i].path} differs from the build`);
  }
});
