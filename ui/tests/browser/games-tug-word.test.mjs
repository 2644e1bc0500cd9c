// Tug of war and guess the word on the real console with the audience window open: a tug match set
// up and answered by key from the preview panel, mirrored on the audience with its score and rope,
// ended on both screens with one result; a guess-the-word round resumed in the live panel, where
// typing in the library's search field guesses nothing and the letter keys end the round with the
// same card and word on the audience; a game left (a tug match for another card, a guess round for a
// song put live) sounds no more.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "games") : path.join(buildDir, "test-artifacts", "games");
let host, outDir, con, main;

before(async () => {
  await mkdir(shots, { recursive: true });
  outDir = await buildConsolePage("kivo-tug-word-page-");
  host = await startHost({ assets: outDir, monitors: 2, autoOpen: true });
  const songs = path.join(host.documents, "Kivo", "Library", "Songs");
  await mkdir(songs, { recursive: true });
  await writeFile(path.join(songs, "Amazing_Grace.txt"), "TITLE: Amazing Grace\n\nAmazing grace! How sweet the sound\nThat saved a wretch like me!\n");
  await host.listen("ready");
  con = await openConsole(host);
  await host.waitForEvent("ready");
  await con.setViewportSize({ width: 1600, height: 900 });
  await con.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  main = await host.waitForPage("projection-main", 30000);
  await main.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

const libraryTab = (id) => con.click(`.kivo-header-tab[data-tab="${id}"]`);
/** The game's keys go to the page, not to a field. */
const blur = () => con.evaluate(() => document.activeElement?.blur?.());

test("tug of war: an addition answered by key moves the audience's score and rope; End gives both screens one result", async () => {
  await libraryTab("games");
  await con.dblclick(".kivo-game-card[data-game='game:tug-of-war']");
  await main.waitForSelector(".kivo-tug >> text=STAND BY • OPERATOR LAUNCHING BATTLE...", { timeout: 30000 });

  const pv = ".kivo-preview-panel";
  await con.click(`${pv} .kivo-tug-topic[data-topic='addition']`);
  await con.click(`${pv} button:text-is("CONTINUE ▶")`);
  await con.click(`${pv} button:text-is("CONTINUE ▶")`);
  await con.click(`${pv} .kivo-tug-start`);
  await con.waitForSelector(`${pv} .kivo-tug[data-status='playing']`, { timeout: 20000 });
  await main.waitForSelector(".kivo-tug[data-status='playing']", { timeout: 20000 });

  const question = await con.textContent(`${pv} .kivo-tug-question`);
  const m = /^(\d+) \+ (\d+)$/.exec(question);
  assert.ok(m, question);
  const sum = Number(m[1]) + Number(m[2]);
  const values = await con.$$eval(`${pv} .kivo-tug-card-left .kivo-tug-option-value`, (els) => els.map((e) => Number(e.textContent)));
  const index = values.indexOf(sum);
  assert.ok(index >= 0, `${question} among ${values}`);
  await blur();
  await con.keyboard.press(["a", "s", "d"][index]);

  await main.waitForFunction(() => document.querySelector(".kivo-tug-score-left")?.textContent === "1", null, { timeout: 20000 });
  await main.waitForFunction(() => Number(document.querySelector(".kivo-tug-rope")?.getAttribute("data-offset")) < -1, null, { timeout: 20000 });
  // The audience glides between the states it is sent, so the drawn rope follows the offset a
  // frame or two later.
  const ropeLeftOfCentre = () => {
    const r = document.querySelector(".kivo-tug-rope").getBoundingClientRect();
    return r.left + r.width / 2 < document.querySelector(".kivo-tug-centre").getBoundingClientRect().left;
  };
  await main.waitForFunction(ropeLeftOfCentre, null, { timeout: 5000, polling: 50 }).catch(async () => {
    const rope = await main.$eval(".kivo-tug-rope", (el) => ({ left: el.getBoundingClientRect().left + el.getBoundingClientRect().width / 2, centre: document.querySelector(".kivo-tug-centre").getBoundingClientRect().left }));
    assert.fail(`rope at ${rope.left}, centre line at ${rope.centre}`);
  });
  await con.screenshot({ path: path.join(shots, "tug-console.png") });
  await main.screenshot({ path: path.join(shots, "tug-audience.png") });

  await con.click(`${pv} .kivo-tug-end`);
  await con.waitForSelector(`${pv} .kivo-tug-result-title`);
  const title = await con.textContent(`${pv} .kivo-tug-result-title`);
  await main.waitForFunction((t) => document.querySelector(".kivo-tug-result-title")?.textContent === t, title, { timeout: 20000 });
  assert.equal(title, "🏆 ALPHA CLAIMS THE CHAMPIONSHIP!");
  await main.screenshot({ path: path.join(shots, "tug-audience-result.png") });
});

test("guess the word: resumed in the live panel, the search field takes its letters, A to Z ends the round on both screens", async () => {
  await libraryTab("games");
  await con.dblclick(".kivo-game-card[data-game='game:guess-the-word']");
  await main.waitForSelector(".kivo-guess >> text=How old are you? 🎂", { timeout: 30000 });
  await con.click(`.kivo-preview-panel .kivo-guess-play`);
  await main.waitForSelector(".kivo-guess[data-screen='playing']", { timeout: 20000 });

  // Another library tab: the same round goes on in the live panel.
  await libraryTab("songs");
  const lv = ".kivo-live-panel";
  await con.waitForSelector(`${lv} .kivo-guess[data-screen='playing']`);
  await con.click(".kivo-lib-search input");
  await con.keyboard.type("amazing grace");
  await con.waitForTimeout(300);
  assert.equal(await con.$(`${lv} .kivo-guess-key[data-mark]`), null);
  assert.equal(await main.$(".kivo-guess-key[data-mark]"), null);
  await main.screenshot({ path: path.join(shots, "guess-audience-playing.png") });
  await con.fill(".kivo-lib-search input", "");
  await blur();

  for (const k of "abcdefghijklmnopqrstuvwxyz") {
    if (await con.$(`${lv} .kivo-guess[data-screen='playing']`)) await con.keyboard.press(k);
  }
  await con.waitForSelector(`${lv} .kivo-guess-result-word`, { timeout: 20000 });
  const card = async (p, sel) => ({ title: await p.textContent(`${sel} .kivo-guess-result-title`), word: await p.textContent(`${sel} .kivo-guess-result-word`) });
  const mine = await card(con, lv);
  assert.match(mine.word, /^[A-Z-]+$/);
  await main.waitForFunction((w) => document.querySelector(".kivo-guess-result-word")?.textContent === w, mine.word, { timeout: 20000 });
  assert.deepEqual(await card(main, ".kivo-guess"), mine);
  await con.screenshot({ path: path.join(shots, "guess-console.png") });
  await main.screenshot({ path: path.join(shots, "guess-audience.png") });
});

/** From here on, every media element the console plays, and each play() with its time. */
const watchPlays = () =>
  con.evaluate(() => {
    if (window.__plays) return;
    window.__plays = [];
    window.__played = new Set();
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      window.__plays.push({ src: this.src.split("/").pop(), at: performance.now() });
      window.__played.add(this);
      return play.call(this);
    };
  });
/** The files of the elements playing now. */
const sounding = () => con.evaluate(() => [...window.__played].filter((e) => !e.paused).map((e) => e.src.split("/").pop()));
const playingFile = (name) =>
  con.waitForFunction((n) => [...window.__played].some((e) => !e.paused && e.src.endsWith(n)), name, { timeout: 30000 });
/** One second after leaving nothing plays, and in the two seconds after that nothing starts. */
async function silentAfterLeaving() {
  await con.waitForTimeout(1000);
  assert.deepEqual(await sounding(), []);
  const from = await con.evaluate(() => performance.now());
  await con.waitForTimeout(2000);
  assert.deepEqual(await con.evaluate((t) => window.__plays.filter((p) => p.at >= t), from), []);
  assert.deepEqual(await sounding(), []);
}

async function putSongLive() {
  await libraryTab("songs");
  await con.locator(".kivo-lib-row", { hasText: "Amazing Grace" }).click();
  await con.locator("#subpanel-song-item-0").dblclick();
  await con.waitForSelector("#subpanel-song-item-0[data-live]");
}

test("a game left sounds no more: a tug match for another card, a guess round for a song put live", async () => {
  await watchPlays();
  // The round before is left first: the guess game starts afresh below.
  await putSongLive();
  await libraryTab("games");
  const pv = ".kivo-preview-panel";
  await con.click(".kivo-game-card[data-game='game:tug-of-war']");
  await con.click(`${pv} .kivo-tug-topic[data-topic='addition']`);
  await con.click(`${pv} button:text-is("CONTINUE ▶")`);
  await con.click(`${pv} button:text-is("CONTINUE ▶")`);
  await con.click(`${pv} .kivo-tug-start`);
  await con.waitForSelector(`${pv} .kivo-tug[data-status='playing']`, { timeout: 20000 });
  await playingFile("bgm-synth.mp3");
  await con.click(".kivo-game-card[data-game='game:animal-sounds']");
  await silentAfterLeaving();

  await con.waitForTimeout(400);
  await con.dblclick(".kivo-game-card[data-game='game:guess-the-word']");
  await con.click(`${pv} .kivo-guess-play`);
  await con.waitForSelector(`${pv} .kivo-guess[data-screen='playing']`, { timeout: 20000 });
  await playingFile("bgm-synth.mp3");
  await putSongLive();
  await silentAfterLeaving();
});
