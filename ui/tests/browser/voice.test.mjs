// The voice projection path on the real core: a detected verse, with Auto Sync on, reaches the
// audience output as one live Bible display with the King James text from the Bible database; a
// detection within 4 s of the operator's click does not. The verse counts the voice steps through
// equal the database's. An announcement spoken into the microphone (espeak-ng speech made here,
// heard by the stand-in recognizer) goes through the detection and puts nothing on the audience
// output, while a reference with the same numbers still does.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { buildConsolePage, closeBrowser, startHost, useBrowserFlags } from "./harness.mjs";
import { fakeMicrophone, makeSpeech, recognizerPathDir, standInModel } from "./voice_fixtures.mjs";
import { buildDefines } from "../../build-defines.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../..");
const KJV_VERSES = 31102;
const ANNOUNCEMENT = "John, the second service starts at 10:30.";

let host, outDir, fixtures, consolePage, output, kjv;

/** Installs the shipped King James text into the core unless it holds it already; answers its verses. */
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
  await host.invoke("bible_import_verses", {
    id: "KJV", name: "King James Version (KJV)", filename: "KJV.json", timestamp: Date.now(), bookCount: 66, verses,
  });
  return host.invoke("bible_get_all_verses", { version: "KJV" });
}

before(async () => {
  // The announcement on Chromium's fake microphone, and the stand-in recognizer that hears it.
  fixtures = await mkdtemp(path.join(tmpdir(), "kivo-voice-speech-"));
  const speech = await makeSpeech(fixtures, ANNOUNCEMENT, { padStart: 1, padEnd: 1.5 });
  useBrowserFlags(fakeMicrophone(speech.wav48k));
  const bin = await recognizerPathDir(fixtures);
  // The real page for the output window, and the test's console page beside it in the same folder.
  outDir = await buildConsolePage("kivo-voice-page-");
  await build({
    configFile: false,
    define: buildDefines(),
    root: path.join(here, "voice-page"),
    base: "./",
    logLevel: "warn",
    build: { outDir: path.join(outDir, "voice"), emptyOutDir: true, sourcemap: false },
  });
  host = await startHost({ assets: outDir, env: { PATH: `${bin}:${process.env.PATH}` } });
  await standInModel(host.appData, `  ${ANNOUNCEMENT}\n`);
  kjv = await ensureKjv();
  output = await host.openPage("projection-main", "#projection?type=main");
  await output.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });
  // Every projection command the output hears on the shared channel, in order.
  await output.evaluate(() => {
    window.__heard = [];
    const ch = new BroadcastChannel("kivo_projection_sync");
    ch.onmessage = (e) => {
      if (e.data && e.data.type === "CMD" && e.data.data) window.__heard.push(e.data.data);
    };
  });
  consolePage = await host.openPage("main", "", { url: "voice/index.html" });
  await consolePage.waitForFunction(() => window.__voice?.ready === true, null, { timeout: 20000 });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  for (const dir of [outDir, fixtures]) if (dir) await rm(dir, { recursive: true, force: true });
});

const bibleDisplays = () =>
  output.evaluate(() => window.__heard.filter((c) => c.type === "BIBLE" && c.action === "DISPLAY").map((c) => ({ gsc: c.gsc, priority: c.priority, verse: c.payload.verse })));

/** Waits until the output has heard the console's marker: whatever the console sent before it has arrived. */
async function barrier(id) {
  await consolePage.evaluate((id) => window.__voice.marker(id), id);
  await output.waitForFunction((id) => window.__heard.some((c) => c.type === "TEST_MARKER" && c.payload?.id === id), id, { timeout: 10000 });
}

const shownText = () =>
  output.evaluate(() => {
    const el = document.querySelector(".kivo-projection-window .kivo-output-text");
    if (!el) return null;
    const copy = el.cloneNode(true);
    for (const sup of copy.querySelectorAll("sup")) sup.remove();
    return copy.textContent;
  });

test("the verse counts the voice steps through are the Bible database's", async () => {
  const { books, counts } = await consolePage.evaluate(() => ({ books: window.__voice.books, counts: window.__voice.counts }));
  assert.equal(kjv.length, KJV_VERSES);
  const fromDb = {};
  for (const v of kjv) {
    const chapters = (fromDb[v.book] ??= []);
    chapters[v.chapter - 1] = Math.max(chapters[v.chapter - 1] ?? 0, v.verse);
  }
  assert.deepEqual(Object.keys(counts), books.map(([name]) => name));
  for (const [name, chapters] of books) assert.equal(counts[name].length, chapters, name);
  assert.deepEqual(counts, fromDb);
  assert.equal(Object.values(counts).flat().reduce((a, b) => a + b, 0), KJV_VERSES);
});

test("a final detection with Auto Sync on goes out as one live Bible display with the database's text", async () => {
  const expected = kjv.find((v) => v.book === "John" && v.chapter === 3 && v.verse === 16).text;
  await consolePage.evaluate(() => window.__voice.detect({ book: "John", chapter: 3, verse: 16, confidence: 0.9, track: 1 }));
  await output.waitForFunction(() => window.__heard.some((c) => c.type === "BIBLE"), null, { timeout: 10000 });
  await barrier("after-first");
  const displays = await bibleDisplays();
  assert.equal(displays.length, 1);
  assert.equal(displays[0].priority, 2);
  assert.deepEqual([displays[0].verse.book, displays[0].verse.chapter, displays[0].verse.verse], ["John", 3, 16]);
  assert.equal(displays[0].verse.text, expected);
  await output.waitForFunction((t) => {
    const el = document.querySelector(".kivo-projection-window .kivo-output-text");
    if (!el) return false;
    const copy = el.cloneNode(true);
    for (const sup of copy.querySelectorAll("sup")) sup.remove();
    return copy.textContent === t;
  }, expected, { timeout: 15000 });
});

test("a detection within 4 s of an operator's click is listed, not shown", async () => {
  const before = await shownText();
  await consolePage.click("#operator-click");
  await consolePage.evaluate(() => window.__voice.detect({ book: "Romans", chapter: 8, verse: 28, confidence: 0.95, track: 1 }));
  await barrier("after-second");
  assert.equal((await bibleDisplays()).length, 1);
  assert.equal(await shownText(), before);
  const history = await consolePage.evaluate(() => window.__voice.projection.getSnapshot().history.map((e) => `${e.book} ${e.chapter}:${e.verse}`));
  assert.deepEqual(history, ["Romans 8:28", "John 3:16"]);
});

test("an announcement said into the microphone puts nothing on the audience output; a reference with its numbers does", async () => {
  // The operator's click of the test before is more than 4 s back: voice may take the screen again.
  await consolePage.waitForFunction(() => !window.__voice.projection.operatorPriority(), null, { timeout: 10000 });
  const before = await shownText();
  const displays = (await bibleDisplays()).length;
  const history = () => consolePage.evaluate(() => window.__voice.projection.getSnapshot().history.map((e) => `${e.book} ${e.chapter}:${e.verse}`));
  const listed = await history();

  await consolePage.evaluate(() => window.__voice.mic(true));
  await consolePage
    .waitForFunction((t) => window.__voice.heard.some((h) => h.text === t && h.isFinal && h.handled), ANNOUNCEMENT, { timeout: 60000 })
    .catch(async (e) => {
      throw new Error(`the announcement was not heard: ${JSON.stringify(await consolePage.evaluate(() => [window.__voice.session(), window.__voice.heard]))}`, { cause: e });
    });
  await consolePage.evaluate(() => window.__voice.mic(false));
  await consolePage.waitForFunction(() => window.__voice.heard.every((h) => h.handled), null, { timeout: 10000 });
  await barrier("after-announcement");
  assert.equal((await bibleDisplays()).length, displays);
  assert.equal(await shownText(), before);
  assert.deepEqual(await history(), listed);

  // The same road, a reference: it goes live.
  const expected = kjv.find((v) => v.book === "John" && v.chapter === 10 && v.verse === 30).text;
  await consolePage.evaluate(() => window.__voice.hear("Turn with me to John 10:30."));
  await output.waitForFunction((n) => window.__heard.filter((c) => c.type === "BIBLE" && c.action === "DISPLAY").length > n, displays, { timeout: 10000 });
  const last = (await bibleDisplays()).at(-1);
  assert.deepEqual([last.verse.book, last.verse.chapter, last.verse.verse, last.verse.text], ["John", 10, 30, expected]);
});
