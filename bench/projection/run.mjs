// Projection latency, by hand (after `cmake --build build`):
//   node bench/projection/run.mjs [--messages 1000] [--outputs 1|3]
// The full states are built by the console's own builder (`buildSyncState`) from a live snapshot
// with the default style, for a verse, a song slide and a presentation slide picture (carried by
// reference). A sender page on the test host posts each one either on the broadcast channel or
// through the core (`sync_projection_data`, as the console's broker sends it) to 1 and then 3 open
// output windows running the real output page. Each output stamps every copy it receives; the
// audience window also stamps the first animation frame after the content is in its page. The next
// message goes once every output is idle again (or after 1.5 s), so each one is measured on its own;
// 30 messages before each row are left out. Copies that come later than that still count: each row
// waits a moment at its end and counts every copy that arrived.
// "First arrival" is stamped by a listener of the bench's that every output registers after its own
// page has started, so on the channel it runs after the page's own handler (and the drawing that
// handler starts); "at the page" is stamped by a listener registered before the page's code runs, so
// it is the message's own trip. Both are printed.
// The page is the production build, as the app ships it (built before anything else of Vite runs in
// this process: Vite's dev server would leave NODE_ENV at "development" and the build would follow).
// Prints first-arrival and paint latency p50/p95/p99 (ms), copies received per message and output,
// each output's main-thread time per message (its renderer's own CPU time, which a loaded machine
// stretches far less than the latencies), and the message sizes. A bare reference page in the
// same run (one element set to each message's text, one image to its picture) is measured beside
// every output, and each row prints each output's cost goal against it: one style recalculation and
// one layout per message, and under 6 ms of main thread. A row where an output or the bare page
// heard or drew nothing is printed as not measured and the bench exits with a failure. Goal on this machine: p95 first arrival under 16 ms on the channel and
// under 50 ms through the core; a full state for text content under 64 KiB.
// `--kinds verse,song` and `--routes channel` run only those rows; `--profile` builds the page
// unminified and prints, for each output, the functions that took the most of its main thread's
// time over each row (a sampled CPU profile), so a row's cost can be traced to its code.
// `--shadow N` sends the states with the text shadow at N % (every text style; default 100, the
// style's own), to see what drawing the shadow costs the outputs.
import { createRequire } from "node:module";
import { rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { buildConsolePage, CHROMIUM_FLAGS, closeBrowser, startHost } from "../../ui/tests/browser/harness.mjs";

// Every output is a window of its own on screen: none of the browser's pages is a background tab
// whose timers and frames are held back.
CHROMIUM_FLAGS.push("--disable-background-timer-throttling", "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows");

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, "../../ui");
const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) || fallback : fallback;
};
const MESSAGES = Math.max(10, option("--messages", 1000));
// `--outputs 3` measures only the three-output rows.
const ONLY_OUTPUTS = option("--outputs", 0);
const ACK_TIMEOUT_MS = 1500;
// How long a row waits at its end for copies still on their way.
const LATE_WAIT_MS = 3000;
// Messages sent before each row and left out of its figures.
const WARMUP = 30;
const listOption = (name, all) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1].split(",").filter((x) => all.includes(x)) : all;
};
const KINDS = listOption("--kinds", ["verse", "song", "picture"]);
const ROUTES = listOption("--routes", ["channel", "core"]);
const PROFILE = process.argv.includes("--profile");
const SHADOW = (() => {
  const at = process.argv.indexOf("--shadow");
  return at > 0 ? Math.max(0, Math.min(100, Number(process.argv[at + 1]))) : null;
})();
const PROFILE_TOP = 12;
// `--trace stage` records the browser's timeline while each row runs and prints, for that output's
// renderer main thread, the time per message of each kind of event (they nest: a task holds the rest).
const TRACE = (() => {
  const at = process.argv.indexOf("--trace");
  return at > 0 ? process.argv[at + 1] : null;
})();

// ------------------------------------------------------------ the full states

async function fullStates() {
  const require = createRequire(path.join(uiRoot, "package.json"));
  const { createServer } = await import(pathToFileURL(require.resolve("vite")).href);
  const server = await createServer({
    root: uiRoot, configFile: false, appType: "custom", logLevel: "error",
    server: { middlewareMode: true, hmr: false }, optimizeDeps: { noDiscovery: true, include: [] },
  });
  try {
    const live = await server.ssrLoadModule("/src/live/index.ts");
    const defaults = await server.ssrLoadModule("/src/settings/defaults.ts");
    const model = live.createLiveModel((await server.ssrLoadModule("/src/live/test/services.ts")).createMemoryServices());
    const style = defaults.defaultProjectorStyle();
    if (SHADOW !== null) {
      for (const text of [style, style.songStyle, style.noteStyle]) if (text) text.shadowIntensity = SHADOW;
    }
    model.setSettings({ appSettings: { ...defaults.defaultAppSettings(), selectedBibleVersion: "KJV" }, projectorStyle: style });
    const snapshot = { ...model.getSnapshot(), settingsLoaded: true, isProjecting: true };
    const verse = {
      id: "KJV_John_3_16", version: "KJV", translation: "KJV", book: "John", chapter: 3, verse: 16,
      text: "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.",
    };
    const lyrics = Array.from({ length: 8 }, (_, i) => `Verse ${i + 1}: Amazing grace, how sweet the sound\nThat saved a wretch like me\nI once was lost, but now am found\nWas blind, but now I see`);
    const song = { id: "song-amazing-grace", title: "Amazing Grace", artist: "John Newton", lyrics };
    const kinds = {
      verse: { liveTab: "bible", liveItem: verse.id, liveSlide: 16, resolvedContent: { type: "bible", verse, slide: 16, version: 1 } },
      song: { liveTab: "songs", liveItem: song.id, liveSlide: 2, resolvedContent: { type: "songs", song, slide: 2, slideText: lyrics[2], version: 1 } },
      picture: { liveTab: "powerpoint", liveItem: "ppt:deck:3", liveSlide: 3, resolvedContent: { type: "powerpoint", slideHtml: "bench-slide.svg", slideType: "image", version: 1 } },
    };
    const out = {};
    for (const [name, patch] of Object.entries(kinds)) out[name] = live.buildSyncState({ ...snapshot, ...patch }, Date.now());
    return out;
  } finally {
    await server.close();
  }
}

// ------------------------------------------------------------ pages

/** Runs in every page before its own code: stamps each projection message as the page receives it. */
function stampOnArrival() {
  const first = new Map();
  window.__kivoBenchArrived = first;
  new BroadcastChannel("kivo_projection_sync").onmessage = (e) => {
    const data = e.data?.data;
    if (data?.epoch === "bench" && !first.has(data.gsc)) first.set(data.gsc, Date.now());
  };
}

/**
 * The bare reference: a plain page that sets each message's text in one element (the picture in one
 * image). It is no window of the core's, so it hears the channel alone: the rows through the core
 * are set beside the channel row of the same kind from this run.
 */
const BARE_PAGE = `<!doctype html><html><head><title>bare</title></head><body style="margin:0;background:#000;color:#fff;font:64px sans-serif">
<div id="t" style="position:fixed;inset:0;padding:4rem;white-space:pre-wrap"></div><img id="i" alt="" style="position:fixed;inset:0;width:100%;height:100%;object-fit:contain">
<script src="bench-bare.js"></script></body></html>`;
// Its own file: the pages' policy runs no inline script.
const BARE_SCRIPT = `const seen = new Set();
const draw = (frame) => {
  const cmd = frame && frame.data;
  if (!cmd || cmd.type !== "SYNC" || seen.has(cmd.gsc)) return;
  seen.add(cmd.gsc);
  const c = (cmd.payload && cmd.payload.resolvedContent) || {};
  const el = document.getElementById(c.type === "powerpoint" ? "i" : "t");
  if (c.type === "powerpoint") el.src = c.slideHtml;
  else el.textContent = c.type === "bible" ? c.verse.text : c.slideText;
  // Laid out once, as a drawn frame would: a window the browser does not draw lays out nothing.
  void el.offsetHeight;
};
new BroadcastChannel("kivo_projection_sync").onmessage = (e) => draw(e.data);
`;
const BARE = "bench-bare";

const SLIDE_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="1920" height="1080"><rect width="100%" height="100%" fill="#123"/></svg>`;

/** Stamps every copy of a projection message this output receives, and the audience window's paint. */
function instrumentOutput(label) {
  // A channel of this output's own: on a shared one every output would be woken by every other's
  // stamps, several times per message, which the app never does to them.
  const ack = new BroadcastChannel(`kivo_bench_ack_${label}`);
  // Wall-clock time: the pages are processes of their own, whose monotonic time origins disagree.
  const now = () => Date.now();
  const watching = new Map();
  const painted = () => {
    for (const [gsc, marker] of watching) {
      const shown = marker.startsWith("img:") ? document.querySelector(`img[src*="${marker.slice(4)}"]`) : document.body.textContent.includes(marker);
      if (!shown) continue;
      watching.delete(gsc);
      requestAnimationFrame(() => {
        ack.postMessage({ label, gsc, kind: "paint", t: now() });
        idle(gsc);
      });
    }
  };
  if (label === "projection-main") new MutationObserver(painted).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  // The page has finished with a message once the work it queued for it has run: a background-priority
  // task runs after every task of normal priority (the renderer's scheduled work), so the next message
  // is measured alone. Idle periods are no measure here: a window the browser does not draw has none,
  // and would wait out the timeout on every message.
  const idle = (gsc) => {
    const done = () => ack.postMessage({ label, gsc, kind: "idle" });
    if (globalThis.scheduler?.postTask) globalThis.scheduler.postTask(done, { priority: "background" });
    else requestIdleCallback(done, { timeout: 500 });
  };
  const seen = new Set();
  const arrive = (route, frame) => {
    const t = now();
    const data = frame?.data;
    if (!data || data.epoch !== "bench") return;
    ack.postMessage({ label, gsc: data.gsc, kind: "arrival", route, t, atPage: route === "channel" ? window.__kivoBenchArrived?.get(data.gsc) : t });
    if (seen.has(data.gsc)) return;
    seen.add(data.gsc);
    if (label !== "projection-main") {
      idle(data.gsc);
      return;
    }
    watching.set(data.gsc, data.payload.benchMarker);
    queueMicrotask(painted);
  };
  new BroadcastChannel("kivo_projection_sync").onmessage = (e) => arrive("channel", e.data);
  // The bare page is no window of the core's: it hears the channel alone.
  if (label !== "bench-bare") return window.__kivoHost.listen("sync_projection_data", (payload) => arrive("core", payload));
}

/** In the sender page: posts `count` numbered full states by one route and gathers the stamps. */
async function sendSeries({ state, kind, route, outputs, count, startGsc, timeoutMs, lateWaitMs }) {
  const acks = outputs.map((o) => new BroadcastChannel(`kivo_bench_ack_${o}`));
  const channel = new BroadcastChannel("kivo_projection_sync");
  const now = () => Date.now();
  let waiting = null;
  const stamps = new Map();
  const onAck = (e) => {
    const m = e.data;
    const s = stamps.get(m.gsc);
    if (!s) return;
    if (m.kind === "paint") s.paint ??= m.t;
    else if (m.kind === "idle") s.idle.add(m.label);
    else (s.arrivals[m.label] ??= []).push({ route: m.route, t: m.t, atPage: m.atPage ?? m.t });
    if (waiting && s.paint !== undefined && outputs.every((o) => s.arrivals[o] && s.idle.has(o))) waiting();
  };
  for (const ack of acks) ack.onmessage = onAck;

  const series = [];
  let refused = null;
  for (let i = 0; i < count; i++) {
    const gsc = startGsc + i;
    const marker = kind === "picture" ? `img:n=${gsc}` : `#${gsc}#`;
    const payload = structuredClone(state);
    payload.benchMarker = marker;
    const c = payload.resolvedContent;
    if (kind === "verse") c.verse.text = `${c.verse.text} ${marker}`;
    if (kind === "song") c.slideText = c.song.lyrics[c.slide] = `${c.slideText} ${marker}`;
    if (kind === "picture") c.slideHtml = `bench-slide.svg?n=${gsc}`;
    const s = { sent: now(), arrivals: {}, paint: undefined, idle: new Set() };
    stamps.set(gsc, s);
    const frame = { type: "CMD", data: { type: "SYNC", action: "DISPLAY", payload, gsc, priority: 4, timestamp: Date.now(), epoch: "bench" } };
    const done = new Promise((resolve) => {
      waiting = resolve;
      setTimeout(resolve, timeoutMs);
    });
    s.sent = now();
    if (route === "channel") channel.postMessage(frame);
    else window.__kivoHost.invoke("sync_projection_data", { data: frame }).catch((e) => (refused ??= String(e)));
    await done;
    await new Promise((r) => setTimeout(r, 2));
    series.push({ s, bytes: new TextEncoder().encode(JSON.stringify(frame)).length });
  }
  // Copies still on their way are counted, with their own latency.
  await new Promise((r) => setTimeout(r, lateWaitMs));
  const firstOf = (s, o, field) => (s.arrivals[o] ? Math.min(...s.arrivals[o].map((a) => a[field])) - s.sent : null);
  const results = series.map(({ s, bytes }) => ({
    first: outputs.map((o) => firstOf(s, o, "t")),
    atPage: outputs.map((o) => firstOf(s, o, "atPage")),
    copies: outputs.map((o) => (s.arrivals[o] ?? []).length),
    paint: s.paint === undefined ? null : s.paint - s.sent,
    bytes,
  }));
  for (const ack of acks) ack.close();
  channel.close();
  if (refused) throw new Error(`the core refused a message: ${refused}`);
  return results;
}

// ------------------------------------------------------------ figures

const pct = (xs, p) => {
  if (xs.length === 0) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
const fmt = (xs) => `p50 ${pct(xs, 50).toFixed(2)}  p95 ${pct(xs, 95).toFixed(2)}  p99 ${pct(xs, 99).toFixed(2)}`;

function report(label, results) {
  const first = results.flatMap((r) => r.first.filter((x) => x !== null));
  const atPage = results.flatMap((r) => r.atPage.filter((x) => x !== null));
  const missing = results.reduce((n, r) => n + r.first.filter((x) => x === null).length, 0);
  const late = first.filter((x) => x > ACK_TIMEOUT_MS).length;
  const paint = results.map((r) => r.paint).filter((x) => x !== null);
  const copies = results.flatMap((r) => r.copies);
  const copyCounts = [...new Set(copies)].sort().map((c) => `${c}×${copies.filter((x) => x === c).length}`).join(" ");
  console.log(`${label}`);
  console.log(`  first arrival (ms, every output): ${fmt(first)}${missing ? `  (${missing} never arrived)` : ""}${late ? `  (${late} after ${ACK_TIMEOUT_MS} ms)` : ""}`);
  console.log(`  at the page, before its handlers: ${fmt(atPage)}`);
  if (results[0]) {
    const each = results[0].first.map((_, i) => `${i + 1}: p95 ${pct(results.map((r) => r.first[i]).filter((x) => x !== null), 95).toFixed(0)}`);
    console.log(`  first arrival by output (ms):     ${each.join("  ")}`);
  }
  console.log(`  paint, audience window (ms):     ${fmt(paint)}${paint.length < results.length ? `  (${results.length - paint.length} never painted)` : ""}`);
  console.log(`  copies per message and output:    ${copyCounts}`);
  return { p95: pct(first, 95) };
}

/** A sampled CPU profile's busiest functions, by time of their own and with what they call, in ms per message. */
function printProfile(label, profile, messages) {
  const dt = new Map();
  profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i + 1] ?? 0)));
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const nameOf = (n) => {
    const f = n.callFrame;
    return `${f.functionName || "(anonymous)"} ${f.url ? `${f.url.split("/").pop()}:${f.lineNumber + 1}` : ""}`.trim();
  };
  const self = new Map();
  const total = new Map();
  let busy = 0;
  for (const n of profile.nodes) {
    const us = dt.get(n.id) ?? 0;
    if (!us || n.callFrame.functionName === "(idle)") continue;
    busy += us;
    self.set(nameOf(n), (self.get(nameOf(n)) ?? 0) + us);
    const seen = new Set();
    for (let at = n.id; at !== undefined; at = parent.get(at)) {
      const name = nameOf(byId.get(at));
      if (seen.has(name)) continue;
      seen.add(name);
      total.set(name, (total.get(name) ?? 0) + us);
    }
  }
  const per = (us) => (us / 1000 / messages).toFixed(2).padStart(6);
  const top = (m) => [...m].sort((a, b) => b[1] - a[1]).slice(0, PROFILE_TOP).map(([name, us]) => `    ${per(us)}  ${name}`).join("\n");
  console.log(`  profile ${label.replace("projection-", "")}: ${per(busy).trim()} ms per message busy`);
  console.log(`   own time:\n${top(self)}`);
  console.log(`   with callees:\n${top(new Map([...total].filter(([name]) => name !== "(root)")))}`);
}

/** Per message, the time of each kind of event on the traced output's renderer main thread. */
function printTrace(type, trace, messages) {
  const events = trace.traceEvents ?? trace;
  const started = events.find((e) => e.name === "TracingStartedInBrowser");
  const frame = started?.args?.data?.frames?.find((f) => String(f.url).includes(type === "main" ? "#/" : `type=${type}`)) ?? started?.args?.data?.frames?.find((f) => String(f.url).includes(type));
  const pid = frame?.processId;
  const thread = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.pid === pid && e.args?.name === "CrRendererMain")?.tid;
  const sums = new Map();
  for (const e of events) {
    if (e.pid !== pid || e.tid !== thread || e.ph !== "X" || !e.dur) continue;
    const s = sums.get(e.name) ?? { us: 0, n: 0 };
    s.us += e.dur;
    s.n += 1;
    sums.set(e.name, s);
  }
  console.log(`  trace ${type} (renderer main thread, per message): ms and count`);
  for (const [name, s] of [...sums].sort((a, b) => b[1].us - a[1].us).slice(0, 16)) console.log(`    ${(s.us / 1000 / messages).toFixed(2).padStart(6)}  ${(s.n / messages).toFixed(1).padStart(5)}×  ${name}`);
  // Every output's pixels are drawn on raster threads of its renderer, off its main thread: their
  // time per message (wall time of the raster tasks, which share the machine's cores) by renderer.
  const raster = new Map();
  for (const e of events) if (e.ph === "X" && e.name === "RasterTask" && e.dur) raster.set(e.pid, (raster.get(e.pid) ?? 0) + e.dur);
  const named = [...raster].sort((a, b) => b[1] - a[1]).map(([p, us]) => `${p === pid ? type : `renderer ${p}`} ${(us / 1000 / messages).toFixed(1)}`);
  console.log(`  raster ms per message by renderer: ${named.join("  ")}`);
}

// ------------------------------------------------------------ run

const outDir = await buildConsolePage("kivo-bench-projection-", { minify: !PROFILE });
const states = await fullStates();
await writeFile(path.join(outDir, "bench-sender.html"), "<!doctype html><html><head><title>bench</title></head><body></body></html>");
await writeFile(path.join(outDir, "bench-slide.svg"), SLIDE_SVG);
await writeFile(path.join(outDir, "bench-bare.html"), BARE_PAGE);
await writeFile(path.join(outDir, "bench-bare.js"), BARE_SCRIPT);
// The Bible catalogue stays on loopback too (the update feed is there already): nothing leaves the
// machine while the rows are measured.
const host = await startHost({ assets: outDir, monitors: 3, autoOpen: true, env: { VITE_ASSET_CDN_URL: "http://127.0.0.1:9" } });
await (await host.context()).addInitScript(stampOnArrival);
try {
  const sender = await host.openPage("main", "", { url: "bench-sender.html" });
  const outputs = [];
  const pages = {};
  const cpu = {};
  const profilers = {};
  // A row counts only while the test host and every page of the run are the ones set up: on the
  // channel the outputs answer without the host, so a dead host would read as a fast one.
  const stillThere = (row) => {
    const gone = [host._exited ? "the test host" : null, sender.isClosed() ? "the sender page" : null,
      ...outputs.filter((o) => pages[o].isClosed()).map((o) => `the ${o} page`)].filter(Boolean);
    if (gone.length) throw new Error(`${row}: ${gone.join(", ")} ended; the program measured is not the one set up, no figure`);
  };
  const open = async (type) => {
    const bare = type === BARE;
    const label = bare ? BARE : `projection-${type}`;
    let page;
    if (bare) page = await host.openPage(BARE, "", { url: "bench-bare.html" });
    else {
      await host.invoke("window_open_projection", { outputType: type });
      page = await host.waitForPage(label, 30000);
      await page.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
    }
    await page.evaluate(instrumentOutput, label);
    outputs.push(label);
    pages[label] = page;
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
    cpu[label] = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
    profilers[label] = cdp;
    if (PROFILE) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
    }
  };
  console.log(`Projection latency: ${MESSAGES} messages per row, full states from the console's builder (default style)`);
  console.log("Message sizes (the CMD frame as JSON):");
  for (const [kind, state] of Object.entries(states)) {
    const frame = { type: "CMD", data: { type: "SYNC", action: "DISPLAY", payload: state, gsc: 1, priority: 4, timestamp: Date.now(), epoch: "bench" } };
    const bytes = Buffer.byteLength(JSON.stringify(frame));
    console.log(`  ${kind.padEnd(8)} ${(bytes / 1024).toFixed(1)} KiB${kind !== "picture" ? (bytes < 64 * 1024 ? "  (under 64 KiB)" : "  (OVER 64 KiB)") : "  (picture by reference)"}`);
  }
  let gsc = 1;
  const goals = [];
  const costs = [];
  // The bare page's figures by outputs and kind, from the channel's rows.
  const bareRef = {};
  for (const count of [1, 3]) {
    if (count === 1) {
      await open(BARE);
      await open("main");
    } else {
      await open("stage");
      await open("lowerthird");
      // Headless, only the page in front draws frames at the display's rate: that is the audience
      // window, whose paint is measured.
      await pages["projection-main"].bringToFront();
    }
    if (ONLY_OUTPUTS && count !== ONLY_OUTPUTS) continue;
    for (const route of ROUTES) {
      for (const kind of KINDS) {
        // Who this row's messages reach: on the core's route, the core's windows alone.
        const heard = route === "channel" ? outputs : outputs.filter((o) => o !== BARE);
        // Unmeasured first: the pages' first messages of a kind compile code paths and warm caches.
        await sender.evaluate(sendSeries, { state: states[kind], kind, route, outputs: heard, count: WARMUP, startGsc: gsc, timeoutMs: ACK_TIMEOUT_MS, lateWaitMs: LATE_WAIT_MS });
        gsc += WARMUP;
        const rowName = `${count} output${count > 1 ? "s" : ""}, ${route === "channel" ? "broadcast channel" : "through the core"}, ${kind}`;
        stillThere(rowName);
        const cpuBefore = await Promise.all(outputs.map((o) => cpu[o]()));
        if (PROFILE) await Promise.all(outputs.map((o) => profilers[o].send("Profiler.start")));
        const traced = TRACE && pages[`projection-${TRACE}`];
        if (traced) await traced.context().browser().startTracing(traced, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink", "toplevel"] });
        const rowStart = Date.now();
        const results = await sender.evaluate(sendSeries, { state: states[kind], kind, route, outputs: heard, count: MESSAGES, startGsc: gsc, timeoutMs: ACK_TIMEOUT_MS, lateWaitMs: LATE_WAIT_MS });
        // The stage's footer clock draws once a second whatever the messages: its share per message.
        const ticks = (Date.now() - rowStart) / 1000 / MESSAGES;
        gsc += MESSAGES;
        const cpuAfter = await Promise.all(outputs.map((o) => cpu[o]()));
        stillThere(rowName);
        const profiles = PROFILE ? await Promise.all(outputs.map(async (o) => (await profilers[o].send("Profiler.stop")).profile)) : [];
        // The latencies are the outputs' own: the bare reference is left out of them.
        const shown = heard.map((o, i) => (o === BARE ? -1 : i)).filter((i) => i >= 0);
        const only = (xs) => shown.map((i) => xs[i]);
        const { p95 } = report(rowName, results.map((r) => ({ ...r, first: only(r.first), atPage: only(r.atPage), copies: only(r.copies) })));
        const delta = (i, name) => (cpuAfter[i][name] - cpuBefore[i][name]) / MESSAGES;
        const perMessage = outputs.map((o, i) => `${o.replace("projection-", "")} ${(delta(i, "ThreadTime") * 1000).toFixed(2)}`);
        console.log(`  main-thread ms per message:       ${perMessage.join("  ")}`);
        // The renderer's own account of its main thread, per message: tasks, of them script, style and layout.
        const account = outputs.map((o, i) => {
          const ms = (name) => (delta(i, name) * 1000).toFixed(2);
          return `${o.replace("projection-", "")} task ${ms("TaskDuration")} script ${ms("ScriptDuration")} style ${ms("RecalcStyleDuration")} (${delta(i, "RecalcStyleCount").toFixed(2)}×) layout ${ms("LayoutDuration")} (${delta(i, "LayoutCount").toFixed(2)}×)`;
        });
        console.log(`  renderer's account per message:   ${account.join("\n                                    ")}`);
        // Each output against the bare page from this same row: one style recalculation and one
        // layout per message, and under 6 ms of main thread. A row where an output heard nothing, or
        // where the audience window or the bare page laid no text out, measured nothing: it fails the
        // run, never counts as met.
        const figures = (i) => ({ ms: delta(i, "ThreadTime") * 1000, style: delta(i, "RecalcStyleCount"), layout: delta(i, "LayoutCount") });
        if (route === "channel") bareRef[`${count}|${kind}`] = figures(outputs.indexOf(BARE));
        const ref = bareRef[`${count}|${kind}`];
        const missed = heard.filter((o, i) => results.some((r) => r.first[i] === null));
        const unpainted = results.filter((r) => r.paint === null).length;
        for (const [i, o] of outputs.entries()) {
          if (o === BARE) continue;
          const f = figures(i);
          // A text the audience window or the bare page did not lay out was never drawn (the lower
          // third, say, draws no song by the default style: it only has to hear each message).
          const laidOut = (x) => kind === "picture" || x.layout >= 0.5;
          const gone = missed.includes(o) || missed.includes(BARE) || !laidOut(figures(outputs.indexOf("projection-main"))) || (ref && !laidOut(ref));
          const met = !gone && f.style <= 1.1 && f.layout <= 1.1 && f.ms < 6;
          const against = ref ? `bare page${route === "core" ? " on the channel" : ""} ${ref.ms.toFixed(2)} ms, style ${ref.style.toFixed(2)}×, layout ${ref.layout.toFixed(2)}×` : "no bare page row: run the channel too";
          const line = `${o.replace("projection-", "")} ${f.ms.toFixed(2)} ms, style ${f.style.toFixed(2)}×, layout ${f.layout.toFixed(2)}×  (${against})`;
          const clock = o === "projection-stage" ? `  [its clock's ticks: ${ticks.toFixed(2)} a message]` : "";
          console.log(`  cost goal: ${line}  ${gone ? "NOT MEASURED: the output or the bare page drew nothing" : met ? "met" : "not met"}${clock}`);
          costs.push({ row: rowName, output: o, met, gone });
        }
        if (unpainted === results.length) costs.push({ row: rowName, output: "projection-main", met: false, gone: true });
        profiles.forEach((profile, i) => printProfile(outputs[i], profile, MESSAGES));
        if (traced) printTrace(TRACE, JSON.parse((await traced.context().browser().stopTracing()).toString()), MESSAGES);
        goals.push({ route, p95 });
      }
    }
  }
  const worst = (route) => Math.max(...goals.filter((g) => g.route === route).map((g) => g.p95));
  console.log(`Goal: p95 first arrival < 16 ms on the channel (worst row ${worst("channel").toFixed(2)} ms), < 50 ms through the core (worst row ${worst("core").toFixed(2)} ms)`);
  const gone = costs.filter((c) => c.gone);
  const unmet = costs.filter((c) => !c.met && !c.gone);
  console.log(`Cost goal (one style recalculation and one layout per message, under 6 ms, every output): ${costs.length - gone.length - unmet.length} of ${costs.length} met${unmet.length ? `; not met: ${unmet.map((c) => `${c.output.replace("projection-", "")} in "${c.row}"`).join(", ")}` : ""}`);
  if (gone.length) {
    console.log(`NOT MEASURED (what the bench measures is gone): ${gone.map((c) => `${c.output.replace("projection-", "")} in "${c.row}"`).join(", ")}`);
    process.exitCode = 1;
  }
} finally {
  await host.close();
  await closeBrowser();
  // A profile's places are lines of the page it ran: that page is kept.
  if (PROFILE) console.log(`The page profiled: ${outDir}`);
  else await rm(outDir, { recursive: true, force: true });
}
