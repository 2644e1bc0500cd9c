// The voice hub in the real console on the test host with the King James text in the core's Bible
// database: a detection's "Bible" button opens the drawer at its chapter, verses 16 to 18 go live
// together as one composite Bible display that the audience output shows, the history holds it in
// front and the preview shows the three verses. Then a screenshot of the hub with three detections
// and one pinned, kept as a structure check: every panel present and inside the window.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { closeBrowser, startHost } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../..");
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(repo, "build");
const shots = process.env.KIVO_TEST_ARTIFACTS ?? path.join(buildDir, "test-artifacts", "voice-hub");
const KJV_VERSES = 31102;

let host, page, output, kjv;

async function ensureKjv() {
  let verses = (await host.invoke("bible_get_all_verses", { version: "KJV" })) ?? [];
  if (verses.length >= KJV_VERSES) return verses;
  const file = JSON.parse(await readFile(path.join(repo, "resources", "bibles", "KJV.json"), "utf8"));
  verses = [];
  for (const [book, chapters] of Object.entries(file.books)) {
    for (const [c, vs] of Object.entries(chapters)) {
      for (const [v, text] of Object.entries(vs)) {
        verses.push({ id: `KJV_${book}_${c}_${v}`, version: "KJV", book, chapter: Number(c), verse: Number(v), text, translation: "KJV" });
      }
    }
  }
  await host.invoke("bible_import_verses", { id: "KJV", name: "King James Version (KJV)", filename: "KJV.json", timestamp: Date.now(), bookCount: 66, verses });
  return host.invoke("bible_get_all_verses", { version: "KJV" });
}

const text = (book, chapter, verse) => kjv.find((v) => v.book === book && v.chapter === chapter && v.verse === verse).text;
const detection = (book, chapter, verse, more = {}) => ({
  book, chapter, verse, version: "KJV", text: text(book, chapter, verse), confidence: 0.92, track: 1, id: `KJV:${book}:${chapter}:${verse}`, ...more,
});

before(async () => {
  await mkdir(shots, { recursive: true });
  host = await startHost();
  kjv = await ensureKjv();
  assert.equal(kjv.length, KJV_VERSES);
  output = await host.openPage("projection-main", "#projection?type=main");
  await output.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });
  await output.evaluate(() => {
    window.__heard = [];
    const ch = new BroadcastChannel("kivo_projection_sync");
    ch.onmessage = (e) => {
      if (e.data && e.data.type === "CMD" && e.data.data) window.__heard.push(e.data.data);
    };
  });
  page = await host.openPage("main", "", { url: "index.html" });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 30000 });
  // The first start's tour and phone dialog are closed before the console is used.
  await page.waitForSelector(".kivo-tour-card", { timeout: 15000 });
  await page.keyboard.press("Escape");
  await page.waitForSelector(".kivo-startup-modal", { timeout: 10000 });
  await page.click(".kivo-startup-modal >> text=Continue");
  await page.waitForSelector(".kivo-startup-modal", { state: "detached" });
  // The detections a restored session brings back.
  const history = [detection("John", 3, 16, { track: 3, rawQuote: "for god so loved the world" }), detection("Romans", 8, 28), detection("Psalms", 23, 1)];
  await page.evaluate((h) => localStorage.setItem("kivo_detected_scriptures", JSON.stringify(h)), history);
  await page.click(".kivo-voice-btn");
  await page.waitForSelector(".voice-hub-container .vh-entry", { timeout: 15000 });
});

after(async () => {
  await host?.close();
  await closeBrowser();
});

const bibleDisplays = () => output.evaluate(() => window.__heard.filter((c) => c.type === "BIBLE" && c.action === "DISPLAY").map((c) => c.payload.verse));
const entry = (ref) => page.locator(".vh-entry", { has: page.locator(".vh-entry-ref", { hasText: new RegExp(`^${ref}$`) }) });

test("verses 16 to 18 chosen in the drawer go live together as one composite display", async () => {
  await entry("John 3:16").getByRole("button", { name: "Bible" }).click();
  await page.waitForSelector(".vh-drawer #vbd-verse-16[data-selected]", { timeout: 15000 });
  assert.equal(await page.textContent(".vh-drawer .vbd-head h2"), "John 3");
  await page.click("#vbd-verse-16 .kivo-verse-card__text");
  await page.waitForTimeout(400);
  await page.click("#vbd-verse-18 .kivo-verse-card__text", { modifiers: ["Shift"] });
  const goLive = page.locator(".vbd-go-live");
  assert.equal(await goLive.textContent(), "⚡ Go Live (16-18)");
  await goLive.click();
  await output.waitForFunction(() => window.__heard.some((c) => c.type === "BIBLE"), null, { timeout: 10000 });
  const displays = await bibleDisplays();
  assert.equal(displays.length, 1);
  const [shown] = displays;
  assert.equal(shown.id, "composite:KJV:John:3:16,17,18");
  assert.deepEqual(shown.verses.map((v) => v.verse), [16, 17, 18]);
  assert.equal(shown.text, [16, 17, 18].map((n) => text("John", 3, n)).join(" "));
  // The audience output shows the three verses.
  await output.waitForFunction((t) => {
    const el = document.querySelector(".kivo-projection-window .kivo-output-text");
    if (!el) return false;
    const copy = el.cloneNode(true);
    for (const sup of copy.querySelectorAll("sup")) sup.remove();
    return copy.textContent.replace(/\s+/g, " ").trim() === t;
  }, shown.text, { timeout: 15000 });
  // In front of the history, and in the hub's preview with its three verse numbers.
  assert.equal(await page.textContent(".vh-tray .vh-entry:first-of-type .vh-entry-ref"), "John 3:16-18 (KJV)");
  await page.waitForFunction(() => [...document.querySelectorAll(".scripture-preview-panel .vh-preview-text sup")].map((s) => s.textContent).join(",") === "16,17,18", null, { timeout: 10000 });
  await page.keyboard.press("Escape");
  await page.waitForSelector(".vh-drawer", { state: "detached" });
});

test("the hub with three detections and one pinned: every panel is there and inside the window", async () => {
  if (await page.$(".vh-drawer")) await page.click(".vh-drawer [aria-label='Close Bible drawer']");
  await page.waitForSelector(".vh-drawer", { state: "detached" });
  await entry("Romans 8:28").getByRole("button", { name: "Pin scripture" }).click();
  await page.waitForSelector(".vh-entry[data-pinned]");
  assert.equal((await bibleDisplays()).at(-1).book, "Romans");
  await page.click(".vh-overview >> text=Dismiss").catch(() => {});
  await page.screenshot({ path: path.join(shots, "voice-hub-1280x800.png") });
  const boxes = await page.evaluate(() => {
    const out = {};
    for (const sel of [".vh-header", ".scripture-preview-panel", ".vh-transcript", ".vh-tray", ".vh-side-tabs", ".vh-automation", ".vh-version-btn", ".vh-exit"]) {
      const el = document.querySelector(sel);
      out[sel] = el ? (({ left, top, right, bottom, width, height }) => ({ left, top, right, bottom, width, height }))(el.getBoundingClientRect()) : null;
    }
    out.entries = document.querySelectorAll(".vh-tray .vh-entry").length;
    out.pinnedFirst = document.querySelector(".vh-tray .vh-entry")?.hasAttribute("data-pinned") ?? false;
    const hub = document.querySelector(".voice-hub-container").getBoundingClientRect();
    out.hub = { left: hub.left, top: hub.top, right: hub.right, bottom: hub.bottom };
    return out;
  });
  assert.equal(boxes.entries, 4);
  assert.equal(boxes.pinnedFirst, true);
  for (const [sel, b] of Object.entries(boxes)) {
    if (!sel.startsWith(".")) continue;
    assert.ok(b, `${sel} is missing`);
    assert.ok(b.width > 0 && b.height > 0, `${sel} has no size`);
    assert.ok(b.left >= boxes.hub.left - 1 && b.right <= boxes.hub.right + 1 && b.top >= boxes.hub.top - 1 && b.bottom <= boxes.hub.bottom + 1, `${sel} is clipped: ${JSON.stringify(b)} in ${JSON.stringify(boxes.hub)}`);
  }
  // The header's controls sit on one band above the preview, and the controls below the lower area.
  assert.ok(boxes[".vh-header"].bottom <= boxes[".scripture-preview-panel"].top + 1);
  assert.ok(boxes[".vh-tray"].bottom <= boxes[".vh-automation"].top + 1);
});
