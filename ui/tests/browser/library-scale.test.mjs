// A library of 10,000 songs in the real console page on the test host: the Lyrics list draws only
// the rows in view, scrolls to the last song, and a search finds one song; a later start shows the
// stored list at once and takes in a file edited meanwhile.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { openConsole, startConsoleHost } from "./library_console.mjs";

const COUNT = 10000;
let env, page, songsDir;

const songText = (n) => `TITLE: Hymn ${n}\nARTIST: Writer ${n % 97}\nCATEGORY: hymn\n\nVerse of hymn ${n}\nsecond line\n\n\nChorus of hymn ${n}`;
const rows = () => page.locator(".kivo-lib-row");

before(async () => {
  env = await startConsoleHost("kivo-library-scale-");
  songsDir = path.join(env.host.documents, "Kivo", "Library", "Songs");
  await mkdir(songsDir, { recursive: true });
  for (let n = 0; n < COUNT; n += 500) {
    await Promise.all(Array.from({ length: Math.min(500, COUNT - n) }, (_, i) => writeFile(path.join(songsDir, `Hymn_${n + i}.txt`), songText(n + i))));
  }
  // The songs were written after the page started: a reload reads them.
  await env.page.reload();
  page = await openConsole(env.host, env.page);
});

after(async () => {
  await env?.close();
});

const lastSlot = () => page.locator(`.kivo-lib-slot[data-index="${COUNT - 1}"]`);

test("10,000 songs: the list draws only the rows in view, scrolls to the end, and a search finds one song", async () => {
  await page.click('.kivo-header-tab[data-tab="songs"]');
  await rows().first().waitFor({ timeout: 120000 });
  // The first songs show while the rest are read; then the list holds them all.
  await page.waitForFunction((n) => {
    const list = document.querySelector('[data-tab-content="songs"] .kivo-lib-list');
    return list && Number(list.querySelector(".kivo-lib-window")?.getAttribute("data-rows")) === n && list.scrollHeight > n * 30;
  }, COUNT, { timeout: 120000 });
  const drawn = await rows().count();
  assert.ok(drawn > 5 && drawn < 100, `${drawn} rows in the page`);

  await page.evaluate(() => {
    const list = document.querySelector('[data-tab-content="songs"] .kivo-lib-list');
    list.scrollTop = list.scrollHeight;
  });
  await lastSlot().locator(".kivo-lib-row-title").waitFor();
  assert.match(await lastSlot().locator(".kivo-lib-row-title").innerText(), /^Hymn \d+$/);
  assert.ok((await rows().count()) < 100);

  const search = page.getByPlaceholder("SEARCH TITLES OR KEYWORDS...");
  await search.fill("hymn 7777");
  await page.waitForFunction(() => document.querySelectorAll(".kivo-lib-row").length === 1);
  assert.equal(await rows().locator(".kivo-lib-row-title").innerText(), "Hymn 7777");
  // A click previews it, as in a short list.
  await rows().first().click();
  await page.locator("#subpanel-song-item-1").waitFor();
  await search.fill("writer 13");
  await page.waitForFunction(() => document.querySelectorAll(".kivo-lib-row").length > 5);
  assert.match(await rows().first().innerText(), /Writer 13/);
});

test("a later start lists the stored songs and takes in a file edited meanwhile", async () => {
  await writeFile(path.join(songsDir, "Hymn_4242.txt"), songText(4242).replace("Verse of hymn 4242", "A new first verse"));
  await page.reload();
  page = await openConsole(env.host, page);
  await page.click('.kivo-header-tab[data-tab="songs"]');
  await rows().first().waitFor();
  await page.getByPlaceholder("SEARCH TITLES OR KEYWORDS...").fill("hymn 4242");
  await page.waitForFunction(() => document.querySelectorAll(".kivo-lib-row").length === 1);
  await rows().click();
  await page.locator(".kivo-sub-panel", { hasText: "A new first verse" }).waitFor();
  const reads = await page.evaluate(() => JSON.parse(localStorage.getItem("kivo_song_files") ?? "{}"));
  assert.equal(Object.keys(reads).length, COUNT);
});
