// Bible trivia on the real console with the audience window open: a 10-question New Testament
// game is set up and played from the preview panel; the audience shows the same question, clock
// and feedback line and never makes a sound; a 500-question game's state stays small on the way.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "trivia") : path.join(buildDir, "test-artifacts", "trivia");
let host, outDir, con, main;
const P = ".kivo-preview-panel";

/** Records in an output page the game states it is sent and every attempt to make a sound. */
function watchOutput(p) {
  return p.evaluate(() => {
    const w = window;
    w.__trivia = { states: [], changes: [], sounds: [] };
    // The whole state the page holds after each message: a change on the game's own route is
    // placed on the state before it; the numbers it travels with are left out.
    let held = null;
    const hold = (game) => {
      held = game;
      const { gameRun: _r, gameSeq: _s, gameBase: _b, ...state } = game ?? {};
      w.__trivia.states.push(JSON.stringify(game ? state : game));
    };
    const take = (msg) => {
      const cmd = msg && msg.type === "CMD" ? msg.data : null;
      if (cmd?.action === "DISPLAY" && cmd.type === "SYNC" && cmd.payload && "liveGameData" in cmd.payload) hold(cmd.payload.liveGameData);
    };
    new BroadcastChannel("kivo_projection_sync").onmessage = (e) => take(e.data);
    void w.__kivoHost.listen("sync_projection_data", (payload) => take(payload));
    void w.__kivoHost.listen("sync_game_state", (g) => {
      if (!g || typeof g !== "object") return;
      w.__trivia.changes.push(JSON.stringify(g));
      hold(g.gameBase === undefined ? g : { ...held, ...g });
    });
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function (...a) {
      w.__trivia.sounds.push(`play ${this.currentSrc || this.src}`);
      return play.apply(this, a);
    };
    for (const name of ["AudioContext", "webkitAudioContext"]) {
      const Ctor = w[name];
      if (!Ctor) continue;
      w[name] = function (...a) {
        w.__trivia.sounds.push(name);
        return new Ctor(...a);
      };
    }
  });
}

before(async () => {
  await mkdir(shots, { recursive: true });
  outDir = await buildConsolePage("kivo-trivia-page-");
  host = await startHost({ assets: outDir, monitors: 2, autoOpen: true });
  await host.listen("ready");
  con = await openConsole(host);
  await host.waitForEvent("ready");
  await con.setViewportSize({ width: 1600, height: 900 });
  await con.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  main = await host.waitForPage("projection-main", 30000);
  await main.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
  await watchOutput(main);
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
/** Waits until the audience shows what the console shows under a selector. */
async function sameOnAudience(sel) {
  const want = await text(con, `${P} ${sel}`);
  await main.waitForFunction(([s, w]) => document.querySelector(s)?.textContent === w, [sel, want], { timeout: 20000 })
    .catch(async () => assert.fail(`${sel}: audience ${JSON.stringify(await main.$eval(sel, (e) => e.textContent).catch(() => null))}, console ${JSON.stringify(want)}`));
  return want;
}

test("a 10-question New Testament game: the audience shows the console's question, clock and feedback, and stays silent", async () => {
  await con.click('.kivo-header-tab[data-tab="games"]');
  await con.dblclick(".kivo-game-card[data-game='game:bible-trivia']");
  await main.waitForSelector(".kivo-trivia[data-screen='menu'] >> text=Choose Category", { timeout: 30000 });
  await con.waitForSelector(`${P} .kivo-trivia-cat[data-cat='nt'] >> text=500 questions`, { timeout: 30000 });
  await con.click(`${P} .kivo-trivia-cat[data-cat='nt']`);
  await con.click(`${P} .kivo-trivia-continue`);
  await con.click(`${P} .kivo-trivia-continue`);
  await con.click(`${P} .kivo-trivia-length:text-is("10 Qs")`);
  // The audience stays on the first step, showing the chosen category.
  await main.waitForSelector(".kivo-trivia-cat[data-cat='nt'][data-on]");
  await con.click(`${P} .kivo-trivia-start`);
  await main.waitForSelector(".kivo-trivia[data-screen='playing']", { timeout: 20000 });

  const question = await sameOnAudience(".kivo-trivia-question");
  assert.ok(question.length > 5, question);
  assert.equal(await sameOnAudience(".kivo-trivia-count"), "Question 1 of 10");
  // Paused, the clock holds still on both.
  await con.click(`${P} .kivo-trivia-pause`);
  await main.waitForSelector(".kivo-trivia-overlay >> text=PAUSED");
  assert.match(await sameOnAudience(".kivo-trivia-seconds"), /^\d+s$/);
  await con.click(`${P} .kivo-trivia-resume`);
  await main.waitForSelector(".kivo-trivia-overlay", { state: "detached" });

  await con.click(`${P} .kivo-trivia-option >> nth=0`);
  const feedback = await sameOnAudience(".kivo-trivia-feedback-msg");
  assert.match(feedback, /^(🌟 Amazing!|✅ Perfect!|🎉 Great Job!|🔥 On Fire!|❌ Not quite! The answer was: .+)$/u);
  assert.equal(await main.$(".kivo-trivia-next, .kivo-trivia-pause, .kivo-trivia-end"), null);
  await con.screenshot({ path: path.join(shots, "console-answered.png") });
  await main.screenshot({ path: path.join(shots, "audience-answered.png") });

  const states = await main.evaluate(() => window.__trivia.states.map((s) => JSON.parse(s)).filter((s) => s?.gameId === "game:bible-trivia" && s.screen === "playing"));
  assert.ok(states.length > 0);
  for (const s of states) assert.ok(s.gameQs.length === 10 && s.gameQs.every(Number.isInteger), JSON.stringify(s.gameQs));
  assert.deepEqual(await main.evaluate(() => window.__trivia.sounds), []);
});

test("a 500-question game's relayed state stays under 8 KiB", async () => {
  await con.click(`${P} .kivo-trivia-end`);
  await main.waitForSelector(".kivo-trivia[data-screen='gameover'] >> text=✨ WORD OF THE DAY");
  assert.match(await text(main, ".kivo-trivia-verse-text"), /^".+" — .+ \d+:\d+/u);
  await main.screenshot({ path: path.join(shots, "audience-results.png") });
  await con.click(`${P} .kivo-trivia-menu`);
  await con.click(`${P} .kivo-trivia-cat[data-cat='all']`);
  await con.click(`${P} .kivo-trivia-continue`);
  await con.click(`${P} .kivo-trivia-continue`);
  await con.click(`${P} .kivo-trivia-length:text-is("500 Qs")`);
  await con.screenshot({ path: path.join(shots, "console-setup.png") });
  await con.click(`${P} .kivo-trivia-start`);
  await main.waitForSelector(".kivo-trivia >> text=Question 1 of 500", { timeout: 20000 });
  // A few clock ticks go out too.
  await main.waitForFunction(() => window.__trivia.states.filter((s) => s.includes('"gameQs":[') && JSON.parse(s).gameQs.length === 500).length >= 3, null, { timeout: 20000 });
  const sizes = await main.evaluate(() => window.__trivia.states.filter((s) => JSON.parse(s)?.gameQs?.length === 500).map((s) => new TextEncoder().encode(s).length));
  for (const n of sizes) assert.ok(n < 8 * 1024, `${n} bytes`);
  // A clock's tick goes as that change alone.
  const ticks = await main.evaluate(() => window.__trivia.changes.map((s) => JSON.parse(s)).filter((c) => c.gameBase !== undefined && "timeLeft" in c));
  assert.ok(ticks.length > 0);
  for (const c of ticks) assert.deepEqual(Object.keys(c).sort(), ["gameBase", "gameId", "gameRun", "gameSeq", "timeLeft"], JSON.stringify(c));
  assert.deepEqual(await main.evaluate(() => window.__trivia.sounds), []);
});
