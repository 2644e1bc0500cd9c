// The library in the real console page on the test host, with the real core's library folder:
// song files are read into the Lyrics list, an empty Songs folder keeps the library, a song saved
// in the page lands as a file; a song's slides step through preview and live with the live mark
// following; a presentation's slides list and go live; bookmarks keep a dragged order.
// Screenshots land under test-artifacts/library.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { closeBrowser, startHost, buildConsolePage } from "./harness.mjs";
import { dragOnto, openConsole as openConsoleAt, pngBytes } from "./library_console.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "library") : path.join(buildDir, "test-artifacts", "library");
let host, page, outDir, songsDir;

const GRACE = [
  "TITLE: Amazing Grace",
  "ARTIST: John Newton",
  "CATEGORY: hymn",
  "",
  "Amazing grace! How sweet the sound\nThat saved a wretch like me!",
  "",
  "",
  "'Twas grace that taught my heart to fear,\nAnd grace my fears relieved;",
  "",
  "",
  "Through many dangers, toils and snares,\nI have already come;",
].join("\n");
// A file from another computer: CRLF line ends and head keys in small letters.
const STILL = "title: Be Still My Soul\r\nartist: Katharina von Schlegel\r\n\r\nBe still, my soul: the Lord is on thy side.\r\n\r\n\r\nBe still, my soul: thy God doth undertake";

const pngIn = (color) => pngBytes(page, color);
const live = () => page.evaluate(() => JSON.parse(localStorage.getItem("kivo_live_projection_state") ?? "{}"));
const row = (title) => page.locator(".kivo-lib-row", { hasText: title });
const card = (n) => page.locator(`#subpanel-song-item-${n}`);

async function openConsole() {
  page = await openConsoleAt(host, page && !page.isClosed() ? page : null);
}

before(async () => {
  outDir = await buildConsolePage("kivo-library-");
  host = await startHost({ assets: outDir });
  songsDir = path.join(host.documents, "Kivo", "Library", "Songs");
  await mkdir(songsDir, { recursive: true });
  await writeFile(path.join(songsDir, "Amazing_Grace.txt"), GRACE);
  await writeFile(path.join(songsDir, "be_still.txt"), STILL);
  await openConsole();
  await mkdir(shots, { recursive: true });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

describe("songs and the library folder", () => {
  test("song files in the Songs folder appear in the Lyrics list after the sync", async () => {
    await page.click('.kivo-header-tab[data-tab="songs"]');
    await row("Amazing Grace").waitFor();
    await row("Be Still My Soul").getByText("Katharina von Schlegel").waitFor();
  });

  test("a song steps through preview and live, and the live mark follows", async () => {
    await row("Amazing Grace").click();
    await card(2).waitFor();
    await page.waitForSelector("#subpanel-song-item-0[data-selected]");
    await card(1).click();
    await page.waitForSelector("#subpanel-song-item-1[data-selected]");
    await card(1).getByRole("button", { name: "GO LIVE" }).click();
    await page.waitForSelector("#subpanel-song-item-1[data-live]");
    let state = await live();
    assert.equal(state.liveTab, "songs");
    assert.equal(state.liveSlide, 1);
    // Two clicks within the double-click window put the card live instead of previewing it twice.
    await card(0).dblclick();
    await page.waitForSelector("#subpanel-song-item-0[data-live]");
    assert.equal(await page.locator(".kivo-sub-panel [data-live]").count(), 1);
    // The console's next step moves the live slide, and the mark with it.
    await page.locator(".kivo-cv-header").click();
    await page.keyboard.press("ArrowRight");
    await page.waitForSelector("#subpanel-song-item-1[data-live]");
    state = await live();
    assert.equal(state.liveSlide, 1);
    assert.match(state.resolvedContent.slideText ?? state.liveOverrideText ?? "", /'Twas grace/);
    await page.screenshot({ path: path.join(shots, "lyrics-live-1360x800.png") });
  });

  test("a song saved in the page lands as a file in the library folder", async () => {
    await page.locator(".kivo-lib-tile", { hasText: "Add Song" }).click();
    const studio = page.locator(".kivo-song-studio");
    await studio.getByPlaceholder("Song title").fill("Morning Song!");
    await studio.getByRole("textbox", { name: "Lyrics" }).fill("Morning has broken\nLike the first morning\n\n\nBlackbird has spoken");
    await studio.locator("[data-deck-slide='1']").waitFor();
    await page.screenshot({ path: path.join(shots, "song-studio-1360x800.png") });
    await studio.getByRole("button", { name: "Save Song" }).click();
    await studio.waitFor({ state: "detached" });
    await row("Morning Song!").waitFor();
    let files = [];
    for (let i = 0; i < 50 && !files.some((f) => f.endsWith("_morning_song_.txt")); i++) {
      files = await readdir(songsDir);
      await new Promise((r) => setTimeout(r, 100));
    }
    const file = files.find((f) => f.endsWith("_morning_song_.txt"));
    assert.ok(file, `no song file among ${files.join(", ")}`);
    assert.match(file, /^[0-9a-f-]{36}_morning_song_\.txt$/);
    assert.equal(await readFile(path.join(songsDir, file), "utf8"),
      "TITLE: Morning Song!\nCATEGORY: worship\n\nMorning has broken\nLike the first morning\n\n\nBlackbird has spoken");
  });

  test("an emptied Songs folder keeps the songs, says so in the log, and gets their files again", async () => {
    for (const f of await readdir(songsDir)) await rm(path.join(songsDir, f));
    await page.reload();
    await openConsole();
    await page.click('.kivo-header-tab[data-tab="songs"]');
    await host.waitForLog("The Songs folder is empty: kept all 3 songs of the library", 90000);
    for (const t of ["Amazing Grace", "Be Still My Soul", "Morning Song!"]) await row(t).waitFor();
    assert.equal((await readdir(songsDir)).length, 3);
  });
});

describe("presentations and bookmarks", () => {
  test("a presentation of pictures lists its slides and goes live", async () => {
    await page.click('.kivo-header-tab[data-tab="powerpoint"]');
    const picks = [];
    for (const [i, c] of ["#c0392b", "#27ae60", "#2980b9"].entries()) {
      picks.push({ name: `easter_${i + 1}.png`, mimeType: "image/png", buffer: Buffer.from(await pngIn(c)) });
    }
    await page.setInputFiles('input[data-upload="images"]', picks);
    await page.locator(".kivo-ppt-item", { hasText: "easter_1 (Slides)" }).waitFor();
    await page.locator("#subpanel-ppt-item-2").waitFor();
    await page.locator("#subpanel-ppt-item-1").dblclick();
    await page.waitForSelector("#subpanel-ppt-item-1[data-live]");
    const state = await live();
    assert.equal(state.liveTab, "powerpoint");
    assert.match(state.liveItem, /^ppt:[a-z0-9]{9}:1$/);
    await page.screenshot({ path: path.join(shots, "slides-live-1360x800.png") });
  });

  test("a picture over 5 MB stops an image import and names the file", async () => {
    const big = { name: "huge.png", mimeType: "image/png", buffer: Buffer.alloc(6 * 1024 * 1024, 1) };
    const small = { name: "small.png", mimeType: "image/png", buffer: Buffer.from(await pngIn("#000")) };
    await page.setInputFiles('input[data-upload="images"]', [small, big]);
    await page.getByText('File "huge.png" exceeds the 5MB size limit.').waitFor();
    assert.equal(await page.locator(".kivo-ppt-item").count(), 1);
  });

  test("Shift-clicking a slide with no anchor selects from the first", async () => {
    const item = page.locator(".kivo-ppt-item").first();
    await item.locator(".kivo-ppt-tile[data-slide='2']").click({ modifiers: ["Shift"] });
    await item.getByText("3 selected").waitFor();
    await page.keyboard.press("Escape");
    await item.locator(".kivo-ppt-selbar").getByText("3 Slides").waitFor();
  });

  test("bookmarks keep a dragged order after a reload", async () => {
    await page.click('.kivo-header-tab[data-tab="songs"]');
    for (const t of ["Amazing Grace", "Be Still My Soul", "Morning Song!"]) {
      await row(t).getByTitle("Bookmark song").click();
      await row(t).getByTitle("Remove bookmark").waitFor();
    }
    await page.click('.kivo-header-tab[data-tab="bookmarks"]');
    const titles = () => page.locator(".kivo-bm-item .kivo-lib-row-title").allTextContents();
    await page.locator(".kivo-bm-item").nth(2).waitFor();
    assert.deepEqual(await titles(), ["Amazing Grace", "Be Still My Soul", "Morning Song!"]);
    await dragOnto(page, page.locator(".kivo-bm-item").nth(2).locator(".kivo-bm-grip"), page.locator(".kivo-bm-item").nth(0));
    await page.getByText("Bookmark order saved").waitFor();
    assert.deepEqual(await titles(), ["Morning Song!", "Amazing Grace", "Be Still My Soul"]);
    await page.screenshot({ path: path.join(shots, "bookmarks-1360x800.png") });
    await page.reload();
    await openConsole();
    await page.click('.kivo-header-tab[data-tab="bookmarks"]');
    await page.locator(".kivo-bm-item").nth(2).waitFor();
    assert.deepEqual(await titles(), ["Morning Song!", "Amazing Grace", "Be Still My Soul"]);
    const backup = JSON.parse(await readFile(path.join(host.documents, "Kivo", "Library", "bookmarks.json"), "utf8"));
    assert.deepEqual(backup.map((b) => b.title), ["Morning Song!", "Amazing Grace", "Be Still My Soul"]);
  });
});
