// The animal-sounds quiz on the real console with the audience window open: the audience shows the
// console's four choices, sound word and answer toast and never makes a sound; the gallery plays an
// animal on the console; a console page without speech synthesis still moves on to the next question.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "games-animals") : path.join(buildDir, "test-artifacts", "games-animals");
let host, outDir, con, audience;

/** In every page from its first script: each file played, utterance spoken and audio context made. */
function soundSpies() {
  const w = window;
  w.__sounds = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (...a) {
    w.__sounds.push(`play ${this.currentSrc || this.src}`);
    return play.apply(this, a);
  };
  for (const name of ["AudioContext", "webkitAudioContext"]) {
    const Ctor = w[name];
    if (!Ctor) continue;
    w[name] = function (...a) {
      w.__sounds.push(name);
      return new Ctor(...a);
    };
  }
  if (w.speechSynthesis) {
    const speak = w.speechSynthesis.speak.bind(w.speechSynthesis);
    w.speechSynthesis.speak = (u) => {
      w.__sounds.push(`speak ${u?.text} ${u?.rate} ${u?.pitch}`);
      return speak(u);
    };
  }
}

before(async () => {
  await mkdir(shots, { recursive: true });
  outDir = await buildConsolePage("kivo-animals-page-");
  host = await startHost({ assets: outDir, monitors: 2, autoOpen: true });
  await host.listen("ready");
  await (await host.context()).addInitScript(soundSpies);
  con = await openConsole(host);
  await host.waitForEvent("ready");
  await con.setViewportSize({ width: 1600, height: 900 });
  await con.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  audience = await host.waitForPage("projection-main", 30000);
  await audience.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

const P = ".kivo-preview-panel";
const sounds = (p) => p.evaluate(() => window.__sounds.slice());
/** What a page's question shows, within `scope`. */
const question = (p, scope) =>
  p.evaluate((scope) => {
    const root = document.querySelector(scope);
    return {
      progress: root?.querySelector(".kivo-animals-progress-text")?.textContent ?? "",
      word: root?.querySelector(".kivo-animals-word")?.textContent ?? "",
      choices: [...(root?.querySelectorAll(".kivo-animals-choice-name") ?? [])].map((e) => e.textContent),
    };
  }, scope);

async function openGame(page) {
  await page.click('.kivo-header-tab[data-tab="games"]');
  await page.waitForSelector(".kivo-game-card[data-game='game:animal-sounds']");
}

test("the quiz live: the audience shows the console's choices, sound word and toast, and never sounds", async () => {
  await openGame(con);
  await con.dblclick(".kivo-game-card[data-game='game:animal-sounds']");
  await audience.waitForSelector(".kivo-animals[data-screen='menu'] >> text=How old are you? 🎂", { timeout: 30000 });
  assert.equal(await audience.$(".kivo-animals-play"), null, "the audience has no start button");
  await audience.waitForTimeout(500);
  await audience.screenshot({ path: path.join(shots, "audience-menu.png") });

  await con.click(`${P} .kivo-animals-band:has-text("5–6")`);
  await con.click(`${P} .kivo-animals-play`);
  await con.waitForSelector(`${P} .kivo-animals[data-screen='playing'] .kivo-animals-word`);
  const asked = await question(con, P);
  assert.equal(asked.progress, "Question 1 of 10");
  assert.equal(asked.choices.length, 4);
  for (let i = 0; JSON.stringify(await question(audience, ".kivo-animals")) !== JSON.stringify(asked); i++) {
    if (i > 200) assert.deepEqual(await question(audience, ".kivo-animals"), asked);
    await audience.waitForTimeout(100);
  }
  // The console played the question's animal: its file, or its tones where the file does not play.
  await con.waitForFunction(() => window.__sounds.some((s) => s.startsWith("play ") || s === "AudioContext"));

  await con.click(`${P} .kivo-animals-choice >> nth=0`);
  const toast = await con.textContent(`${P} .kivo-animals-toast`);
  assert.match(toast, /Yes! It's a .+!|Oops! That was actually a .+!/);
  await audience.waitForFunction((want) => document.querySelector(".kivo-animals-toast")?.textContent === want, toast, { timeout: 20000 });
  await con.screenshot({ path: path.join(shots, "console-answered.png") });
  await audience.screenshot({ path: path.join(shots, "audience-answered.png") });
  // Headless Chromium has no voice: the utterance fails, and the quiz moves on all the same.
  await con.waitForSelector(`${P} >> text=Question 2 of 10`, { timeout: 20000 });
  await audience.waitForSelector("text=Question 2 of 10", { timeout: 20000 });
  assert.deepEqual(await sounds(audience), [], "the audience made a sound");
});

test("the gallery shows 50 cards and a tap on the console plays that animal; the audience stays silent", async () => {
  await con.click(`${P} .kivo-animals-home`);
  await con.click(`${P} .kivo-animals-browse`);
  await con.waitForSelector(`${P} .kivo-animals[data-screen='library']`);
  assert.equal((await con.$$(`${P} .kivo-animals-gallery-card`)).length, 50);
  await con.screenshot({ path: path.join(shots, "console-gallery.png") });
  await audience.waitForSelector(".kivo-animals[data-screen='library']", { timeout: 20000 });
  const before = (await sounds(con)).length;
  await con.click(`${P} .kivo-animals-gallery-card:has-text("Cat")`);
  await con.waitForFunction((n) => window.__sounds.slice(n).some((s) => /^play .*\/assets\/games\/play_sound\/sounds\/cat-synth\.mp3$/.test(s)), before);
  // Giraffe has no file: its tones play on the page's one audio context.
  await con.click(`${P} .kivo-animals-gallery-card:has-text("Giraffe")`);
  await con.waitForFunction(() => window.__sounds.filter((s) => s === "AudioContext").length === 1);
  await audience.dispatchEvent('.kivo-animals-gallery-card:has-text("Dog")', "click");
  assert.deepEqual(await sounds(audience), [], "the audience made a sound");
  await con.click(`${P} .kivo-animals-back`);
  await audience.waitForSelector(".kivo-animals[data-screen='menu']", { timeout: 20000 });
});

test("a console page without speech synthesis still moves on to the next question", async () => {
  await con.addInitScript(() => {
    Object.defineProperty(window, "speechSynthesis", { value: undefined, configurable: true });
    Object.defineProperty(window, "SpeechSynthesisUtterance", { value: undefined, configurable: true });
  });
  const errors = host.console.length;
  await con.reload();
  await openConsole(host, con);
  assert.equal(await con.evaluate(() => window.speechSynthesis), undefined);
  await openGame(con);
  await con.click(".kivo-game-card[data-game='game:animal-sounds']");
  await con.click(`${P} .kivo-animals-play`);
  await con.waitForSelector(`${P} >> text=Question 1 of 8`);
  await con.click(`${P} .kivo-animals-choice >> nth=1`);
  await con.waitForSelector(`${P} .kivo-animals-toast`);
  await con.waitForSelector(`${P} >> text=Question 2 of 8`, { timeout: 20000 });
  const pageErrors = host.console.slice(errors).filter((m) => m.label === "main" && m.type === "pageerror");
  assert.deepEqual(pageErrors, []);
});
