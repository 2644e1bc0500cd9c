// Game states on the outputs, by hand (after `cmake --build build`):
//   node bench/games/run.mjs [--seconds 5]
// The real console page on the test host puts the live poll live and launches it; picks are
// pressed at 60 a second for the given time, first with the audience window open alone, then with
// the main, stage and lower-third outputs. Each output stamps every full state it admits (once per
// run and number, as its receiver does) and the game states among them.
// Prints per output: game states per second, the arrival time of each state after the console
// built it (p50/p95, ms), the presses per second that reached the console, and the size of a full
// state with the poll beside one for a text slide (the same console state with a verse live and no
// game), as the console's own builder makes it.
import { createRequire } from "node:module";
import { rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { buildConsolePage, CHROMIUM_FLAGS, closeBrowser, startHost } from "../../ui/tests/browser/harness.mjs";
import { openConsole } from "../../ui/tests/browser/library_console.mjs";

CHROMIUM_FLAGS.push("--disable-background-timer-throttling", "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows");

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, "../../ui");
const at = process.argv.indexOf("--seconds");
const SECONDS = at > 0 ? Math.max(1, Number(process.argv[at + 1]) || 5) : 5;

const pct = (xs, p) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};

/** In an output page: stamps every admitted full state and whether its game state changed. */
function instrument() {
  const w = window;
  w.__bench = [];
  let epoch = null;
  let last = 0;
  let lastGame = null;
  const take = (msg) => {
    const t = Date.now();
    const cmd = msg && msg.type === "CMD" ? msg.data : null;
    if (!cmd || cmd.action !== "DISPLAY" || cmd.type !== "SYNC" || !cmd.payload) return;
    if (cmd.epoch !== epoch) {
      epoch = cmd.epoch;
      last = 0;
    }
    if (cmd.gsc <= last) return;
    last = cmd.gsc;
    const game = JSON.stringify(cmd.payload.liveGameData);
    w.__bench.push({ t, built: cmd.payload.syncTimestamp, game: game !== lastGame, bytes: JSON.stringify(msg).length });
    lastGame = game;
  };
  new BroadcastChannel("kivo_projection_sync").onmessage = (e) => take(e.data);
  return w.__kivoHost.listen("sync_projection_data", (p) => take(p));
}

async function textSlideBytes(gameData) {
  const require = createRequire(path.join(uiRoot, "package.json"));
  const { createServer } = await import(pathToFileURL(require.resolve("vite")).href);
  const server = await createServer({ root: uiRoot, configFile: false, appType: "custom", logLevel: "error", server: { middlewareMode: true, hmr: false }, optimizeDeps: { noDiscovery: true, include: [] } });
  try {
    const live = await server.ssrLoadModule("/src/live/index.ts");
    const defaults = await server.ssrLoadModule("/src/settings/defaults.ts");
    const model = live.createLiveModel((await server.ssrLoadModule("/src/live/test/services.ts")).createMemoryServices());
    model.setSettings({ appSettings: { ...defaults.defaultAppSettings(), selectedBibleVersion: "KJV" }, projectorStyle: defaults.defaultProjectorStyle() });
    const verse = { id: "KJV_John_3_16", version: "KJV", translation: "KJV", book: "John", chapter: 3, verse: 16, text: "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life." };
    const base = { ...model.getSnapshot(), settingsLoaded: true, isProjecting: true };
    const text = live.buildSyncState({ ...base, liveTab: "bible", liveItem: verse.id, liveSlide: 16, resolvedContent: { type: "bible", verse, slide: 16, version: 1 } }, Date.now());
    const game = live.buildSyncState({ ...base, liveTab: "games", liveItem: "game:live-poll", resolvedContent: { type: "games" }, liveGameData: gameData }, Date.now());
    return { text: JSON.stringify(text).length, game: JSON.stringify(game).length };
  } finally {
    await server.close();
  }
}

const outDir = await buildConsolePage("kivo-bench-games-");
const host = await startHost({ assets: outDir, monitors: 3, autoOpen: true });
try {
  await host.listen("ready");
  const con = await openConsole(host);
  await host.waitForEvent("ready");
  await con.setViewportSize({ width: 1600, height: 900 });
  const open = async (type) => {
    await con.evaluate((t) => window.__kivoHost.invoke("window_open_projection", { outputType: t }), type);
    const p = await host.waitForPage(`projection-${type}`, 30000);
    await p.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
    await p.evaluate(instrument);
    return p;
  };
  await con.click('.kivo-header-tab[data-tab="games"]');
  await con.dblclick(".kivo-game-card[data-game='game:live-poll']");
  const outputs = { main: await open("main") };

  const launch = async () => {
    await con.fill(".kivo-preview-panel #kivo-poll-question", "Which song shall we sing next Sunday morning?");
    const fields = await con.$$(".kivo-preview-panel .kivo-poll-answer-field");
    for (const [i, f] of fields.entries()) await f.fill(["Amazing Grace", "Be Thou My Vision", "It Is Well With My Soul", "How Great Thou Art"][i]);
    await con.click(".kivo-preview-panel .kivo-poll-launch");
    await con.evaluate(() => document.activeElement?.blur?.());
  };
  const run = async (label) => {
    await launch();
    await new Promise((r) => setTimeout(r, 300));
    const from = {};
    for (const [t, p] of Object.entries(outputs)) from[t] = await p.evaluate(() => window.__bench.length);
    const t0 = Date.now();
    let n = 0;
    while (Date.now() - t0 < SECONDS * 1000) {
      await con.keyboard.press(String((n % 4) + 1));
      n++;
      const wait = t0 + (n * 1000) / 60 - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    }
    const elapsed = (Date.now() - t0) / 1000;
    await new Promise((r) => setTimeout(r, 500));
    console.log(`${label}: ${n} presses in ${elapsed.toFixed(1)} s (${(n / elapsed).toFixed(1)}/s)`);
    let sizes = [];
    for (const [t, p] of Object.entries(outputs)) {
      const rows = (await p.evaluate(() => window.__bench)).slice(from[t]).filter((r) => r.game);
      const lat = rows.map((r) => r.t - r.built);
      sizes = rows.map((r) => r.bytes);
      console.log(`  ${t.padEnd(10)} game states ${(rows.length / elapsed).toFixed(1)}/s  arrival p50 ${pct(lat, 50)} ms  p95 ${pct(lat, 95)} ms`);
    }
    console.log(`  message (frame) size: p50 ${pct(sizes, 50)} B, max ${Math.max(...sizes)} B`);
    await con.click(".kivo-preview-panel .kivo-poll-end");
    await con.click(".kivo-preview-panel .kivo-poll-reset");
  };
  await run("1 output");
  outputs.stage = await open("stage");
  outputs.lowerthird = await open("lowerthird");
  await run("3 outputs");
  const sample = { gameId: "game:live-poll", phase: "voting", question: "Which song shall we sing next Sunday morning?", options: ["Amazing Grace", "Be Thou My Vision", "It Is Well With My Soul", "How Great Thou Art"], optionCount: 4, votes: [80, 75, 75, 70], totalVotes: 300, isDarkMode: true };
  const bytes = await textSlideBytes(sample);
  console.log(`full state: with the poll ${bytes.game} B, a text slide (verse) ${bytes.text} B, ratio ${(bytes.game / bytes.text).toFixed(2)}`);
} finally {
  await host.close();
  await closeBrowser();
  await rm(outDir, { recursive: true, force: true });
}
