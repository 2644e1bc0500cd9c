// Game states on the outputs, by hand (after `cmake --build build`):
//   node bench/games/run.mjs [--seconds 5]
// The real console page on the test host (Chromium) puts the live poll live and launches it; picks
// are pressed at 60 a second for the given time (key events dispatched in the console page), first
// with the audience window open alone, then with the main, stage and lower-third outputs. Each
// output stamps every full state it admits (once per run and number, as its receiver does) and the
// game states among them, and the audience each change on the game's own route. The same in the real GTK host, process by process: build/bench/games.
// The browser's processes are named by what they do; the console's renderer is the one that ran
// before any output opened (the browser may put an output page in it too).
// Prints per output: game states per second, the arrival time of each state after the console
// built it (p50/p95, ms), the presses per second that reached the console, and the size of a full
// state with the poll beside one for a text slide (the same console state with a verse live and no
// game), as the console's own builder makes it.
// Per row also the CPU of the program's tree (the test host, which is the core, and every process
// of the browser: pages, GPU, network), in cores, first over the same time with the poll launched
// and nobody voting, once it has come to rest (the same scene idle), then while the picks come; per
// process and in all, beside the game's own drawing: the style and layout work of the pages that
// show the game (the console and the audience window) and the GPU process's CPU. Goal: the running
// tree within 1.5 x idle plus that drawing. A sample during which the test host or a process of
// the tree ended fails the bench.
import { createRequire } from "node:module";
import { readdirSync, readFileSync } from "node:fs";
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
  // The audience alone draws a game and hears the game's own route (its changes carry no build
  // time: they count, without an arrival time).
  if (document.querySelector(".kivo-output-page")?.dataset.outputType === "main")
    void w.__kivoHost.listen("sync_game_state", (g) => w.__bench.push({ t: Date.now(), built: null, game: true, bytes: JSON.stringify(g).length }));
  return w.__kivoHost.listen("sync_projection_data", (p) => take(p));
}

// ---------------------------------------------------------------- the tree's CPU

const read = (file) => {
  try {
    return readFileSync(file, "utf8");
  } catch {
    return "";
  }
};
/** Every process below this one (this driver itself is no part of the program), by parent ids. */
function tree(root = process.pid) {
  const kids = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    const stat = read(`/proc/${d}/stat`);
    const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!kids.has(ppid)) kids.set(ppid, []);
    kids.get(ppid).push(Number(d));
  }
  const out = [];
  const walk = (pid) => {
    for (const c of kids.get(pid) ?? []) {
      out.push(c);
      walk(c);
    }
  };
  walk(root);
  return out;
}
/** Each live thread's run time in ns, by thread id (the scheduler's own count). */
function threadNs(pid) {
  const out = new Map();
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const t of tasks) out.set(t, Number(read(`/proc/${pid}/task/${t}/schedstat`).split(" ")[0]) || 0);
  return out;
}
/** The browser's process types by the names of what they do for the program. */
const ROLE_NAMES = { renderer: "outputs' renderers", "gpu-process": "gpu-process" };
/** The renderers that ran before any output opened: the console page's (an output may share it). */
const consoleRenderers = new Set();
function roleOf(pid, hostPid) {
  if (pid === hostPid) return "core (test host)";
  // A browser process rewrites its command line as one string: its switches are parted by spaces.
  const argv = read(`/proc/${pid}/cmdline`).split(/[\0 ]/);
  const type = argv.find((a) => a.startsWith("--type="))?.slice(7);
  if (!type) return "browser process (windows)";
  if (type === "renderer" && consoleRenderers.has(pid)) return "console's renderer";
  if (ROLE_NAMES[type]) return ROLE_NAMES[type];
  if (type === "utility") return `utility ${argv.find((a) => a.startsWith("--utility-sub-type="))?.split(".").at(-2) ?? ""}`.trim();
  return type;
}
/** Each process's threads' times, now, with its role. */
function treeCpu(hostPid) {
  return new Map(tree().map((pid) => [pid, { role: roleOf(pid, hostPid), threads: threadNs(pid) }]));
}
/**
 * CPU time per role between two readings, in ns: each thread's growth, a thread or process begun
 * since counted from nothing (one that ended loses what it spent since the first reading, and takes
 * nothing of the others' growth with it).
 */
function spentByRole(before, after) {
  const by = {};
  for (const [pid, { role, threads }] of after) {
    const was = before.get(pid)?.threads;
    let ns = 0;
    for (const [tid, t] of threads) ns += Math.max(0, t - (was?.get(tid) ?? 0));
    by[role] = (by[role] ?? 0) + ns;
  }
  return by;
}
/** The style and layout work of a page's main thread so far, in seconds (its own counters). */
async function drawingOf(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
  return (m.RecalcStyleDuration ?? 0) + (m.LayoutDuration ?? 0);
}

/**
 * What of the program measured is gone: the test host ended, or a process of the tree that was
 * there before the sample is not there after it (a dead process reads as no CPU at all). Empty
 * when nothing is.
 */
function goneSince(hostPid, before) {
  if (host.child.exitCode !== null || host.child.signalCode !== null) return "the test host ended";
  const now = new Set(tree());
  const lost = [...before].filter((pid) => !now.has(pid));
  return lost.length ? `processes ${lost.join(", ")} of the program ended while it was measured` : "";
}

/** Tree CPU (cores, per role) and drawing (cores) over `ms` while `during` runs; throws when the program is gone. */
async function cpuSample(hostPid, drawers, ms, during) {
  const before = new Set(tree());
  const cpu0 = treeCpu(hostPid);
  const draw0 = await Promise.all(drawers.map(drawingOf));
  const t0 = process.hrtime.bigint();
  await during(ms);
  const secs = Number(process.hrtime.bigint() - t0) / 1e9;
  const cpu1 = treeCpu(hostPid);
  const draw1 = await Promise.all(drawers.map(drawingOf));
  const gone = goneSince(hostPid, before);
  if (gone) throw new Error(`games bench: the program measured is gone: ${gone}`);
  const roles = {};
  for (const [role, ns] of Object.entries(spentByRole(cpu0, cpu1))) roles[role] = ns / 1e9 / secs;
  const total = Object.values(roles).reduce((a, b) => a + b, 0);
  const drawing = draw1.reduce((a, d, i) => a + d - draw0[i], 0) / secs + (roles[ROLE_NAMES["gpu-process"]] ?? 0);
  return { roles, total, drawing };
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
  for (const pid of tree()) if (read(`/proc/${pid}/cmdline`).includes("--type=renderer")) consoleRenderers.add(pid);
  const drawers = [await con.context().newCDPSession(con)];
  await drawers[0].send("Performance.enable");
  const open = async (type) => {
    await con.evaluate((t) => window.__kivoHost.invoke("window_open_projection", { outputType: t }), type);
    const p = await host.waitForPage(`projection-${type}`, 30000);
    await p.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
    await p.evaluate(instrument);
    if (type === "main") {
      const cdp = await p.context().newCDPSession(p);
      await cdp.send("Performance.enable");
      drawers.push(cdp);
    }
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
  // Picks at 60 a second, as key presses reaching the console's window, pressed in the page itself:
  // no input tool's own work (the driver's key events through the browser) is counted.
  const press = async (ms, count) => {
    count.n = await con.evaluate(
      (ms) =>
        new Promise((done) => {
          const t0 = performance.now();
          let n = 0;
          const next = () => {
            if (performance.now() - t0 >= ms) return done(n);
            window.dispatchEvent(new KeyboardEvent("keydown", { key: String((n % 4) + 1), bubbles: true, cancelable: true }));
            n += 1;
            setTimeout(next, Math.max(0, t0 + (n * 1000) / 60 - performance.now()));
          };
          next();
        }),
      ms,
    );
  };
  // The poll at rest on the console and the audience (its looping decorations paused).
  const side = readFileSync(path.join(here, "../../tests/support/game_scenes.js"), "utf8");
  const atRest = async (page, scope) => {
    for (const end = Date.now() + 60000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
      if (await page.evaluate(`(${side}).atRest(${JSON.stringify(scope)})`)) return;
    }
    throw new Error("games bench: the poll never came to rest");
  };
  const run = async (label) => {
    await launch();
    await atRest(con, ".kivo-preview-panel ");
    await atRest(outputs.main, "");
    await new Promise((r) => setTimeout(r, 300));
    // The same scene idle: the poll launched, nobody voting, at rest.
    const idle = await cpuSample(host.child.pid, drawers, SECONDS * 1000, (ms) => new Promise((r) => setTimeout(r, ms)));
    const from = {};
    for (const [t, p] of Object.entries(outputs)) from[t] = await p.evaluate(() => window.__bench.length);
    const count = { n: 0 };
    const t0 = Date.now();
    const busy = await cpuSample(host.child.pid, drawers, SECONDS * 1000, (ms) => press(ms, count));
    const n = count.n;
    const elapsed = (Date.now() - t0) / 1000;
    await new Promise((r) => setTimeout(r, 500));
    console.log(`${label}: ${n} presses in ${elapsed.toFixed(1)} s (${(n / elapsed).toFixed(1)}/s)`);
    let sizes = [];
    for (const [t, p] of Object.entries(outputs)) {
      const rows = (await p.evaluate(() => window.__bench)).slice(from[t]).filter((r) => r.game);
      const lat = rows.filter((r) => r.built !== null).map((r) => r.t - r.built);
      sizes = rows.map((r) => r.bytes);
      console.log(`  ${t.padEnd(10)} game states ${(rows.length / elapsed).toFixed(1)}/s  arrival p50 ${pct(lat, 50)} ms  p95 ${pct(lat, 95)} ms`);
    }
    console.log(`  message (frame) size: p50 ${pct(sizes, 50)} B, max ${Math.max(...sizes)} B`);
    console.log("  tree CPU (cores)        idle   running");
    for (const role of [...new Set([...Object.keys(idle.roles), ...Object.keys(busy.roles)])].sort()) {
      console.log(`    ${role.padEnd(20)} ${(idle.roles[role] ?? 0).toFixed(3).padStart(6)}   ${(busy.roles[role] ?? 0).toFixed(3).padStart(6)}`);
    }
    const bound = 1.5 * idle.total + busy.drawing;
    console.log(`    ${"all".padEnd(20)} ${idle.total.toFixed(3).padStart(6)}   ${busy.total.toFixed(3).padStart(6)}`);
    console.log(`  the game's drawing (pages' style and layout; GPU process): ${busy.drawing.toFixed(3)} cores`);
    console.log(`  goal: running <= 1.5 x idle + drawing = ${bound.toFixed(3)} cores: ${busy.total <= bound ? "met" : "NOT met"} (ratio ${(busy.total / bound).toFixed(2)})`);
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
