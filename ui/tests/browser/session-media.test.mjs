// A session moved to another computer keeps its media: the real console of one profile adds a
// picture and a video as backgrounds, makes the picture the default background and the video the
// lyrics background, and exports the session through the File menu; a fresh profile opens it.
// There the Media tab lists both, their pictures load from the new library, and no stored record
// (page database, carried keys, media.json) still names the old profile's library.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { openConsole, startConsoleHost, storeRecords } from "./library_console.mjs";

const run = promisify(execFile);
let media, closeHost;

const library = (host) => path.join(host.documents, "Kivo", "Library");
const card = (page, name) => page.locator(".kivo-bg-card", { has: page.locator(".kivo-bg-name", { hasText: name }) });

/** Everything the page keeps about media, as one text: its stores and the carried keys. */
const storedText = async (page) => {
  const stores = {};
  for (const name of ["mediaItems", "settings", "bookmarks"]) stores[name] = await storeRecords(page, name);
  const keys = await page.evaluate(() =>
    Object.fromEntries(["kivo_live_bg_image", "kivo_live_bg_video", "kivo_live_bg_audio"].map((k) => [k, localStorage.getItem(k)])),
  );
  return JSON.stringify({ stores, keys });
};

before(async () => {
  media = await mkdtemp(path.join(tmpdir(), "kivo-moved-media-"));
  await run("convert", ["-size", "320x180", "xc:#c03030", path.join(media, "red.png")]);
  await run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x180:d=3:r=15", "-c:v", "libvpx", "-b:v", "200k", path.join(media, "sunrise.webm")]);
});

after(async () => {
  await closeHost?.();
  if (media) await rm(media, { recursive: true, force: true });
});

test("a session exported with media and backgrounds opens in a fresh profile with all of them loading", async () => {
  const dest = path.join(media, "Sunday.kivo");
  let oldRoot;
  {
    const { host, page, close } = await startConsoleHost("kivo-moved-a-");
    closeHost = close;
    oldRoot = library(host);
    await page.click('.kivo-header-tab[data-tab="media"]');
    await page.click('[data-role="add-background"]');
    await page.setInputFiles('[data-role="file-input"]', [path.join(media, "red.png"), path.join(media, "sunrise.webm")]);
    await page.waitForSelector('[data-role="headline"]:text("2 files ready")');
    await page.click('[data-role="import"]');
    await page.waitForSelector(".kivo-media-modal", { state: "detached", timeout: 30000 });
    await card(page, "sunrise.webm").waitFor();

    await card(page, "red.png").hover();
    await card(page, "red.png").locator('[data-role="set-default"]').click();
    await page.waitForSelector('.kivo-bg-card[data-active] .kivo-bg-name:text("red.png")');
    await card(page, "sunrise.webm").hover();
    await card(page, "sunrise.webm").locator('[data-role="options"]').click();
    await page.click("text=Set as lyrics background");
    await page.waitForFunction(() =>
      [...document.querySelectorAll(".kivo-bg-card")].some((c) => c.textContent.includes("sunrise.webm") && c.title === "Background for Lyrics"),
    );
    assert.match(await storedText(page), new RegExp(oldRoot.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));

    await host.answerFileDialog([dest]);
    await host.emit("menu_file_export");
    await page.waitForSelector("text=Session exported", { timeout: 60000 });
    await close();
    closeHost = null;
  }

  const { host, page, close } = await startConsoleHost("kivo-moved-b-");
  closeHost = close;
  const newRoot = library(host);
  assert.notEqual(newRoot, oldRoot);
  // The page says "Session loaded" and reloads 600 ms later: the reload is awaited from before the
  // request, so a slow machine that only sees the reload still counts it, and a failure shows the
  // page's own words and log.
  const log = [];
  page.on("console", (m) => log.push(m.text()));
  const reloaded = page.waitForEvent("load", { timeout: 120000 }).then(() => "reloaded");
  await host.answerFileDialog([dest]);
  await host.emit("menu_file_open");
  const said = page.locator("text=/Session loaded|Could not open session/").first();
  const outcome = await Promise.race([reloaded, said.waitFor({ timeout: 120000 }).then(() => said.textContent())]);
  assert.match(outcome, /^(reloaded|Session loaded)/, `${outcome}\n${log.join("\n")}`);
  await reloaded;
  await openConsole(host, page);

  // Nothing the page keeps names the old library; the media records name the new one.
  const stored = await storedText(page);
  assert.ok(!stored.includes(oldRoot), stored);
  const items = await storeRecords(page, "mediaItems");
  assert.equal(items.length, 2);
  for (const item of items) assert.ok(decodeURIComponent(item.url).includes(newRoot), item.url);
  const backup = await readFile(path.join(newRoot, "media.json"), "utf8");
  assert.ok(!backup.includes(oldRoot), backup);
  assert.equal((backup.match(new RegExp(newRoot.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "g")) ?? []).length >= 2, true, backup);

  // The Media tab lists both from the new library, the default background marked, and they load.
  await page.click('.kivo-header-tab[data-tab="media"]');
  const red = card(page, "red.png").locator("img.kivo-bg-picture");
  await red.waitFor({ timeout: 30000 });
  await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, await red.elementHandle());
  await page.waitForSelector('.kivo-bg-card[data-active] .kivo-bg-name:text("red.png")');
  assert.equal(await card(page, "sunrise.webm").getAttribute("title"), "Background for Lyrics");
  const poster = card(page, "sunrise.webm").locator('img[data-role="video-thumb"]');
  await poster.waitFor({ timeout: 30000 });
  await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, await poster.elementHandle());

  // The default background shows on the audience window from the new library.
  await page.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  const output = await host.waitForPage("projection-main", 30000);
  await output.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
  const layer = output.locator('.kivo-projection-window img.kivo-bg-image[data-role="active"]');
  await layer.waitFor({ timeout: 20000 });
  assert.match(decodeURIComponent(await layer.getAttribute("src")), /red\.png/);
  await output.waitForFunction((el) => el.complete && el.naturalWidth > 0, await layer.elementHandle());
});
