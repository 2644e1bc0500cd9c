// The pages' Bible service against the real core with the King James text: reference search,
// phrase search equal to the core's own, and one shared load of a whole version.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFile, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { closeBrowser, startHost } from "./harness.mjs";
import { buildDefines } from "../../build-defines.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../..");
const pageSource = path.join(here, "bible-page");
const KJV_VERSES = 31102;

let host;
let page;
let pageDir;

/** Builds the bare test page (bridge + Bible service) into a folder the test host serves. */
async function buildPage() {
  const out = await mkdtemp(path.join(tmpdir(), "kivo-bible-page-"));
  await build({
    configFile: false,
    define: buildDefines(),
    root: pageSource,
    logLevel: "warn",
    build: {
      outDir: out,
      emptyOutDir: true,
      minify: false,
      lib: { entry: path.join(pageSource, "page.ts"), formats: ["es"], fileName: () => "bible-page.js" },
    },
  });
  await copyFile(path.join(pageSource, "index.html"), path.join(out, "index.html"));
  return out;
}

/** Installs the shipped King James text into the core unless it holds it already. */
async function ensureKjv() {
  const held = ((await host.invoke("bible_get_all_verses", { version: "KJV" })) ?? []).length;
  if (held >= KJV_VERSES) return;
  const file = JSON.parse(await readFile(path.join(repo, "resources", "bibles", "KJV.json"), "utf8"));
  const verses = [];
  for (const [book, chapters] of Object.entries(file.books)) {
    for (const [c, vs] of Object.entries(chapters)) {
      for (const [v, text] of Object.entries(vs)) {
        verses.push({ id: `KJV_${book}_${c}_${v}`, version: "KJV", book, chapter: Number(c), verse: Number(v), text, translation: "KJV" });
      }
    }
  }
  assert.equal(verses.length, KJV_VERSES);
  await host.invoke("bible_import_verses", {
    id: "KJV", name: "King James Version (KJV)", filename: "KJV.json", timestamp: Date.now(), bookCount: 66, verses,
  });
}

before(async () => {
  pageDir = await buildPage();
  host = await startHost({ assets: pageDir });
  await ensureKjv();
  page = await host.openPage("main");
  await page.waitForFunction(() => !!window.__bible);
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (pageDir) await rm(pageDir, { recursive: true, force: true });
});

const inPage = (fn, ...args) => page.evaluate(fn, ...args);

describe("the Bible service on the real core", () => {
  test("search for john 3:16 returns the verse, first", async () => {
    const results = await inPage(() => window.__bible.search("john 3:16", "KJV"));
    assert.equal(results[0].book, "John");
    assert.deepEqual([results[0].chapter, results[0].verse], [3, 16]);
    assert.match(results[0].text, /^For God so loved the world, that he gave his only begotten Son/);
    // "john" also starts 1 John, which has a 3:16 of its own.
    assert.deepEqual(results.map((v) => `${v.book} ${v.chapter}:${v.verse}`), ["John 3:16", "1 John 3:16"]);

    const shorthand = await inPage(async () => {
      const s = window.__bible;
      const pick = (list) => list.map((v) => v.reference ?? `${v.book} ${v.chapter}:${v.verse}`);
      return {
        jn: pick(await s.search("jn 3:16 (kjv)")),
        range: pick(await s.search("ps 23:1-3", "KJV")),
        first: pick(await s.search("1 jo 4:8", "KJV")),
        song: pick(await s.search("song of songs 2:1", "KJV")),
      };
    });
    assert.deepEqual(shorthand, {
      jn: ["John 3:16"],
      range: ["Psalms 23:1-3 (KJV)", "Psalms 23:1", "Psalms 23:2", "Psalms 23:3"],
      first: ["1 John 4:8"],
      song: ["Song of Solomon 2:1"],
    });
  });

  test("a phrase search gives the same set as the core's bible_search, cached or not", async () => {
    for (const phrase of ["only begotten son", "living water", "the lord is my shepherd"]) {
      const native = (await host.invoke("bible_search", { query: phrase, version: "KJV" })).map((v) => v.id).sort();
      assert.ok(native.length > 0 && native.length < 50, `${phrase}: ${native.length} hits`);
      const fromPage = await inPage(async (q) => (await window.__bible.search(q, "KJV", "text")).map((v) => v.id).sort(), phrase);
      assert.deepEqual(fromPage, native, phrase);
    }
  });

  test("preloadVersion fills the cache once for concurrent callers", async () => {
    const outcome = await inPage(async () => {
      const s = window.__bible;
      const before = window.__bibleCalls.filter((c) => c === "bible_get_all_verses").length;
      await Promise.all([s.preloadVersion("KJV"), s.preloadVersion("KJV"), s.preloadVersion("KJV")]);
      await s.preloadVersion("KJV");
      const loads = window.__bibleCalls.filter((c) => c === "bible_get_all_verses").length - before;
      const callsBefore = window.__bibleCalls.length;
      const john = await s.search("john 3:16", "KJV");
      const chapter = await s.getVerses("KJV", "Jn", 3);
      return {
        loads,
        cached: s.currentCachedVersion,
        size: s.verseCache.size,
        john: john[0].id,
        chapterLength: chapter.length,
        nativeCalls: window.__bibleCalls.slice(callsBefore),
      };
    });
    assert.equal(outcome.loads, 1);
    assert.equal(outcome.cached, "KJV");
    assert.equal(outcome.size, 31102);
    assert.equal(outcome.john, "KJV_John_3_16");
    assert.equal(outcome.chapterLength, 36);
    // Answered from the cache alone.
    assert.deepEqual(outcome.nativeCalls, []);

    // With the version cached, the phrase search still matches the core.
    const phrase = "only begotten son";
    const native = (await host.invoke("bible_search", { query: phrase, version: "KJV" })).map((v) => v.id).sort();
    const cached = await inPage(async (q) => (await window.__bible.search(q, "KJV", "text")).map((v) => v.id).sort(), phrase);
    assert.deepEqual(cached, native);
  });

  test("next and previous cross book boundaries through the core", async () => {
    const ids = await inPage(async () => {
      const s = window.__bible;
      return {
        next: await s.getNextVerse("KJV_Malachi_4_6"),
        prev: await s.getPreviousVerse("KJV_Matthew_1_1"),
        inChapter: await s.getNextVerse("KJV_John_3_16"),
        end: await s.getNextVerse("KJV_Revelation_22_21"),
      };
    });
    assert.deepEqual(ids, {
      next: "KJV_Matthew_1_1",
      prev: "KJV_Malachi_4_6",
      inChapter: "KJV_John_3_17",
      end: null,
    });
  });

  test("uploads go into the core; taken ids and core versions are refused with their reasons", async () => {
    const outcome = await inPage(async () => {
      const s = window.__bible;
      const json = { books: { John: { "3": { "16": " Uploaded sixteen ", x: "skipped" } }, Jude: { "1": { "1": "Uploaded jude" } } } };
      const file = (name) => new File([JSON.stringify(json)], name, { type: "application/json" });
      const reason = (p) => p.then(() => "resolved", (e) => e.message);
      const record = await s.uploadBible(file("mine.json"), "My Upload");
      return {
        record: [record.id, record.bookCount],
        found: (await s.search("jn 3:16", "MYUPLOAD")).map((v) => [v.id, v.text]),
        again: await reason(s.uploadBible(file("again.json"), "my upload")),
        seed: await reason(s.uploadBible(file("kjv.json"), "KJV")),
        removeCore: await reason(s.removeBible("KJV")),
        stillKjv: (await s.getVerse("KJV", "John", 3, 16))?.id,
        removed: await reason(s.removeBible("MYUPLOAD")),
      };
    });
    assert.deepEqual(outcome.record, ["MYUPLOAD", 2]);
    assert.deepEqual(outcome.found, [["MYUPLOAD:John:3:16", "Uploaded sixteen"]]);
    assert.match(outcome.again, /id MYUPLOAD is already installed/);
    assert.match(outcome.seed, /belongs to a built-in Bible version/);
    assert.equal(outcome.removeCore, "Core system Bibles cannot be uninstalled.");
    assert.equal(outcome.stillKjv, "KJV_John_3_16");
    assert.equal(outcome.removed, "resolved");
    assert.deepEqual(await host.invoke("bible_get_verses", { version: "MYUPLOAD", book: "John", chapter: 3 }), []);
  });
  test("a study Bible of some tens of MiB installs; a file past the limit is refused unread and listed nowhere", async () => {
    const outcome = await inPage(async () => {
      const s = window.__bible;
      const books = ["Genesis", "Exodus", "Leviticus", "Numbers", "Deuteronomy", "Joshua", "Judges", "Ruth", "Job", "Psalms",
        "Proverbs", "Isaiah", "Jeremiah", "Ezekiel", "Daniel", "Matthew", "Mark", "Luke", "John", "Acts", "Romans"];
      // 31102 verses, each with a study note: about 45 MiB of file.
      const json = { books: {} };
      let count = 0;
      for (const book of books) {
        json.books[book] = {};
        for (let c = 1; c <= 50 && count < 31102; c++) {
          const chapter = (json.books[book][c] = {});
          for (let v = 1; v <= 30 && count < 31102; v++, count++) chapter[v] = `${book} ${c}:${v} é. Note: ${"n".repeat(1400)}`;
        }
      }
      const study = new File([JSON.stringify(json)], "study.json", { type: "application/json" });
      const reason = (p) => p.then(() => "resolved", (e) => e.message);
      const record = await s.uploadBible(study, "Study Bible");
      const verse = await s.getVerse("STUDYBIBLE", "John", 3, 16);
      const listed = (await s.getVersions()).map((v) => v.id);
      const huge = new File([new Uint8Array(65 * 1048576)], "huge.json", { type: "application/json" });
      const refused = await reason(s.uploadBible(huge, "Huge Bible"));
      s.clearVersionsCache();
      const after = (await s.getVersions()).map((v) => v.id);
      await s.removeBible("STUDYBIBLE");
      return { size: study.size, record: [record.id, record.bookCount], verse: verse?.text, listed, refused, after };
    });
    assert.ok(outcome.size > 40 * 1048576, `the file is ${outcome.size} bytes`);
    assert.deepEqual(outcome.record, ["STUDYBIBLE", 21]);
    assert.equal(outcome.verse, `John 3:16 é. Note: ${"n".repeat(1400)}`);
    assert.ok(outcome.listed.includes("STUDYBIBLE"));
    assert.equal(outcome.refused, "The Bible file huge.json is 65.0 MiB; a Bible file may be at most 64.0 MiB. Nothing was installed.");
    assert.ok(!outcome.after.includes("HUGEBIBLE"));
    assert.equal((await host.invoke("bible_get_versions", {})).filter((v) => v.id === "HUGEBIBLE").length, 0);
  });
});
