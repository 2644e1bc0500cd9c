// The Bible panels inside the real console page on the test host: a typed reference puts the verse
// in the live model's preview, a verse goes live and follows a translation switch, a verse
// bookmark lands in the page's bookmark store, dragged pins keep their new order, and the Bible
// store opened from the picker is drawn by its own rules. Screenshots of both panels, the open
// translation picker and the store land under test-artifacts/bible.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { closeBrowser, startHost, buildConsolePage } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "bible") : path.join(buildDir, "test-artifacts", "bible");
let host, page, outDir, server;

const JOHN_3 = {
  16: ["For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.",
    "For God so loved the world that He gave His only begotten Son, that whoever believes in Him should not perish but have everlasting life."],
  17: ["For God sent not his Son into the world to condemn the world; but that the world through him might be saved.",
    "For God did not send His Son into the world to condemn the world, but that the world through Him might be saved."],
};

async function importVersion(id, name, which, isDefault) {
  await host.invoke("bible_import_verses", {
    id,
    name,
    filename: `${id}.json`,
    timestamp: Date.now(),
    bookCount: 66,
    isDefault,
    verses: Object.entries(JOHN_3).map(([v, texts]) => ({
      id: `${id}_John_3_${v}`,
      version: id,
      book: "John",
      chapter: 3,
      verse: Number(v),
      text: texts[which],
      translation: id,
    })),
  });
}

// The content service on loopback: a small catalogue, no Bible files.
const CATALOG = {
  version: 1,
  updatedAt: 2,
  bibles: [
    { id: "KJV", name: "King James Version", filename: "KJV.json", size: 4644704 },
    { id: "ASV", name: "American Standard Version", filename: "ASV.json", size: 4512000 },
    { id: "PCM", name: "Nigerian Pidgin English Bible with a name too long for its card", filename: "PCM.json", size: 3900000 },
    { id: "WEB", name: "World English Bible", filename: "WEB.json", size: 4400000 },
  ],
};

function startContentServer() {
  return new Promise((resolve) => {
    const s = http.createServer((req, res) => {
      if (req.url === "/bible/catalog.json") {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify(CATALOG));
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    s.listen(0, "127.0.0.1", () => resolve(s));
  });
}

before(async () => {
  server = await startContentServer();
  outDir = await buildConsolePage("kivo-biblepanel-console-");
  host = await startHost({ assets: outDir, env: { VITE_ASSET_CDN_URL: `http://127.0.0.1:${server.address().port}` } });
  // The King James text is the shipped one; a second version is imported beside it.
  await importVersion("NKJV", "New King James Version", 1, true);
  page = await host.openPage("main", "", { url: "index.html" });
  // The console appears after its start-up animation; the first start then offers the tour.
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 60000 });
  await page.waitForSelector(".kivo-tour-card", { timeout: 20000 });
  await page.keyboard.press("Escape");
  await page.waitForSelector(".kivo-tour-card", { state: "detached" });
  // Leaving the tour opens the connect-a-phone dialog; it is closed before the shell is used.
  await page.click(".kivo-startup-modal >> text=Continue");
  await page.waitForSelector(".kivo-startup-modal", { state: "detached" });
  await page.click('.kivo-header-tab[data-tab="bible"]');
  await page.getByText("CURRENT VERSION").waitFor();
});

after(async () => {
  await host?.close();
  await closeBrowser();
  server?.close();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

const stored = (key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);
const card = (n) => page.locator(`.kivo-sub-panel [data-verse-number="${n}"]`);

describe("Bible panels in the console", () => {
  test('"jn 3:16" and Enter put the verse in the preview', async () => {
    const input = page.getByPlaceholder("John 3:16... (Press ESC key to clear)");
    await input.fill("jn 3:16");
    await page.getByText("1 result").waitFor();
    await input.press("Enter");
    // The sub panel shows the chapter with the preview's verse marked.
    await page.waitForSelector('.kivo-sub-panel [data-verse-number="16"][data-current]');
    assert.equal(await page.locator(".kivo-sub-panel [data-current]").count(), 1);
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("kivo_operator_workspace_state") ?? "{}").currentItem === "NKJV_John_3_16");
    const ws = await stored("kivo_operator_workspace_state");
    assert.deepEqual([ws.activeTab, ws.selectedContextId, ws.currentSlide], ["bible", "John|3", 16]);
  });

  test("screenshots of the Bible panels with a chapter open and the picker open", async () => {
    await mkdir(shots, { recursive: true });
    const before = page.viewportSize();
    // The book browser with John 3 open, once the search is cleared.
    await page.getByRole("button", { name: "ESC", exact: true }).click();
    await page.locator(".kivo-left-panel").getByRole("button", { name: "John", exact: true }).click();
    await page.locator(".kivo-left-panel").getByRole("button", { name: "3", exact: true }).click();
    await card(16).getByText(JOHN_3[16][1]).click();
    await page.waitForSelector('.kivo-sub-panel [data-verse-number="16"][data-current]');
    for (const [width, height] of [[1360, 800], [1024, 768]]) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: path.join(shots, `bible-${width}x${height}.png`) });
    }
    await page.getByRole("button", { name: "Chapter", exact: true }).click();
    await page.locator(".kivo-sub-panel sup").first().waitFor();
    await page.screenshot({ path: path.join(shots, "bible-chapter-1024x768.png") });
    await page.getByRole("button", { name: "Verse", exact: true }).click();
    await card(16).waitFor();
    await page.getByTitle("Open Bible Translations").click();
    const panel = page.getByRole("dialog", { name: "Bible Translations Subpanel" });
    await panel.getByPlaceholder("Filter translations by name or code...").waitFor();
    await page.screenshot({ path: path.join(shots, "bible-picker-1024x768.png") });
    await page.setViewportSize(before);
    await page.waitForFunction(() => document.activeElement?.getAttribute("placeholder") === "Filter translations by name or code...");
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
  });

  test("a verse sent live carries its text and follows a translation switch", async () => {
    await card(17).getByRole("button", { name: "GO LIVE" }).click();
    await card(17).getByText("LIVE", { exact: true }).waitFor();
    let live = await stored("kivo_live_projection_state");
    assert.equal(live.liveItem, "NKJV_John_3_17");
    assert.equal(live.resolvedContent.verse.text, JOHN_3[17][1]);

    await page.getByTitle("Open Bible Translations").click();
    const panel = page.getByRole("dialog", { name: "Bible Translations Subpanel" });
    await panel.getByRole("option", { name: /^KJV/ }).click();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("kivo_live_projection_state") ?? "{}").liveItem === "KJV_John_3_17");
    await page.getByText("King James Version").first().waitFor();
    await card(17).getByText(JOHN_3[17][0]).waitFor();
  });

  test("a verse bookmark lands in the bookmark store", async () => {
    await card(16).getByTitle("Bookmark verse").click();
    await page.getByText("Bookmark saved").waitFor();
    await card(16).getByTitle("Remove bookmark").waitFor();
    const saved = await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const open = indexedDB.open("KivoWorshipDB");
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const get = open.result.transaction("bookmarks").objectStore("bookmarks").getAll();
            get.onsuccess = () => resolve(get.result);
            get.onerror = () => reject(get.error);
          };
        }),
    );
    assert.equal(saved.length, 1);
    const b = saved[0];
    assert.deepEqual(
      { id: b.id, tab: b.tab, contentId: b.contentId, slide: b.slide, title: b.title, previewText: b.previewText },
      { id: "bible:KJV_John_3_16", tab: "bible", contentId: "KJV_John_3_16", slide: 16, title: "John 3:16", previewText: JOHN_3[16][0] },
    );
    assert.equal(b.subtitle, `${JOHN_3[16][0].slice(0, 80)}...`);
  });

  test("the Bible store opened from the picker is drawn by its own rules: buttons, search and a grid of cards", async () => {
    await page.getByTitle("Open Bible Translations").click();
    await page.getByRole("button", { name: "Download More Translations" }).click();
    const dialog = page.getByRole("dialog", { name: "Presentation Style Settings" });
    const store = dialog.locator(".kivo-bible-store");
    await store.locator('[data-version="WEB"]').waitFor();
    await store.getByText("1 of 4 Installed").waitFor();
    // Every class the store draws has a rule in the page's style sheets.
    const unstyled = await store.evaluate((root) => {
      const selectors = [];
      const walk = (rules) => {
        for (const r of rules) {
          if (r.selectorText) selectors.push(r.selectorText);
          if (r.cssRules) walk(r.cssRules);
        }
      };
      for (const sheet of document.styleSheets) walk(sheet.cssRules);
      const classes = new Set();
      for (const el of [root, ...root.querySelectorAll("[class]")]) for (const c of el.classList) if (c.startsWith("kivo-bible-store")) classes.add(c);
      const hasRule = (c) => selectors.some((s) => new RegExp(`\\.${c}(?![\\w-])`).test(s));
      return { classes: [...classes], missing: [...classes].filter((c) => !hasRule(c)) };
    });
    assert.ok(unstyled.classes.includes("kivo-bible-store__card"), unstyled.classes.join(","));
    assert.deepEqual(unstyled.missing, []);
    // The catalogue is a grid with more than one card to a row, each card framed, the name on one line.
    const look = await store.evaluate((root) => {
      const grid = root.querySelector(".kivo-bible-store__grid");
      const cards = [...root.querySelectorAll(".kivo-bible-store__card")].map((c) => c.getBoundingClientRect());
      const card = getComputedStyle(root.querySelector(".kivo-bible-store__card"));
      const name = root.querySelector('[data-version="PCM"] .kivo-bible-store__name');
      return {
        display: getComputedStyle(grid).display,
        firstRow: cards.filter((r) => Math.abs(r.top - cards[0].top) < 1).length,
        border: card.borderTopStyle,
        radius: parseFloat(card.borderTopLeftRadius),
        nameOneLine: name.getBoundingClientRect().height < 2 * parseFloat(getComputedStyle(name).lineHeight),
        nameCut: name.scrollWidth > name.clientWidth,
        search: getComputedStyle(root.querySelector('input[type="search"]')).width === getComputedStyle(root).width,
      };
    });
    assert.deepEqual(look, { display: "grid", firstRow: look.firstRow, border: "solid", radius: look.radius, nameOneLine: true, nameCut: true, search: true });
    assert.ok(look.firstRow >= 2, `${look.firstRow} card(s) in the first row`);
    assert.ok(look.radius > 0);
    // The core version is tagged, the installed ones say so and a missing one offers its download.
    await store.locator('[data-version="KJV"] .kivo-bible-store__core').waitFor();
    await store.locator('[data-version="KJV"] .kivo-bible-store__installed').waitFor();
    await store.locator('[data-version="ASV"]').getByRole("button", { name: "Download" }).waitFor();
    await mkdir(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, "bible-store.png") });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  test("a pin dragged onto another takes its place and the order is kept", async () => {
    const from = await page.locator('[data-pin="KJV"] .kivo-pin-chip__handle').boundingBox();
    const to = await page.locator('[data-pin="NKJV"]').boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) {
      await page.mouse.move(from.x + (to.x - from.x) * (i / 10), to.y + to.height / 2);
    }
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector("[data-pin]")?.getAttribute("data-pin") === "KJV");
    assert.deepEqual(await stored("kivo_bible_quick_ref"), ["KJV", "NKJV", "NASB", "NLT", "NIV", "MSG"]);
    await page.reload();
    await page.waitForSelector("[data-pin]", { timeout: 60000 });
    assert.deepEqual(await page.$$eval("[data-pin]", (els) => els.map((e) => e.getAttribute("data-pin"))), ["KJV", "NKJV"]);
  });
});
