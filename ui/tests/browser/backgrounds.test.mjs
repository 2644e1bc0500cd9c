// The backgrounds tab in the real console page on the test host: two pictures and a video with a
// dark start are added through the add-background dialog and show their card pictures (the
// video's poster is not black); selection by Ctrl and Shift, a dragged reorder that is stored,
// a colour from the detail panel, and a picture assigned to lyrics that shows behind a live song
// on the audience output. Screenshots land under test-artifacts/backgrounds.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { dragOnto, openConsole, startConsoleHost, storeRecords } from "./library_console.mjs";

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "backgrounds") : path.join(buildDir, "test-artifacts", "backgrounds");
const SONG = { title: "Morning", lyrics: ["first line", "second line"], slide: 0 };

let host, page, closeHost, media;

const card = (name) => page.locator(".kivo-bg-card", { has: page.locator(".kivo-bg-name", { hasText: name }) });
const cardNames = () => page.$$eval('[data-group="Images"] .kivo-bg-name', (els) => els.map((e) => e.textContent));

/** The mean brightness (0 to 255) of a shown picture. */
const brightness = (locator) =>
  locator.evaluate((img) => {
    const c = document.createElement("canvas");
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let sum = 0;
    for (let i = 0; i < d.length; i += 4) sum += (d[i] + d[i + 1] + d[i + 2]) / 3;
    return sum / (d.length / 4);
  });

before(async () => {
  media = await mkdtemp(path.join(tmpdir(), "kivo-bg-media-"));
  await run("convert", ["-size", "320x180", "xc:#c03030", path.join(media, "red.png")]);
  await run("convert", ["-size", "320x180", "xc:#3050d0", path.join(media, "blue.png")]);
  await writeFile(path.join(media, "notes.txt"), "not a picture");
  await run("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", "color=c=black:s=320x180:d=2:r=15",
    "-f", "lavfi", "-i", "testsrc=s=320x180:d=6:r=15",
    "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]",
    "-c:v", "libvpx", "-b:v", "200k", "-g", "15", path.join(media, "sunrise.webm"),
  ]);
  ({ host, page, close: closeHost } = await startConsoleHost("kivo-backgrounds-"));
  await mkdir(shots, { recursive: true });
});

after(async () => {
  await closeHost?.();
  if (media) await rm(media, { recursive: true, force: true });
});

test("two pictures and a video added through the dialog show their pictures; the video's poster skips its dark start", async () => {
  await page.click('.kivo-header-tab[data-tab="media"]');
  await page.click('[data-role="add-background"]');
  await page.setInputFiles('[data-role="file-input"]', [path.join(media, "red.png"), path.join(media, "notes.txt")]);
  await page.waitForSelector('[data-role="refused"]:has-text("Not a supported background file: notes.txt")');
  await page.setInputFiles('[data-role="file-input"]', [path.join(media, "blue.png"), path.join(media, "sunrise.webm")]);
  assert.equal(await page.$('[data-role="refused"]'), null);
  await page.waitForSelector('[data-role="headline"]:text("3 files ready")');
  await page.click('[data-role="import"]');
  await page.waitForSelector(".kivo-media-modal", { state: "detached", timeout: 30000 });
  await page.waitForSelector('[data-group="Videos"] .kivo-bg-card');
  assert.equal((await cardNames()).length, 2);

  // The files landed in the library's kind folders.
  const lib = path.join(host.documents, "Kivo", "Library", "Media");
  assert.equal((await readdir(path.join(lib, "images"))).length, 2);
  assert.deepEqual((await readdir(path.join(lib, "videos"))).map((n) => n.replace(/^\d+_/, "")), ["sunrise.webm"]);

  const red = card("red.png").locator("img.kivo-bg-picture");
  await red.waitFor();
  await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, await red.elementHandle());
  const poster = card("sunrise.webm").locator('img[data-role="video-thumb"]');
  await poster.waitFor({ timeout: 20000 });
  await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, await poster.elementHandle());
  assert.ok((await brightness(poster)) > 12, "the video's card picture is not a dark frame");
  await page.screenshot({ path: path.join(shots, "added.png") });
});

test("Ctrl toggles, Shift adds the range from the anchor in the listing's order, Escape clears", async () => {
  // Newest first: the video, then the second picture, then the first; the groups show the pictures first.
  const [second, first] = await cardNames();
  await card(first).click({ modifiers: ["Control"] });
  await card("sunrise.webm").click({ modifiers: ["Shift"] });
  await page.waitForSelector('[data-role="selection-bar"]:has-text("3 items selected")');
  await card(second).click({ modifiers: ["Control"] });
  await page.waitForSelector('[data-role="selection-bar"]:has-text("2 items selected")');
  // A Shift range from the second picture to the video holds just those two.
  await page.keyboard.press("Escape");
  await page.waitForSelector('[data-role="selection-bar"]', { state: "detached" });
  await card(second).click({ modifiers: ["Control"] });
  await card("sunrise.webm").click({ modifiers: ["Shift"] });
  await page.waitForSelector('[data-role="selection-bar"]:has-text("2 items selected")');
  await page.keyboard.press("Escape");
  await page.waitForSelector('[data-role="selection-bar"]', { state: "detached" });
});

test("dragging the second picture onto the first reorders them and the order is stored", async () => {
  const [first, second] = await cardNames();
  await dragOnto(page, card(second), card(first));
  await page.waitForFunction((n) => document.querySelector('[data-group="Images"] .kivo-bg-name')?.textContent === n, second);
  const records = await storeRecords(page, "mediaItems");
  const order = Object.fromEntries(records.map((r) => [r.name, r.order]));
  assert.ok(order[second] < order[first], JSON.stringify(order));
  await page.reload();
  await openConsole(host, page);
  await page.click('.kivo-header-tab[data-tab="media"]');
  await page.waitForSelector('[data-group="Images"] .kivo-bg-card');
  assert.deepEqual(await cardNames(), [second, first]);
});

test("a custom colour added in the detail panel goes live and is kept", async () => {
  await page.click('[data-role="add-color"]');
  await page.waitForSelector('.kivo-bg-detail[data-view="colors"]');
  await page.fill('[data-role="hex"]', "1e40af");
  await page.click('button[title="Add color to palette"]');
  await page.waitForSelector('.kivo-color-card[data-hex="#1E40AF"][data-live] >> nth=1');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("kivo_custom_bg_colors")));
  assert.deepEqual(stored.map((c) => [c.name, c.hex]), [["Color #1E40AF", "#1E40AF"]]);
  await page.click('button[title="Close color backgrounds"]');
});

test("a picture assigned to lyrics shows behind a live song on the output", async () => {
  await card("red.png").hover();
  await card("red.png").locator('[data-role="options"]').click();
  await page.click("text=Set as lyrics background");
  await page.waitForFunction(() => {
    const el = [...document.querySelectorAll(".kivo-bg-card")].find((c) => c.textContent.includes("red.png"));
    return el?.getAttribute("title") === "Background for Lyrics";
  });

  await page.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  const output = await host.waitForPage("projection-main", 30000);
  await output.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
  await host.emit("remote_command_project_song", SONG);
  await output.waitForSelector(".kivo-projection-window .kivo-output-text:has-text('first line')", { timeout: 20000 });
  const layer = output.locator('.kivo-projection-window img.kivo-bg-image[data-role="active"]');
  await layer.waitFor({ timeout: 20000 });
  assert.match(decodeURIComponent(await layer.getAttribute("src")), /red\.png/);
  await output.waitForFunction((el) => el.complete && el.naturalWidth > 0, await layer.elementHandle());
  await output.screenshot({ path: path.join(shots, "song-on-red.png") });
});

test("a frame snapped from the video becomes a picture background kept as a library file", async () => {
  // The song that went live took the library to its own tab.
  await page.click('.kivo-header-tab[data-tab="media"]');
  await card("sunrise.webm").hover();
  await card("sunrise.webm").locator('[data-role="snap"]').click();
  await page.waitForSelector("text=Created image background from video frame!", { timeout: 20000 });
  // The tab shows it the next time it lists.
  await page.click('.kivo-header-tab[data-tab="songs"]');
  await page.click('.kivo-header-tab[data-tab="media"]');
  await card("sunrise (Frame)").waitFor();
  const images = await readdir(path.join(host.documents, "Kivo", "Library", "Media", "images"));
  assert.ok(images.some((n) => n.endsWith("_sunrise (Frame).jpg")), images.join(", "));
  const frame = (await storeRecords(page, "mediaItems")).find((r) => r.name === "sunrise (Frame)");
  assert.match(frame.url, /sunrise \(Frame\)\.jpg$/);
  assert.ok(!frame.url.startsWith("data:") && !frame.thumbnail.startsWith("data:"));
});
