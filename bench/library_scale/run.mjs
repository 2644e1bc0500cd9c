// The song library at scale, by hand (after `cmake --build build`):
//   node bench/library_scale/run.mjs [--songs 100,1000,10000] [--rounds 3] [--profile]
// For each size: a fresh test host and the real console page in Chromium; the generated song files
// are put into the library's Songs folder once the page is open, the page database and its local
// copies are emptied, and the page is loaded again. First start: from the page's load until the
// shell (the status bar) shows, until the Lyrics list shows its first row (the tab opened as soon as
// the shell is there), until the list holds every song, and until the sync has stored them all.
// Second start (a reload over the same data): shell and first row, and the main thread's long tasks
// from the load until 2 s after the list showed (total and longest: how long the page froze). Then a search typed key by key
// with real key presses: per key, from the key's press until the frame that shows the
// filtered list has been painted, p50/p95/max. The floor of that measure is printed beside it: the
// same keys typed into a plain text field of the page that nothing listens to. Then the JS heap.
// Goals at 10,000 songs: list within 5 s on a first start and within 1 s on a second, search p95
// under 50 ms per key, the shell as fast as with 100 songs.
// --profile: the page is built unminified, and one more round of the search is typed under a trace
// and a CPU profile; where its time went is printed (see where.mjs). BENCH_KEYS=1 prints every key.
import { mkdir, rm, writeFile } from "node:fs/promises";
import { loadavg } from "node:os";
import path from "node:path";
import { openConsole } from "../../ui/tests/browser/library_console.mjs";
import { buildConsolePage, closeBrowser, startHost } from "../../ui/tests/browser/harness.mjs";
import { profileKeys } from "./where.mjs";

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const SIZES = option("--songs", "100,1000,10000").split(",").map(Number).filter((n) => n > 0);
const ROUNDS = Number(option("--rounds", "3"));
const PROFILE = process.argv.includes("--profile");
// Typed key by key; every key but the first four changes what the list shows.
const QUERY = "hymn 4321";

const songText = (n) =>
  `TITLE: Hymn ${n}\nARTIST: Writer ${n % 97}\nCATEGORY: hymn\n\n` +
  Array.from({ length: 4 }, (_, v) => `Verse ${v + 1} of hymn ${n}\nA second line of words\nAnd a third one`).join("\n\n\n");

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (x) => `${x.toFixed(0)} ms`;
const kchars = (n) => `${(n / 1024).toFixed(0)} Ki characters`;

// From the page's navigation start: when the shell showed, when the Lyrics list had a row, and when
// it held all `size` songs.
async function startTimes(page, size) {
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 120000 });
  const shell = await page.evaluate(() => performance.now());
  // The connect-a-phone dialog of a later start stays over the console; the tab opens beneath it.
  await page.$eval('.kivo-header-tab[data-tab="songs"]', (tab) => tab.click());
  const seen = (full) =>
    page.evaluate(
      ({ full, size }) =>
        new Promise((resolve) => {
          const check = () => {
            const list = document.querySelector('[data-tab-content="songs"] .kivo-lib-list');
            // A list that names its rows (data-rows) fills batch by batch; one that does not, at once.
            const rows = list?.querySelector(".kivo-lib-window")?.getAttribute("data-rows");
            const ok = list && list.querySelector(".kivo-lib-row") && (!full || rows == null || Number(rows) >= size);
            if (ok) resolve(performance.now());
            else requestAnimationFrame(check);
          };
          check();
        }),
      { full, size },
    );
  const list = await seen(false);
  const whole = await seen(true);
  return { shell, list, whole };
}

/**
 * Types `text` into the focused field with real key presses and answers, per key, the time from
 * the key's press (its keydown event) until the frame after it has been painted (a task queued from that frame's
 * animation callback runs once the frame is painted). React commits the list for a key inside the
 * input event, so that frame is the one that shows the filtered list.
 */
async function typeTimes(page, text) {
  const times = [];
  for (const key of text) {
    await page.evaluate(() => {
      window.__keyTime = new Promise((resolve) => {
        let start = NaN;
        addEventListener("keydown", (e) => (start = e.timeStamp), { once: true, capture: true });
        addEventListener(
          "input",
          () => {
            requestAnimationFrame(() => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => resolve(performance.now() - start);
              channel.port2.postMessage(null);
            });
          },
          { once: true, capture: true },
        );
      });
    });
    await page.keyboard.press(key === " " ? "Space" : key);
    times.push(await page.evaluate(() => window.__keyTime));
    // About the pace of someone typing.
    await page.waitForTimeout(80);
  }
  return times;
}

async function clearField(page) {
  await page.locator(":focus").fill("");
  await page.waitForTimeout(300);
}

async function searchTimes(page) {
  const field = page.getByPlaceholder("SEARCH TITLES OR KEYWORDS...");
  await field.fill("");
  await field.focus();
  const keys = [];
  for (let r = 0; r < ROUNDS; r++) {
    keys.push(...(await typeTimes(page, QUERY)));
    await clearField(page);
  }
  await field.fill("");
  // The floor: the same keys into a field of its own that nothing listens to.
  await page.evaluate(() => {
    const plain = document.createElement("input");
    plain.id = "bench-plain-field";
    plain.style.cssText = "position:fixed;left:0;top:0;width:200px;z-index:99999";
    document.body.append(plain);
  });
  await page.focus("#bench-plain-field");
  const floor = [];
  for (let r = 0; r < ROUNDS; r++) {
    floor.push(...(await typeTimes(page, QUERY)));
    await clearField(page);
  }
  await page.evaluate(() => document.getElementById("bench-plain-field").remove());
  if (PROFILE) {
    await field.focus();
    await profileKeys(page, QUERY.length, async () => {
      await typeTimes(page, QUERY);
    });
    await clearField(page);
  }
  return { keys, floor };
}

/** BENCH_START_TRACE=1: what the second start's longest main-thread tasks held (self time by event, and the scripts they ran). */
function printLongestTask(trace) {
  const events = trace.traceEvents ?? trace;
  const mains = events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const tasks = events.filter((e) => e.ph === "X" && e.name === "RunTask" && mains.some((m) => m.pid === e.pid && m.tid === e.tid)).sort((a, b) => b.dur - a.dur).slice(0, 3);
  for (const t of tasks) {
    const inside = events.filter((e) => e.pid === t.pid && e.tid === t.tid && e.ph === "X" && e.ts >= t.ts && e.ts + (e.dur ?? 0) <= t.ts + t.dur && e !== t);
    const by = new Map();
    for (const e of inside) {
      const d = e.args?.data ?? {};
      const name = `${e.name}${d.functionName ? ` ${d.functionName}` : ""}${d.url ? ` ${String(d.url).split("/").pop()}:${d.lineNumber ?? ""}` : ""}`;
      by.set(name, (by.get(name) ?? 0) + e.dur);
    }
    console.log(`  a task of ${(t.dur / 1000).toFixed(0)} ms held (total time of nested events):`);
    for (const [name, us] of [...by].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log(`    ${(us / 1000).toFixed(1).padStart(7)} ms  ${name}`);
  }
}

const rows = [];
for (const size of SIZES) {
  const outDir = await buildConsolePage("kivo-bench-library-", { minify: !PROFILE });
  const host = await startHost({ assets: outDir, timeout: 60000 });
  try {
    // The page opens over an empty Songs folder (past the tour); then the songs arrive.
    let page = await openConsole(host);
    // Long tasks of the main thread from each load on (how long the page was frozen at a start).
    await page.addInitScript(() => {
      window.__longTasks = [];
      new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: "longtask", buffered: true });
    });
    const songs = path.join(host.documents, "Kivo", "Library", "Songs");
    await mkdir(songs, { recursive: true });
    for (let n = 0; n < size; n += 500)
      await Promise.all(Array.from({ length: Math.min(500, size - n) }, (_, i) => writeFile(path.join(songs, `Hymn_${n + i}.txt`), songText(n + i))));
    // The first start proper: the page database and its copies are empty.
    await page.evaluate(async () => {
      localStorage.removeItem("kivo_songs_backup");
      localStorage.removeItem("kivo_song_files");
      await new Promise((r) => { const q = indexedDB.open("KivoWorshipDB"); q.onsuccess = () => { const db = q.result; const tx = db.transaction("songs", "readwrite"); tx.objectStore("songs").clear(); tx.oncomplete = () => { db.close(); r(); }; }; });
    });
    await page.reload();
    const first = await startTimes(page, size);
    // The sync has stored every song once its record of the files is written.
    first.synced = await page.evaluate(
      (n) =>
        new Promise((resolve) => {
          const check = () => {
            if (Object.keys(JSON.parse(localStorage.getItem("kivo_song_files") ?? "{}")).length >= n) resolve(performance.now());
            else setTimeout(check, 20);
          };
          check();
        }),
      size,
    );
    // Past the sync's last writes (the local copy).
    await page.waitForTimeout(2000);
    const tracing = process.env.BENCH_START_TRACE ? page.context().browser().startTracing(page, { categories: ["devtools.timeline", "v8.execute", "disabled-by-default-devtools.timeline"] }) : null;
    await tracing;
    await page.reload();
    const second = await startTimes(page, size);
    // What froze the page on the second start, until 2 s after its list showed.
    await page.waitForTimeout(2000);
    if (tracing) printLongestTask(JSON.parse((await page.context().browser().stopTracing()).toString("utf8")));
    second.frozen = await page.evaluate(() => ({ total: window.__longTasks.reduce((a, b) => a + b, 0), longest: Math.max(0, ...window.__longTasks) }));
    // What the page keeps in local storage (read and written whole on its thread, under a quota of
    // a few megabytes): the song copy, the index of the song files, and everything.
    const stored = await page.evaluate(() => {
      let all = 0;
      for (let i = 0; i < localStorage.length; i++) all += localStorage.key(i).length + (localStorage.getItem(localStorage.key(i))?.length ?? 0);
      return { copy: localStorage.getItem("kivo_songs_backup")?.length ?? 0, index: localStorage.getItem("kivo_song_files")?.length ?? 0, all };
    });
    page = await openConsole(host, page);
    await page.waitForTimeout(2000);
    const { keys, floor } = await searchTimes(page);
    const heap = await page.evaluate(() => (performance.memory ? performance.memory.usedJSHeapSize / 1048576 : NaN));
    rows.push({ size, first, second, keys, heap });
    if (process.env.BENCH_KEYS) console.log("keys", keys.map((x) => x.toFixed(0)).join(" "), "| floor", floor.map((x) => x.toFixed(0)).join(" "));
    const spread = (xs) => `p50 ${ms(pct(xs, 50))} p95 ${ms(pct(xs, 95))} max ${ms(Math.max(...xs))}`;
    console.log(
      `${String(size).padStart(6)} songs | first start: shell ${ms(first.shell)}, first row ${ms(first.list)} (${ms(first.list - first.shell)} after the tab opened)` +
        `, whole list ${ms(first.whole)}, stored ${ms(first.synced)}` +
        ` | second start: shell ${ms(second.shell)}, first row ${ms(second.list)} (${ms(second.list - second.shell)} after)` +
        `, long tasks ${ms(second.frozen.total)} (longest ${ms(second.frozen.longest)}; goal: none over 200 ms)` +
        ` | local storage: song copy ${kchars(stored.copy)}, file index ${kchars(stored.index)}, all keys ${kchars(stored.all)}` +
        ` | search per key (${keys.length} keys) ${spread(keys)}; floor ${spread(floor)}` +
        ` | JS heap ${heap.toFixed(0)} MiB | load average ${loadavg().map((x) => x.toFixed(1)).join(" ")}`,
    );
  } finally {
    await host.close();
    await closeBrowser();
    await rm(outDir, { recursive: true, force: true });
  }
}
if (rows.length > 1) {
  const a = rows[0], b = rows.at(-1);
  console.log(`shell time ${b.size} vs ${a.size} songs, second start: ${(b.second.shell / a.second.shell).toFixed(2)}x`);
}
