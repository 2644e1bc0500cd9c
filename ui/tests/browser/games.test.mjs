// The audience games on the real console with its outputs open: the live poll is run from the
// preview panel and mirrored on the audience window without its counts; a library tab switch keeps
// its votes; the results reach the audience. Picks pressed at 60 a second reach the audience at no
// more than one game state per 33 ms, in order, ending on the console's final state, and no output
// makes a sound.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "games") : path.join(buildDir, "test-artifacts", "games");
const TYPES = ["main", "stage", "lowerthird"];
let host, outDir, con;
const out = (type) => host.pages.get(`projection-${type}`);

async function openOutput(type) {
  await con.evaluate((t) => window.__kivoHost.invoke("window_open_projection", { outputType: t }), type);
  const p = await host.waitForPage(`projection-${type}`, 30000);
  await p.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
  return p;
}

/**
 * Records, in an output page, the game states it holds: the console's full messages on both paths,
 * each once by its run and number as the receiver admits them, and on the audience the game's own
 * route, each change placed on the state before it (the numbers they travel with left out); and
 * every attempt to make a sound.
 */
function watchOutput(p, gameRoute) {
  return p.evaluate((gameRoute) => {
    const w = window;
    w.__games = { states: [], sounds: [] };
    let epoch = null;
    let last = 0;
    let lastText = null;
    let held = null;
    const hold = (game) => {
      held = game;
      const { gameRun: _r, gameSeq: _s, gameBase: _b, ...state } = game ?? {};
      const text = JSON.stringify(state);
      if (text === lastText) return;
      lastText = text;
      w.__games.states.push({ at: performance.now(), state });
    };
    const take = (msg) => {
      const cmd = msg && msg.type === "CMD" ? msg.data : null;
      if (!cmd || cmd.action !== "DISPLAY" || cmd.type !== "SYNC" || !cmd.payload || !("liveGameData" in cmd.payload)) return;
      if (cmd.epoch !== epoch) {
        epoch = cmd.epoch;
        last = 0;
      }
      if (typeof cmd.gsc === "number" && cmd.gsc > 0) {
        if (cmd.gsc <= last) return;
        last = cmd.gsc;
      }
      const game = cmd.payload.liveGameData;
      // An older state than the one the game's route brought already is not taken.
      if (game?.gameRun && game.gameRun === held?.gameRun && game.gameSeq <= held.gameSeq) return;
      hold(game);
    };
    const ch = new BroadcastChannel("kivo_projection_sync");
    ch.onmessage = (e) => take(e.data);
    void w.__kivoHost.listen("sync_projection_data", (payload) => take(payload));
    if (gameRoute)
      void w.__kivoHost.listen("sync_game_state", (g) => {
        if (g && typeof g === "object") hold(g.gameBase === undefined ? g : { ...held, ...g });
      });
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function (...a) {
      w.__games.sounds.push(`play ${this.currentSrc || this.src}`);
      return play.apply(this, a);
    };
    for (const name of ["AudioContext", "webkitAudioContext"]) {
      const Ctor = w[name];
      if (!Ctor) continue;
      w[name] = function (...a) {
        w.__games.sounds.push(name);
        return new Ctor(...a);
      };
    }
    if (w.speechSynthesis) {
      const speak = w.speechSynthesis.speak.bind(w.speechSynthesis);
      w.speechSynthesis.speak = (u) => {
        w.__games.sounds.push(`speak ${u?.text}`);
        return speak(u);
      };
    }
  }, gameRoute);
}

before(async () => {
  await mkdir(shots, { recursive: true });
  outDir = await buildConsolePage("kivo-games-page-");
  host = await startHost({ assets: outDir, monitors: 3, autoOpen: true });
  await host.listen("ready");
  con = await openConsole(host);
  await host.waitForEvent("ready");
  await con.setViewportSize({ width: 1600, height: 900 });
  // Only the audience draws a game: it alone hears the game's own route.
  for (const t of TYPES) await watchOutput(await openOutput(t), t === "main");
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

const libraryTab = (id) => con.click(`.kivo-header-tab[data-tab="${id}"]`);
const counts = () => con.$$eval(".kivo-preview-panel .kivo-poll-option-count", (els) => els.map((e) => e.textContent));

async function launchPoll(question, options) {
  await con.fill(".kivo-preview-panel #kivo-poll-question", question);
  await con.click(`.kivo-preview-panel .kivo-poll-count:text-is("${options.length}")`);
  const fields = await con.$$(".kivo-preview-panel .kivo-poll-answer-field");
  for (let i = 0; i < options.length; i++) await fields[i].fill(options[i]);
  await con.click(".kivo-preview-panel .kivo-poll-launch");
  await con.waitForSelector(".kivo-preview-panel .kivo-poll[data-phase='voting']");
  // The game's keys go to the page, not to a field.
  await con.evaluate(() => document.activeElement?.blur?.());
}

test("the live poll: launched and run from the console, mirrored without counts, results on the audience", async () => {
  await libraryTab("games");
  await con.waitForSelector(".kivo-game-card[data-game='game:live-poll']");
  await con.dblclick(".kivo-game-card[data-game='game:live-poll']");
  const main = out("main");
  await main.waitForSelector(".kivo-poll >> text=Waiting for coordinator to launch poll...", { timeout: 30000 });

  await launchPoll("Which song shall we sing?", ["Amazing Grace", "Be Thou My Vision", "It Is Well"]);
  for (const k of ["1", "1", "2"]) await con.keyboard.press(k);
  await con.waitForFunction(() => document.querySelector(".kivo-preview-panel .kivo-poll-total")?.textContent === "3 votes recorded");

  await main.waitForSelector(".kivo-poll[data-phase='voting'] >> text=Which song shall we sing?");
  const audience = await main.textContent(".kivo-poll");
  for (const o of ["Amazing Grace", "Be Thou My Vision", "It Is Well"]) assert.ok(audience.includes(o), o);
  assert.doesNotMatch(audience, /votes? recorded|\d+\s*votes/);
  assert.equal(await main.$(".kivo-poll-option-count"), null);
  await con.screenshot({ path: path.join(shots, "console-voting.png") });
  await main.screenshot({ path: path.join(shots, "audience-voting.png") });

  // Another library tab and back: the poll and its votes are where they were.
  await libraryTab("songs");
  await con.waitForSelector(".kivo-live-panel >> text=Live Poll Active");
  await libraryTab("games");
  await con.waitForSelector(".kivo-preview-panel .kivo-poll[data-phase='voting']");
  assert.deepEqual(await counts(), ["2", "1", "0"]);

  await con.click(".kivo-preview-panel .kivo-poll-end");
  await main.waitForSelector(".kivo-poll[data-phase='results']");
  await main.waitForFunction(() => [...document.querySelectorAll(".kivo-poll-pct")].map((e) => e.textContent).join(" ") === "67% 33% 0%");
  assert.equal(await main.textContent(".kivo-poll-winner"), "Amazing Grace wins the poll!");
  assert.equal(await main.$(".kivo-poll-reset"), null);
  await main.waitForTimeout(1800);
  await main.screenshot({ path: path.join(shots, "audience-results.png") });
});

test("picks at 60 a second reach the audience at most once per 33 ms, in order, ending on the console's state; no output sounds", async () => {
  await con.click(".kivo-preview-panel .kivo-poll-reset");
  await launchPoll("Rate test", ["Left", "Right"]);
  const starts = {};
  for (const t of TYPES) starts[t] = await out(t).evaluate(() => ({ n: window.__games.states.length, at: performance.now() }));
  // The presses are made in the page, 60 a second for 3 s, as a keyboard would deliver them.
  const pressed = await con.evaluate(
    () =>
      new Promise((resolve) => {
        const t0 = performance.now();
        let n = 0;
        const next = () => {
          if (performance.now() - t0 >= 3000) return resolve(n);
          const key = n % 3 === 2 ? "2" : "1";
          for (const type of ["keydown", "keyup"]) document.body.dispatchEvent(new KeyboardEvent(type, { key, bubbles: true }));
          n++;
          setTimeout(next, Math.max(0, t0 + (n * 1000) / 60 - performance.now()));
        };
        next();
      }),
  );
  await con.click(".kivo-preview-panel .kivo-poll-end");
  await con.waitForSelector(".kivo-preview-panel .kivo-poll[data-phase='results']");
  const consoleVotes = await con.$$eval(".kivo-preview-panel .kivo-poll-bar-row .kivo-poll-muted", (els) => els.map((e) => Number.parseInt(e.textContent, 10)));
  const total = consoleVotes.reduce((a, b) => a + b, 0);
  assert.equal(total, pressed, `picks recorded: ${total} of ${pressed}`);
  // A loaded machine delivers fewer; the bounds below hold for whatever number arrived.
  assert.ok(pressed >= 10, `${pressed} presses in 3 s`);
  const final = { gameId: "game:live-poll", phase: "results", question: "Rate test", options: ["Left", "Right"], optionCount: 2, votes: consoleVotes, totalVotes: total, isDarkMode: true };

  for (const t of TYPES) {
    const p = out(t);
    if (t !== "main") {
      assert.deepEqual(await p.evaluate(() => window.__games.sounds), [], `${t} made sound`);
      continue;
    }
    // Compared by value: a state that came through the core has its keys in the core's order.
    await p.waitForFunction((want) => {
      const canon = (v) => (Array.isArray(v) ? v.map(canon) : v && typeof v === "object"
        ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, canon(v[k])])) : v);
      return JSON.stringify(canon(window.__games.states.at(-1)?.state)) === JSON.stringify(canon(want));
    }, final, { timeout: 20000 })
      .catch(async () => assert.fail(`${t} ended on ${JSON.stringify(await p.evaluate(() => window.__games.states.at(-1)?.state))}, console ${JSON.stringify(final)}`));
    const { states, sounds, now } = await p.evaluate(() => ({ ...window.__games, now: performance.now() }));
    const run = states.slice(starts[t].n);
    const elapsed = now - starts[t].at;
    assert.ok(run.length <= 2 + elapsed / 33, `${t}: ${run.length} game states in ${Math.round(elapsed)} ms`);
    // In order: the recorded picks only rise while the poll runs.
    const totals = run.map((r) => r.state.totalVotes);
    for (let i = 1; i < totals.length; i++) assert.ok(totals[i] >= totals[i - 1], `${t}: ${totals.join(",")}`);
    assert.deepEqual(sounds, [], `${t} made sound`);
  }
});
