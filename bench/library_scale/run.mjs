// The song library at scale, by hand (after `cmake --build build`):
//   node bench/library_scale/run.mjs [--songs 100,1000,10000] [--keys 12]
// For each size: a fresh test host with that many generated song files in the library's Songs
// folder and the real console page in Chromium. First start: from the page's load until the Lyrics
// list shows its first row (the tab opened as soon as the shell is there), and from the load until
// the shell (the status bar) shows. Second start (a reload over the same data): the same two
// figures. Then a search typed key by key: per key, from the input event until the list is drawn
// again (the next animation frame after React's commit), p50/p95/max. Then the page's JS heap.
// Goals at 10,000 songs: list within 5 s on a first start and within 1 s on a second, search p95
// under 50 ms per key, the shell as fast as with 100 songs.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { openConsole } from "../../ui/tests/browser/library_console.mjs";
import { buildConsolePage, closeBrowser, startHost } from "../../ui/tests/browser/harness.mjs";

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const SIZES = option("--songs", "100,1000,10000").split(",").map(Number).filter((n) => n > 0);
const KEYS = Number(option("--keys", "12"));
const QUERY = "hymn 4321 verse".slice(0, KEYS);

const songText = (n) =>
  `TITLE: Hymn ${n}\nARTIST: Writer ${n % 97}\nCATEGORY: hymn\n\n` +
  Array.from({ length: 4 }, (_, v) => `Verse ${v + 1} of hymn ${n}\nA second line of words\nAnd a third one`).join("\n\n\n");

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (x) => `${x.toFixed(0)} ms`;

// From the page's navigation start: when the shell showed and when the Lyrics list had a row.
async function startTimes(page) {
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 120000 });
  const shell = await page.evaluate(() => performance.now());
  // The connect-a-phone dialog of a later start stays over the console; the tab opens beneath it.
  await page.$eval('.kivo-header-tab[data-tab="songs"]', (tab) => tab.click());
  await page.waitForSelector('[data-tab-content="songs"] .kivo-lib-row', { state: "attached", timeout: 300000 });
  const list = await page.evaluate(() => performance.now());
  return { shell, list };
}

async function searchTimes(page) {
  const field = page.getByPlaceholder("SEARCH TITLES OR KEYWORDS...");
  await field.fill("");
  await field.focus();
  const times = [];
  for (const key of QUERY) {
    const t = await page.evaluate(
      (k) =>
        new Promise((resolve) => {
          const input = document.activeElement;
          const start = performance.now();
          const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
          setter.call(input, input.value + k);
          input.dispatchEvent(new Event("input", { bubbles: true }));
          // React commits synchronously for a discrete input; the frame after it is the list drawn.
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
        }),
      key,
    );
    times.push(t);
  }
  await field.fill("");
  return times;
}

const rows = [];
for (const size of SIZES) {
  const outDir = await buildConsolePage("kivo-bench-library-");
  const host = await startHost({ assets: outDir, timeout: 60000 });
  try {
    const songs = path.join(host.documents, "Kivo", "Library", "Songs");
    await mkdir(songs, { recursive: true });
    for (let n = 0; n < size; n += 500)
      await Promise.all(Array.from({ length: Math.min(500, size - n) }, (_, i) => writeFile(path.join(songs, `Hymn_${n + i}.txt`), songText(n + i))));
    let page = await openConsole(host);
    // The first start proper: the tour and phone dialog are gone, the page database is empty.
    await page.evaluate(async () => {
      localStorage.removeItem("kivo_songs_backup");
      localStorage.removeItem("kivo_song_files");
      await new Promise((r) => { const q = indexedDB.open("KivoWorshipDB"); q.onsuccess = () => { const db = q.result; const tx = db.transaction("songs", "readwrite"); tx.objectStore("songs").clear(); tx.oncomplete = () => { db.close(); r(); }; }; });
    });
    await page.reload();
    const first = await startTimes(page);
    await page.waitForFunction((n) => Object.keys(JSON.parse(localStorage.getItem("kivo_song_files") ?? "{}")).length >= n, size, { timeout: 300000 });
    await page.reload();
    const second = await startTimes(page);
    page = await openConsole(host, page);
    const keys = await searchTimes(page);
    const heap = await page.evaluate(() => (performance.memory ? performance.memory.usedJSHeapSize / 1048576 : NaN));
    rows.push({ size, first, second, keys, heap });
    console.log(
      `${String(size).padStart(6)} songs | first start: shell ${ms(first.shell)}, list ${ms(first.list)}` +
        ` | second start: shell ${ms(second.shell)}, list ${ms(second.list)}` +
        ` | search per key p50 ${ms(pct(keys, 50))} p95 ${ms(pct(keys, 95))} max ${ms(Math.max(...keys))}` +
        ` | JS heap ${heap.toFixed(0)} MiB`,
    );
  } finally {
    await host.close();
    await closeBrowser();
  }
}
if (rows.length > 1) {
  const a = rows[0], b = rows.at(-1);
  console.log(`shell time ${b.size} vs ${a.size} songs, second start: ${(b.second.shell / a.second.shell).toFixed(2)}x`);
}
