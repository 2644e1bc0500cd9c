// The live monitor and the audience window draw the same content: for each kind of content put
// live on the real console, both report what they show (the kind of audience content and its key
// on their root) and the two reports agree. Blackout darkens the audience window alone; the live
// monitor keeps showing what comes back.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";

const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
const VERSE = { book: "John", chapter: 3, verse: 16, text: "For God so loved the world", version: "KJV" };
const SONG = { title: "Morning", lyrics: ["first line", "second line"], slide: 0 };
let host, outDir, page, output;

/** Each kind of content: how it goes live, and the kind of audience content both must report. */
const KINDS = [
  ["verse", () => host.emit("remote_command_project_scripture", VERSE), "verse"],
  ["song", () => host.emit("remote_command_project_song", SONG), "text"],
  ["note", () => host.emit("remote_command_project_text", { title: "Welcome", text: "Welcome, everyone" }), "text"],
  ["presentation slide", () => host.emit("remote_command_project_item", { tab: "powerpoint", id: "ppt:deck:0", slide: 0 }), "slide"],
  ["media", () => host.emit("remote_command_project_media", { url: PNG, type: "image", title: "Dot" }), "media"],
  ["browser", () => host.emit("remote_command_project_item", { tab: "browser", id: "browser:about:blank" }), "browser"],
  ["game placeholder", () => host.emit("remote_command_project_item", { tab: "games", id: "game:tug-of-war" }), "game"],
  ["blank", () => host.emit("remote_command_toggle_clear", { enabled: true }), "blank"],
  // Blackout keeps the content: the audience window covers it, the monitor keeps it in sight.
  ["blackout", () => host.emit("remote_command_toggle_blackout", { enabled: true }), "verse"],
];

before(async () => {
  outDir = await buildConsolePage("kivo-audience-content-");
  host = await startHost({ assets: outDir, monitors: 2, autoOpen: true });
  page = await host.openPage("main", "", { url: "index.html" });
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 60000 });
  await page.waitForSelector(".kivo-tour-card", { timeout: 20000 });
  await page.keyboard.press("Escape");
  await page.click(".kivo-startup-modal >> text=Continue");
  await page.waitForSelector(".kivo-startup-modal", { state: "detached" });
  // A one-slide presentation in the page database, as an import leaves it.
  await page.evaluate((png) => new Promise((resolve, reject) => {
    const open = indexedDB.open("KivoWorshipDB");
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const tx = db.transaction(["presentations", "presentationSlides"], "readwrite");
      tx.objectStore("presentations").put({ id: "deck", name: "Deck", slideCount: 1, timestamp: Date.now() });
      tx.objectStore("presentationSlides").put({ presentationId: "deck", slideIndex: 0, html: png, type: "image" });
      tx.oncomplete = () => { db.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  }), PNG);
  await page.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  output = await host.waitForPage("projection-main", 20000);
  await output.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

const reported = (target, sel) =>
  target.evaluate((s) => {
    const el = document.querySelector(s);
    return el ? { content: el.dataset.content, key: el.dataset.contentKey, blackout: el.dataset.blackout } : null;
  }, sel);

/** Waits until the live monitor and the audience window report the same content of `kind`. */
async function bothShow(kind, timeout = 20000) {
  const end = Date.now() + timeout;
  let monitor, audience;
  while (Date.now() < end) {
    [monitor, audience] = await Promise.all([reported(page, ".kivo-live-panel"), reported(output, ".kivo-projection-window")]);
    if (monitor && audience && monitor.content === kind && audience.content === kind && monitor.key === audience.key) return { monitor, audience };
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`live monitor ${JSON.stringify(monitor)}, audience window ${JSON.stringify(audience)}; both should show ${kind}`);
}

/** The console back on the Bible tab: a game or web page tab takes the monitor column over. */
async function bibleTab() {
  await page.click('.kivo-header-tab[data-tab="bible"]');
  await page.waitForSelector(".kivo-live-panel", { timeout: 15000 });
}

test("each kind of content live: the live monitor and the audience window report the same content", async () => {
  for (const [name, goLive, kind] of KINDS) {
    if (name === "blank" || name === "blackout") {
      await host.emit("remote_command_project_scripture", VERSE);
      await bothShow("verse");
    }
    await goLive();
    if (name === "game placeholder") {
      // The game's tab shows the preview alone; the live game stays live on the other tabs.
      await output.waitForSelector('.kivo-projection-window[data-content="game"]', { timeout: 20000 });
      await bibleTab();
    }
    if (name === "blackout") await output.waitForSelector('.kivo-projection-window[data-blackout="true"]', { timeout: 15000 });
    const { audience } = await bothShow(kind).catch((e) => {
      throw new Error(`${name}: ${e.message}`);
    });
    if (name === "blackout") {
      assert.equal(audience.blackout, "true");
      await host.emit("remote_command_toggle_blackout", { enabled: false });
      await output.waitForSelector('.kivo-projection-window[data-blackout="false"]', { timeout: 15000 });
    }
    if (name === "blank") {
      await host.emit("remote_command_toggle_clear", { enabled: false });
      await bothShow("verse");
    }
    if (name === "browser") await bibleTab();
  }
});
