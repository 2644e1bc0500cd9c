// The console with its three outputs on the test host: a verse and a lyric reach the transparent
// lower third as a band with nothing opaque around it; the stage display shows the current item
// and what comes next; the audience teleprompter follows the live slide with a glide. A panel page
// of its own shows the teleprompter advancing a live song and holding while the operator scrolls.
// Screenshots of each surface land under test-artifacts/surfaces.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "surfaces") : path.join(buildDir, "test-artifacts", "surfaces");

let host, outDir, panelDir, consolePage, main, stage, lower;

const JOHN_3 = {
  16: "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.",
  17: "For God sent not his Son into the world to condemn the world; but that the world through him might be saved.",
};
const SONG = { title: "Morning", lyrics: ["Morning has broken\nLike the first morning", "Blackbird has spoken\nLike the first bird", "Praise for the singing\nPraise for the morning"], slide: 0 };

async function openOutput(type) {
  const page = await host.openPage(`projection-${type}`, "", { url: `index.html#projection?type=${type}` });
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });
  return page;
}

before(async () => {
  [outDir, panelDir] = await Promise.all([buildConsolePage("kivo-surfaces-page-"), mkdtemp(path.join(tmpdir(), "kivo-teleprompter-page-"))]);
  await build({ configFile: false, root: path.join(here, "teleprompter-page"), base: "./", logLevel: "warn", plugins: [react()], build: { outDir: panelDir, emptyOutDir: true, sourcemap: false } });
  await mkdir(shots, { recursive: true });
  host = await startHost({ assets: outDir });
  await host.listen("ready");
  consolePage = await host.openPage("main", "", { url: "index.html" });
  await host.waitForEvent("ready");
  [main, stage, lower] = await Promise.all([openOutput("main"), openOutput("stage"), openOutput("lowerthird")]);
});

after(async () => {
  await host?.close();
  await closeBrowser();
  await Promise.all([outDir, panelDir].filter(Boolean).map((d) => rm(d, { recursive: true, force: true })));
});

/** The alpha of a screenshot's pixels at the given points (fractions of the page), read in the page. */
async function alphaAt(page, points) {
  const png = (await page.screenshot({ omitBackground: true })).toString("base64");
  return page.evaluate(async ([data, pts]) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    return pts.map(([x, y]) => g.getImageData(Math.floor(x * (img.width - 1)), Math.floor(y * (img.height - 1)), 1, 1).data[3]);
  }, [png, points]);
}

const settled = (page, root) =>
  page.waitForFunction((sel) => {
    const el = document.querySelector(sel);
    return el && el.getAnimations({ subtree: true }).every((a) => a.playState === "finished" || a.effect?.getTiming().iterations === Infinity);
  }, root);

/** The lines the live words take, and the shape of the screen they are on, as the page lays them out. */
const wordsLaidOut = (page, screen) =>
  page.evaluate((sel) => {
    const all = [...document.querySelectorAll(`${sel} .kivo-output-text`)];
    const text = all.at(-1);
    const box = document.querySelector(sel)?.getBoundingClientRect();
    if (!text || !box) return null;
    const range = document.createRange();
    range.selectNodeContents(text);
    const tops = [...range.getClientRects()].filter((r) => r.width > 0).map((r) => r.top).sort((a, b) => a - b);
    const lines = tops.filter((t, i) => i === 0 || t - tops[i - 1] > 4).length;
    return { lines, text: text.textContent, shape: Math.round((box.width / box.height) * 100) / 100 };
  }, screen);

test("the live monitor lays a long lyric out as the audience does: the same lines on a screen of the same shape", async () => {
  const line = "Praise for the singing, praise for the morning, praise for them springing fresh from the word";
  await host.emit("remote_command_project_song", { title: "Praise", lyrics: [line], slide: 0 });
  await main.waitForFunction((l) => document.querySelector(".kivo-projection-view .kivo-output-text")?.textContent === l, line);
  await consolePage.waitForFunction((l) => document.querySelector(".kivo-live-panel .kivo-output-text")?.textContent === l, line);
  await settled(main, ".kivo-projection-view");
  // The audience window named its screen (1280 × 720) when it asked for the state.
  await consolePage.waitForSelector('.kivo-live-screen[data-screen="1280x720"]');
  await settled(consolePage, ".kivo-live-panel");
  const audience = await wordsLaidOut(main, ".kivo-projection-view");
  const monitor = await wordsLaidOut(consolePage, ".kivo-live-screen");
  assert.ok(audience.lines >= 2, `the audience wraps the line: ${JSON.stringify(audience)}`);
  assert.deepEqual(monitor, audience);
  await consolePage.screenshot({ path: path.join(shots, "live-monitor-long-lyric.png") });
  await main.screenshot({ path: path.join(shots, "audience-long-lyric.png") });
});

test("a verse on the lower third is a band at the bottom; everything around it stays transparent", async () => {
  await host.emit("remote_command_project_scripture", { book: "John", chapter: 3, verse: 16, text: JOHN_3[16], version: "KJV" });
  await lower.waitForFunction(() => document.querySelector(".kivo-lower-third")?.dataset.mode === "scripture" && document.querySelector(".kivo-lower-third")?.dataset.visible === "true");
  await settled(lower, ".kivo-lower-third");
  assert.match(await lower.textContent(".kivo-lt-text"), /For God so loved the world/);
  const band = await lower.evaluate(() => {
    const r = document.querySelector(".kivo-lt-band").getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, height: r.height, page: [document.documentElement, document.body].map((e) => getComputedStyle(e).backgroundColor) };
  });
  assert.equal(band.bottom, 720);
  assert.ok(Math.abs(band.height - 720 * 0.24) < 1);
  assert.deepEqual(band.page, ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"]);
  // Above the band: fully transparent. In the band's middle: the band's colour is there.
  const [corner, centre, aboveBand, inBand] = await alphaAt(lower, [[0.02, 0.02], [0.5, 0.4], [0.5, (band.top - 20) / 720], [0.5, (band.top + band.height / 2) / 720]]);
  assert.deepEqual([corner, centre, aboveBand], [0, 0, 0]);
  assert.ok(inBand > 100, `band alpha ${inBand}`);
  await lower.screenshot({ path: path.join(shots, "lowerthird-verse.png"), omitBackground: true });
});

test("the stage display shows the verse with the next one, then a song with its upcoming lyric", async () => {
  await stage.waitForFunction(() => document.querySelector(".kivo-stage-next-bible")?.textContent?.includes("John 3:17"), null, { timeout: 15000 });
  assert.match(await stage.textContent(".kivo-content .kivo-verse-text"), /For God so loved/);
  assert.match(await stage.textContent(".kivo-stage-next-bible .kivo-stage-next-text"), /For God sent not his Son/);
  await settled(stage, ".kivo-content");
  await stage.screenshot({ path: path.join(shots, "stage-verse.png") });

  await host.emit("remote_command_project_song", SONG);
  await stage.waitForFunction(() => document.querySelector(".kivo-content .kivo-output-text")?.textContent?.startsWith("Morning has broken"));
  assert.equal(await stage.textContent(".kivo-stage-next-lyric .kivo-stage-next-text"), "Blackbird has spoken...");
  assert.equal(await stage.textContent(".kivo-stage-slide"), "SLIDE 1");
  const fit = await stage.getAttribute(".kivo-content .kivo-fit-text", "data-overflowing");
  assert.equal(fit, "false");
  await settled(stage, ".kivo-content");
  await stage.screenshot({ path: path.join(shots, "stage-song.png") });

  // The lower third shows the lyric line as its lyric mode, with no band behind it.
  await lower.waitForFunction(() => document.querySelector(".kivo-lower-third")?.dataset.mode === "lyric");
  assert.match(await lower.textContent(".kivo-lt-lyric"), /Morning has broken/);
});

test("with the teleprompter on, the audience output shows the song's lines and glides with the live slide", async () => {
  const style = await consolePage.evaluate(() => JSON.parse(localStorage.getItem("kivo_live_projection_state") ?? "{}").styleSettings ?? null);
  const next = { ...(style ?? {}), songStyle: { ...(style?.songStyle ?? {}), teleprompter: { ...(style?.songStyle?.teleprompter ?? {}), enabled: true, contextLines: 3, transitionSpeed: 400, animationMode: "char-wave" } } };
  await host.invoke("settings_set", { key: "projector_style", value: JSON.stringify(next) });
  // A phone song carries no style of its own: the outputs take the style from the next full state.
  await consolePage.reload();
  await host.waitForEvent("ready");
  await host.emit("remote_command_project_song", SONG);
  await main.waitForSelector(".kivo-teleprompter[data-mode=projector]", { timeout: 20000 });
  assert.equal(await main.getAttribute(".kivo-teleprompter", "data-active"), "0");
  assert.ok((await main.$$(".kivo-tp-active .kivo-tp-char")).length > 10, "the active line is set character by character");
  await host.emit("remote_command_next", {});
  await main.waitForFunction(() => document.querySelector(".kivo-teleprompter")?.dataset.active === "2");
  await main.waitForFunction(() => Number(document.querySelector(".kivo-tp-stack")?.dataset.glides ?? 0) >= 1);
  // A new window size re-anchors the active line without a glide.
  const glides = await main.getAttribute(".kivo-tp-stack", "data-glides");
  // The target is read before the resize: the page may re-anchor before the resize call returns.
  const target = await main.getAttribute(".kivo-tp-stack", "data-target");
  await main.setViewportSize({ width: 1280, height: 600 });
  await main.waitForFunction((t) => document.querySelector(".kivo-tp-stack")?.dataset.target !== t, target);
  assert.equal(await main.getAttribute(".kivo-tp-stack", "data-glides"), glides);
  await main.setViewportSize({ width: 1280, height: 720 });
  await settled(main, ".kivo-tp-active");
  await main.screenshot({ path: path.join(shots, "audience-teleprompter.png") });
});

test("the console's teleprompter panel advances by itself and holds for a while after a scroll", async () => {
  // The panel page is built apart and served from its own folder by a second host.
  const panelHost = await startHost({ assets: panelDir });
  try {
    const page = await panelHost.openPage("main", "", { url: "index.html" });
    await page.waitForFunction(() => window.__tp?.ready === true, null, { timeout: 20000 });
    const slide = () => page.evaluate(() => window.__tp.model.getSnapshot().liveSlide);
    await page.waitForFunction(() => window.__tp.model.getSnapshot().liveSlide === 1, null, { timeout: 10000 });
    await page.mouse.move(320, 180);
    await page.mouse.wheel(0, 60);
    await page.waitForSelector(".kivo-tp-resume");
    await page.screenshot({ path: path.join(shots, "teleprompter-panel-held.png") });
    // Held: a second at this pace would have moved it on twice.
    await page.waitForTimeout(2500);
    assert.equal(await slide(), 1);
    await page.click(".kivo-tp-resume");
    await page.waitForFunction(() => window.__tp.model.getSnapshot().liveSlide === 2, null, { timeout: 10000 });
    await page.waitForSelector(".kivo-tp-resume", { state: "detached" });
  } finally {
    await panelHost.close();
  }
});
