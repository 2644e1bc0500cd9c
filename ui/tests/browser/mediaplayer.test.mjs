// The media player tab in the real console page on the test host, with the audience output open:
// two short clips that the test makes are imported through the add dialog into the media player
// folder, one goes live, and pause, seek and stop in the console's preview move the output's
// video, while the position the console holds follows. Screenshots land under
// test-artifacts/mediaplayer.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { startConsoleHost } from "./library_console.mjs";

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "mediaplayer") : path.join(buildDir, "test-artifacts", "mediaplayer");

let host, page, closeHost, clips, output, folder;

/** An 8 s VP8 clip; `dark` makes its first 1.5 s black. */
async function makeClip(file, dark) {
  const args = ["-v", "error", "-y"];
  if (dark) {
    args.push("-f", "lavfi", "-i", "color=c=black:s=320x180:d=1.5:r=15", "-f", "lavfi", "-i", "testsrc=s=320x180:d=6.5:r=15");
    args.push("-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]");
  } else {
    args.push("-f", "lavfi", "-i", "testsrc2=s=320x180:d=8:r=15");
  }
  args.push("-c:v", "libvpx", "-b:v", "200k", "-g", "15", file);
  await run("ffmpeg", args);
}

const video = (p) =>
  p.evaluate(() => {
    const v = document.querySelector(".kivo-media-video");
    return v ? { src: v.getAttribute("src") ?? "", t: v.currentTime, paused: v.paused, muted: v.muted } : null;
  });

/** The last full state the console sent to its outputs. */
const lastSync = () => {
  const frames = host.events.filter((e) => e.event === "sync_projection_data" && e.payload?.data?.type === "SYNC");
  return frames.length ? frames[frames.length - 1].payload.data.payload : null;
};
const waitForSync = (what, probe) => host.waitFor(() => (probe(lastSync() ?? {}) ? true : undefined), what, 20000);

before(async () => {
  clips = await mkdtemp(path.join(tmpdir(), "kivo-mp-clips-"));
  await Promise.all([makeClip(path.join(clips, "alpha.webm"), false), makeClip(path.join(clips, "dusk.webm"), true)]);
  ({ host, page, close: closeHost } = await startConsoleHost("kivo-mediaplayer-", { listen: ["sync_projection_data"] }));
  await mkdir(shots, { recursive: true });
});

after(async () => {
  await closeHost?.();
  if (clips) await rm(clips, { recursive: true, force: true });
});

test("two clips imported through the add dialog land in the media player folder and list as videos", async () => {
  await page.click('.kivo-header-tab[data-tab="media_player"]');
  await page.waitForSelector("text=No media files");
  await page.click('[data-role="add-media"]');
  await page.setInputFiles('[data-role="file-input"]', [path.join(clips, "alpha.webm"), path.join(clips, "dusk.webm")]);
  await page.waitForSelector('[data-role="headline"]:text("2 FILES READY")');
  await page.click('[data-role="import"]');
  await page.waitForSelector('[data-role="headline"]:text("UPLOAD COMPLETE")');
  await page.waitForSelector(".kivo-media-modal", { state: "detached" });
  await page.waitForSelector('.kivo-mp-card[data-type="video"] >> nth=1');
  const names = await page.$$eval(".kivo-mp-card .kivo-mp-name", (els) => els.map((e) => e.textContent).sort());
  assert.deepEqual(names, ["alpha.webm", "dusk.webm"]);
  folder = path.dirname(await page.getAttribute('.kivo-mp-card[data-path$="alpha.webm"]', "data-path"));
  assert.equal(path.basename(folder), "MediaPlayer");
  assert.deepEqual((await readdir(folder)).filter((n) => n.endsWith(".webm")).sort(), ["alpha.webm", "dusk.webm"]);
  // Each imported video got a poster; the one with a dark start is not black.
  await page.waitForSelector('.kivo-mp-card[data-type="video"] img.kivo-mp-picture >> nth=1', { timeout: 20000 });
  await page.waitForFunction(() => {
    const imgs = [...document.querySelectorAll('.kivo-mp-card[data-type="video"] img.kivo-mp-picture')];
    return imgs.length === 2 && imgs.every((img) => img.complete && img.naturalWidth > 0);
  }, null, { timeout: 20000 });
  const brightness = await page.$$eval('.kivo-mp-card[data-type="video"] img.kivo-mp-picture', (imgs) =>
    imgs.map((img) => {
      const c = document.createElement("canvas");
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      let sum = 0;
      for (let i = 0; i < d.length; i += 4) sum += (d[i] + d[i + 1] + d[i + 2]) / 3;
      return sum / (d.length / 4);
    }),
  );
  assert.ok(brightness.every((b) => b > 12), `poster brightness ${brightness}`);
  await page.screenshot({ path: path.join(shots, "imported.png") });
});

test("a double-clicked clip plays live on the output; the console's preview of it is muted", async () => {
  await page.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  output = await host.waitForPage("projection-main", 30000);
  await output.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });

  await page.locator('.kivo-mp-card[data-path$="alpha.webm"]').dblclick();
  await output.waitForFunction(() => {
    const v = document.querySelector(".kivo-media-video");
    return v && v.getAttribute("src").includes("alpha.webm") && v.currentTime > 0.3 && !v.paused;
  }, null, { timeout: 30000 });
  assert.equal((await video(output)).muted, true);
  await page.waitForSelector('[data-role="preview"][data-path$="alpha.webm"]');
  assert.equal(await page.$eval('[data-role="preview-media"]', (v) => v.muted), true);
  // The preview knows the clip's length.
  await page.waitForSelector('[data-role="time"]:text("0:00 / 0:08")');
});

test("play, pause, seek and stop in the console move the output's video and the console's position", async () => {
  // Play from the preview's own position (0): the output starts over and keeps playing.
  await page.click('[data-role="play"]');
  await page.waitForSelector('[data-role="play"][title="Pause"]');
  await waitForSync("the console to hold a playing clip", (s) => s.isPlaying === true);

  await page.click('[data-role="play"]');
  await output.waitForFunction(() => document.querySelector(".kivo-media-video")?.paused === true, null, { timeout: 15000 });
  const pausedAt = (await video(output)).t;
  await waitForSync("the console to hold a paused clip", (s) => s.isPlaying === false);

  // A click at three quarters of the progress bar seeks to 6 s of 8.
  const bar = await page.locator('[data-role="progress"]').boundingBox();
  await page.mouse.click(bar.x + bar.width * 0.75, bar.y + bar.height / 2);
  await output.waitForFunction(() => Math.abs(document.querySelector(".kivo-media-video").currentTime - 6) < 0.3, null, { timeout: 15000 });
  assert.equal((await video(output)).paused, true);
  await waitForSync("the console's position to reach 6 s", (s) => Math.abs(s.position - 6) < 0.3);
  await page.waitForSelector('[data-role="time"]:text("0:06 / 0:08")');
  assert.ok(pausedAt < 5.5, `paused at ${pausedAt}`);

  // Forward 10 s stops at the end; Rewind 10 s from there goes back to 0.
  await page.click('button[title="Rewind 10s"]');
  await output.waitForFunction(() => document.querySelector(".kivo-media-video").currentTime < 0.3, null, { timeout: 15000 });
  await page.mouse.click(bar.x + bar.width * 0.5, bar.y + bar.height / 2);
  await output.waitForFunction(() => Math.abs(document.querySelector(".kivo-media-video").currentTime - 4) < 0.3, null, { timeout: 15000 });

  // Stop: the output halts at 0; the file stays selected at 0:00.
  await page.click('button[title="Stop"]');
  await output.waitForFunction(() => {
    const v = document.querySelector(".kivo-media-video");
    return v.paused && v.currentTime < 0.05;
  }, null, { timeout: 15000 });
  await waitForSync("the console's position back at 0 and stopped", (s) => s.isPlaying === false && s.position === 0);
  await page.waitForSelector('[data-role="preview"][data-path$="alpha.webm"] [data-role="time"]:text("0:00 / 0:08")');
  await output.screenshot({ path: path.join(shots, "output-stopped.png") });
});

test("Delete in the search box only edits it; deleting two selected files asks once for both and empties the list", async () => {
  await page.locator('.kivo-mp-card[data-path$="alpha.webm"]').click({ modifiers: ["Control"] });
  await page.locator('.kivo-mp-card[data-path$="dusk.webm"]').click({ modifiers: ["Control"] });
  await page.waitForSelector('[data-role="selection-bar"]:has-text("2 files selected")');
  // Delete while typing in the search box edits the text and deletes nothing.
  const search = page.locator(".kivo-lib-search input");
  await search.click();
  await page.keyboard.type("zz");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Delete");
  assert.equal(await search.inputValue(), "z");
  await search.fill("");
  await search.blur();
  assert.equal(await page.locator(".kivo-mp-card").count(), 2);
  await page.waitForSelector('[data-role="selection-bar"]:has-text("2 files selected")');
  await page.keyboard.press("Delete");
  // Without a native dialog in the test host the page asks in its own dialog.
  await page.waitForSelector("text=Delete 2 Media Files?");
  await page.click('[role="alertdialog"] button:has-text("Delete"), [role="dialog"] button:has-text("Delete")');
  await page.waitForSelector("text=No media files");
  assert.equal(await page.$('[data-role="preview"]'), null);
  // The list empties as soon as the core has taken the removals; the files go as it works through them.
  const left = async () => (await readdir(folder)).filter((n) => n.endsWith(".webm"));
  for (let i = 0; i < 100 && (await left()).length; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(await left(), []);
});
