// The audience output in a real browser: verses fit their box, backgrounds cross-fade (a new
// video waits for its first frame), the ticker runs across the bottom, and the console's start-up
// screen draws and hands over to the shell. Screenshots of a verse, a song slide and a note at
// 1920×1080 land under test-artifacts/renderers.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "renderers") : path.join(buildDir, "test-artifacts", "renderers");

let host, outDir, out;

const STYLE = {
  fontSize: 73, fontColor: "#FFFFFF", fontName: "Inter, system-ui, sans-serif", fontWeight: "bold", hAlign: "center", vAlign: "middle",
  backgroundColor: "#1E40AF", shadowIntensity: 100, shadowColor: "#000000", outlineWidth: 0, lineSpacing: 1.1,
  inTransition: "fadeIn", outTransition: "fadeOut", transitionDuration: 500, showVerseNumber: true,
  refFontSize: 60, refFontColor: "#FACC15", refFontWeight: "800", refPosition: "bottom",
  bibleTransition: { inTransition: "fadeIn", outTransition: "fadeOut", transitionDuration: 0 },
  songStyle: { fontSize: 73, fontWeight: "800", hAlign: "center", vAlign: "middle", transition: { inTransition: "fadeIn", outTransition: "fadeOut", transitionDuration: 300 }, teleprompter: { enabled: false } },
  noteStyle: { fontSize: 73, fontWeight: "normal", hAlign: "left", transition: { inTransition: "fadeIn", outTransition: "fadeOut", transitionDuration: 300 } },
  marquee: { enabled: false },
};

const WORDS = "and the word was with God and the word was God the same was in the beginning with God".split(" ");
const words = (n) => Array.from({ length: n }, (_, i) => WORDS[i % WORDS.length]).join(" ");
const verse = (id, text) => ({ type: "bible", verse: { id, book: "John", chapter: 1, verse: 1, text, version: "KJV", translation: "KJV" } });

/** A full state for the output, sent on the pages' shared channel (as the console's broker does). */
async function sync(page, patch) {
  await page.evaluate((p) => {
    const ch = new BroadcastChannel("kivo_projection_sync");
    ch.postMessage({ type: "CMD", data: { type: "SYNC", action: "DISPLAY", gsc: 0, priority: 1, timestamp: Date.now(), payload: p } });
    ch.close();
  }, { isProjecting: true, isClear: false, isBlackout: false, liveItem: "item", liveTab: "bible", liveSlide: 0, styleSettings: STYLE, ...patch });
}

/** Waits until the content has finished entering and no old content is leaving. */
const settled = (page) =>
  page.waitForFunction(() => {
    const c = document.querySelector(".kivo-content");
    return c && !document.querySelector(".kivo-content-outgoing") && c.getAnimations({ subtree: true }).every((a) => a.playState === "finished");
  });

const verseFit = (page) =>
  page.evaluate(() => {
    const v = document.querySelector(".kivo-content .kivo-verse-view");
    if (!v || !v.dataset.fit) return null;
    const frame = v.parentElement;
    const cs = getComputedStyle(frame);
    const h = frame.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
    return { fit: Number(v.dataset.fit), measured: v.dataset.measured ?? null, height: v.scrollHeight, box: h, text: v.textContent };
  });

before(async () => {
  outDir = await buildConsolePage("kivo-renderers-page-");
  await mkdir(shots, { recursive: true });
  host = await startHost({ assets: outDir });
  out = await host.openPage("projection-main", "", { url: "index.html#projection?type=main" });
  await out.setViewportSize({ width: 1920, height: 1080 });
  await out.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

test("a short verse shows at full size, a long one shrinks into its box, an endless one stops at the floor", async () => {
  await sync(out, { resolvedContent: verse("short", "In the beginning was the Word.") });
  await out.waitForFunction(() => document.querySelector(".kivo-content .kivo-verse-view")?.textContent?.includes("In the beginning"));
  await settled(out);
  await out.screenshot({ path: path.join(shots, "verse.png") });
  const short = await verseFit(out);
  assert.equal(short.fit, 1);
  assert.ok(short.height <= short.box);

  await sync(out, { resolvedContent: verse("long", words(600)) });
  await out.waitForFunction(() => document.querySelector(".kivo-content .kivo-verse-view")?.textContent?.length > 2000);
  const long = await verseFit(out);
  assert.ok(long.fit >= 0.35 && long.fit < 1, `fit ${long.fit}`);
  assert.ok(long.height <= long.box, `${long.height} > ${long.box}`);

  await sync(out, { resolvedContent: verse("endless", words(5000)) });
  await out.waitForFunction(() => document.querySelector(".kivo-content .kivo-verse-view")?.textContent?.length > 20000);
  const endless = await verseFit(out);
  assert.equal(endless.fit, 0.35);

  // Back to a verse already seen in this box: the remembered factor, no measuring (the view's
  // count of measurements stays where it was).
  await sync(out, { resolvedContent: verse("long", words(600)) });
  await out.waitForFunction(() => { const t = document.querySelector(".kivo-content .kivo-verse-view")?.textContent ?? ""; return t.length > 2000 && t.length < 20000; });
  const again = await verseFit(out);
  assert.equal(again.fit, long.fit);
  assert.equal(again.measured, endless.measured);
});

/**
 * The stage's fitted factor beside the plain search's, run on the shown text itself one size after
 * another: the verse's bisection of its scale, the lyric's search of its font size from full size.
 */
const stageFitAndPlain = (page, kind) =>
  page.evaluate((k) => {
    if (k === "verse") {
      const el = document.querySelector(".kivo-content .kivo-verse-view");
      const parent = el.parentElement;
      const cs = getComputedStyle(parent);
      const w = parent.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      const h = parent.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
      const was = el.style.getPropertyValue("--kivo-fit");
      const fits = (f) => (el.style.setProperty("--kivo-fit", String(f)), el.scrollHeight <= h && el.scrollWidth <= w);
      let plain = 1;
      if (!fits(1)) {
        let lo = 0.35, hi = 1;
        plain = 0.35;
        for (let i = 0; i < 7; i++) {
          const mid = (lo + hi) / 2;
          if (fits(mid)) [plain, lo] = [mid, mid];
          else hi = mid;
        }
      }
      el.style.setProperty("--kivo-fit", was);
      void el.offsetHeight;
      return { fit: Number(el.dataset.fit), plain };
    }
    const box = document.querySelector(".kivo-content .kivo-fit-text");
    const inner = box.firstElementChild;
    const text = inner.firstElementChild;
    // The base size follows the lyric's length; the box names the one its search started from.
    const base = Number(box.dataset.base);
    const was = text.style.fontSize;
    const fits = (s) => ((text.style.fontSize = `${Math.round(base * s)}px`), inner.scrollHeight <= box.clientHeight + 1 && inner.scrollWidth <= box.clientWidth + 1);
    let lo = Math.min(1, 24 / base), hi = 1, probe = 1;
    for (let n = 0; ; n++) {
      if (fits(probe)) lo = Math.max(lo, probe);
      else hi = Math.min(hi, probe);
      if (n >= 10 || hi - lo < 0.005) break;
      probe = (lo + hi) / 2;
    }
    text.style.fontSize = was;
    // Laid out again as it was, so the next text's layouts are its own.
    void inner.offsetHeight;
    return { fit: Number(box.dataset.scale), plain: Number(lo.toFixed(3)) };
  }, kind);

test("the stage fits short, long and endless verses and lyrics as the plain search does, in a small window and a large one, with one layout a text", async () => {
  const stage = await host.openPage("projection-stage", "", { url: "index.html#projection?type=stage" });
  await stage.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });
  const cdp = await stage.context().newCDPSession(stage);
  await cdp.send("Performance.enable");
  const layouts = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "LayoutCount").value;
  const layoutsPerText = [];
  let n = 0;
  for (const [width, height] of [[640, 360], [1920, 1080]]) {
    await stage.setViewportSize({ width, height });
    for (const kind of ["verse", "lyric"]) {
      // Each length twice: the second text, after one of its length (a verse after a verse, a
      // lyric after a lyric of a song), is the one whose layouts are counted.
      for (const count of [6, 40, 120, 260, 600, 2500]) {
        for (const counted of [false, true]) {
          const marker = `#${String(++n).padStart(3, "0")}#`;
          const text = `${words(count)} ${marker}`;
          // A book no Bible holds: no next verse comes to change the box under the text.
          const content = kind === "verse"
            ? { type: "bible", verse: { id: `fit-${n}`, book: "Testament", chapter: 1, verse: 1, text, version: "KJV", translation: "KJV" } }
            : { type: "songs", song: { id: "fit-song", title: "Fit", lyrics: [text] }, slide: 0, slideText: text };
          const before = await layouts();
          await sync(stage, { liveTab: kind === "verse" ? "bible" : "songs", liveItem: `fit-${n}`, isInstant: true, resolvedContent: content });
          await stage.waitForFunction((m) => document.querySelector(".kivo-content")?.textContent?.includes(m), marker);
          if (counted) layoutsPerText.push((await layouts()) - before);
          const { fit, plain } = await stageFitAndPlain(stage, kind);
          assert.equal(fit, plain, `${kind} of ${count} words at ${width}×${height}`);
        }
      }
    }
  }
  // A new text is laid out once; a second layout now and then is the footer's clock, once a second.
  const sorted = [...layoutsPerText].sort((a, b) => a - b);
  assert.equal(sorted[Math.floor(sorted.length / 2)], 1, `layouts per text: ${layoutsPerText.join(" ")}`);
  await stage.close();
});

test("screenshots of a song slide and a note", async () => {
  const song = { type: "songs", song: { id: "s1", title: "Morning", lyrics: ["Morning has broken\nLike the first morning", "Blackbird has spoken\nLike the first bird"] }, slide: 1 };
  await sync(out, { liveTab: "songs", liveSlide: 1, resolvedContent: song });
  await out.waitForFunction(() => document.querySelector(".kivo-content .kivo-output-text")?.textContent?.startsWith("Blackbird"));
  await settled(out);
  await out.screenshot({ path: path.join(shots, "song.png") });

  const note = { type: "notes", note: { id: "n1", title: "Sermon", content: "<p><b>THREE WORDS OF HOPE</b></p><ul><li>Grace that finds us</li><li>Peace that keeps us</li><li>Hope that sends us</li></ul><br><br><p>Next slide</p>" } };
  await sync(out, { liveTab: "notes", liveSlide: 0, resolvedContent: note });
  await out.waitForFunction(() => document.querySelector(".kivo-content .kivo-output-text")?.textContent?.includes("Hope that sends us"));
  await settled(out);
  const shown = await out.evaluate(() => document.querySelector(".kivo-content .kivo-output-text").innerHTML);
  assert.ok(!shown.includes("Next slide"), "the note's second slide is not on the first");
  await out.screenshot({ path: path.join(shots, "note.png") });
});

/** Every state the background layer passes through, recorded as it changes. */
async function recordLayers(page) {
  await page.evaluate(() => {
    const root = document.querySelector(".kivo-background-layer");
    const snap = () => [...root.querySelectorAll(".kivo-bg-layer")].map((el) => `${el.dataset.role}:${el.dataset.tag}:${el.style.opacity}`).join(" ");
    for (const el of root.querySelectorAll(".kivo-bg-layer")) el.dataset.tag ??= el.tagName === "VIDEO" ? "video" : el.getAttribute("src").slice(-6);
    window.__layerStates = [snap()];
    window.__layerObserver?.disconnect();
    window.__layerObserver = new MutationObserver(() => {
      for (const el of root.querySelectorAll(".kivo-bg-layer")) el.dataset.tag ??= el.tagName === "VIDEO" ? "video" : el.getAttribute("src").slice(-6);
      const s = snap();
      if (window.__layerStates.at(-1) !== s) window.__layerStates.push(s);
    });
    window.__layerObserver.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ["style", "src"] });
  });
}

const picture = (page, colour) =>
  page.evaluate((c) => {
    const canvas = document.createElement("canvas");
    canvas.width = 32;
    canvas.height = 18;
    const g = canvas.getContext("2d");
    g.fillStyle = c;
    g.fillRect(0, 0, 32, 18);
    return canvas.toDataURL("image/png");
  }, colour);

test("backgrounds: a picture replaces a picture at once, a video waits for its first frame, then the old one goes", async () => {
  const red = await picture(out, "#ff0000");
  const green = await picture(out, "#00ff00");
  await sync(out, { liveTab: "bible", resolvedContent: verse("short", "In the beginning was the Word."), liveBgImage: red, liveBgVideo: "" });
  await out.waitForFunction(() => document.querySelectorAll(".kivo-bg-layer").length === 1 && document.querySelector(".kivo-bg-layer").getAttribute("src").startsWith("data:"));
  assert.match(await out.evaluate(() => getComputedStyle(document.querySelector(".kivo-bg-layer")).transition), /opacity 0\.3s ease-in-out/);

  await recordLayers(out);
  const redTag = red.slice(-6);
  const greenTag = green.slice(-6);
  await sync(out, { liveBgImage: green });
  await out.waitForFunction(() => document.querySelectorAll(".kivo-bg-layer").length === 1 && window.__layerStates.length > 1);
  const pictures = await out.evaluate(() => window.__layerStates);
  assert.deepEqual(pictures, [`active:${redTag}:1`, `outgoing:${redTag}:0 active:${greenTag}:1`, `active:${greenTag}:1`]);

  // A short video made in the page: the green picture stays in front until the video is live.
  const video = await out.evaluate(async () => {
    const canvas = document.createElement("canvas");
    canvas.width = 64;
    canvas.height = 36;
    const g = canvas.getContext("2d");
    const rec = new MediaRecorder(canvas.captureStream(30), { mimeType: "video/webm" });
    const chunks = [];
    rec.ondataavailable = (e) => chunks.push(e.data);
    const stopped = new Promise((r) => (rec.onstop = r));
    rec.start();
    for (let i = 0; i < 20; i++) {
      g.fillStyle = `rgb(${i * 12}, 0, 255)`;
      g.fillRect(0, 0, 64, 36);
      await new Promise((r) => setTimeout(r, 40));
    }
    rec.stop();
    await stopped;
    return URL.createObjectURL(new Blob(chunks, { type: "video/webm" }));
  });
  await recordLayers(out);
  await sync(out, { liveBgImage: "", liveBgVideo: video });
  await out.waitForFunction(() => document.querySelectorAll(".kivo-bg-layer").length === 1 && document.querySelector(".kivo-bg-layer").tagName === "VIDEO");
  const handover = await out.evaluate(() => window.__layerStates);
  assert.deepEqual(handover, [`active:${greenTag}:1`, `outgoing:${greenTag}:1 active:video:0`, `outgoing:${greenTag}:0 active:video:1`, "active:video:1"]);
});

test("the ticker runs right to left along the bottom in the marquee's colours", async () => {
  await sync(out, { styleSettings: { ...STYLE, marquee: { enabled: true, text: "Welcome to the service", speed: "fast", textColor: "#FACC15", backgroundColor: "#000000", fontSize: 20, opacity: 85 } } });
  await out.waitForSelector(".kivo-ticker");
  const bar = await out.evaluate(() => {
    const b = document.querySelector(".kivo-ticker").getBoundingClientRect();
    return { bottom: b.bottom, height: b.height, border: getComputedStyle(document.querySelector(".kivo-ticker")).borderTopColor, x: document.querySelector(".kivo-ticker-strip span").getBoundingClientRect().x };
  });
  assert.equal(bar.bottom, 1080);
  assert.equal(bar.height, 36);
  assert.equal(bar.border, "rgba(250, 204, 21, 0.2)");
  await out.waitForFunction((x) => document.querySelector(".kivo-ticker-strip span").getBoundingClientRect().x < x - 20, bar.x);
  await sync(out, { styleSettings: STYLE });
  await out.waitForSelector(".kivo-ticker", { state: "detached" });
});

test("the console's start-up screen draws its blobs, then hands over to the console", async () => {
  await host.listen("ready");
  const console = await host.openPage("main", "", { url: "index.html" });
  await console.waitForSelector('.kivo-startup[data-mode="startup"]');
  // Somewhere on a ring around the centre the blobs have lit the dark background.
  await console.waitForFunction(() => {
    const c = document.querySelector(".kivo-startup canvas");
    if (!c || !c.width) return false;
    const g = c.getContext("2d");
    const { width: w, height: h } = c;
    for (let a = 0; a < 360; a += 15) {
      const x = Math.round(w / 2 + Math.cos((a * Math.PI) / 180) * 140);
      const y = Math.round(h / 2 + Math.sin((a * Math.PI) / 180) * 140);
      const [r, gg, b] = g.getImageData(x, y, 1, 1).data;
      if (r + gg + b > 40) return true;
    }
    return false;
  }, null, { timeout: 10000 });
  await console.waitForSelector('.kivo-startup[data-finished="true"], #kivo-bottom-status-bar', { timeout: 15000 });
  await console.waitForSelector("#kivo-bottom-status-bar", { timeout: 15000 });
  await host.waitForEvent("ready");
});
