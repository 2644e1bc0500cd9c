// The song and note editors in the real console page on the test host: the note editor's
// formatting commands, Tab, the link rule, and a save that drops highlight backgrounds and keeps
// the alignment; the song editor's check for unsaved changes. Screenshots land under
// test-artifacts/library.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { closeBrowser, startHost, buildConsolePage } from "./harness.mjs";
import { dragOnto, openConsole, storeRecords } from "./library_console.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "library") : path.join(buildDir, "test-artifacts", "library");
let host, page, outDir, dropDir;

before(async () => {
  outDir = await buildConsolePage("kivo-library-editors-");
  host = await startHost({ assets: outDir });
  page = await openConsole(host);
  await mkdir(shots, { recursive: true });
  dropDir = await mkdtemp(path.join(tmpdir(), "kivo-editor-drops-"));
});

after(async () => {
  await host?.close();
  await closeBrowser();
  await Promise.all([outDir, dropDir].filter(Boolean).map((d) => rm(d, { recursive: true, force: true })));
});

const modal = () => page.locator(".kivo-note-modal");
const area = () => modal().getByRole("textbox", { name: "Note content" });
const tool = (name) => modal().getByRole("button", { name, exact: true });
const html = () => area().evaluate((el) => el.innerHTML);

describe("note editor", () => {
  test("formats, indents, links and saves without highlights but with its alignment", async () => {
    await page.click('.kivo-header-tab[data-tab="notes"]');
    await page.locator(".kivo-lib-tile", { hasText: "Add Note" }).click();
    await area().waitFor();
    await modal().getByLabel("Note title").fill("Sunday Notices");
    await area().click();
    await page.keyboard.type("Welcome everyone");
    // Bold on a selection.
    await page.keyboard.down("Shift");
    for (let i = 0; i < "everyone".length; i++) await page.keyboard.press("ArrowLeft");
    await page.keyboard.up("Shift");
    await tool("Bold (Cmd+B)").click();
    assert.match(await html(), /<b>everyone<\/b>/);
    await page.waitForSelector('.kivo-note-modal button[aria-label="Bold (Cmd+B)"][data-on]');

    // Tab at the start of a plain paragraph: two em spaces.
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    await page.keyboard.type("Coffee after the service");
    assert.match(await area().innerText(), /\u2003\u2003Coffee after the service/);

    // Tab in a bullet list indents the item.
    await page.keyboard.press("Enter");
    await tool("Bullet List").click();
    await page.keyboard.type("Choir");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    await page.keyboard.type("Altos");
    assert.match(await html(), /<li>Choir(<\/li>)?<(ul|ol)><li>Altos<\/li>/);

    // The link rule: an address without a scheme gets https://, a mail address stays.
    const links = ["example.org", "mailto:office@example.org"];
    page.on("dialog", (d) => void (d.type() === "prompt" ? d.accept(links.shift()) : d.dismiss()));
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Website");
    await page.keyboard.down("Shift");
    await page.keyboard.press("Home");
    await page.keyboard.up("Shift");
    await tool("Insert Link").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" and ");
    await page.keyboard.type("Mail");
    for (let i = 0; i < 4; i++) await page.keyboard.press("Shift+ArrowLeft");
    await tool("Insert Link").click();
    const hrefs = await area().evaluate((el) => [...el.querySelectorAll("a")].map((a) => a.getAttribute("href")));
    assert.deepEqual(hrefs, ["https://example.org", "mailto:office@example.org"]);

    // A yellow highlight while editing.
    await area().locator("b").first().selectText();
    await modal().getByRole("button", { name: "Highlight Yellow" }).click();
    assert.match(await html(), /background-color/);

    // Justified, then saved.
    await modal().getByRole("button", { name: "Fill", exact: true }).click();
    await page.getByText("Note alignment set to justify").waitFor();
    await modal().locator(".kivo-note-metrics").waitFor();
    await page.screenshot({ path: path.join(shots, "note-editor-1360x800.png") });
    await modal().getByRole("button", { name: "Save Note" }).click();
    await modal().waitFor({ state: "detached" });
    await page.locator(".kivo-lib-row", { hasText: "Sunday Notices" }).waitFor();

    const [note] = await storeRecords(page, "notes");
    assert.equal(note.title, "Sunday Notices");
    assert.doesNotMatch(note.content, /background/);
    assert.match(note.content, /<b>everyone<\/b>/);
    assert.match(note.content, /href="https:\/\/example.org"/);
    assert.doesNotMatch(note.content, /<script|on\w+=/);
    const style = await page.evaluate(() =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open("KivoWorshipDB");
        open.onsuccess = () => {
          const get = open.result.transaction("settings").objectStore("settings").get("projector_style");
          get.onsuccess = () => resolve(get.result);
          get.onerror = () => reject(get.error);
        };
      }),
    );
    const stored = await host.invoke("settings_get", { key: "projector_style" }).catch(() => null);
    const hAlign = (style?.noteStyle ?? JSON.parse(stored ?? "{}")?.noteStyle)?.hAlign;
    assert.equal(hAlign, "justify");
  });

  test("an unchanged note closes at once on Escape", async () => {
    await page.locator(".kivo-lib-row", { hasText: "Sunday Notices" }).getByTitle("Note options").click();
    await page.getByRole("menuitem", { name: "Edit Note" }).click();
    await area().waitFor();
    await page.keyboard.press("Escape");
    await modal().waitFor({ state: "detached" });
  });
});

describe("note paragraphs", () => {
  test("dragging a paragraph card stores the paragraphs in their new order", async () => {
    await page.locator(".kivo-lib-row", { hasText: "Sunday Notices" }).click();
    const cards = page.locator(".kivo-sub-panel .kivo-cv-card");
    await cards.nth(1).waitFor();
    const before = await cards.locator(".kivo-cv-text").allInnerTexts();
    await dragOnto(page, cards.nth(1).getByTitle("Drag to reorder note slide"), cards.nth(0));
    await page.getByText("Note slides reordered").waitFor();
    const [note] = await storeRecords(page, "notes");
    const parts = note.content.split("\n\n");
    assert.equal(parts[0].trim(), before[1].trim());
    assert.equal(parts[1].trim(), before[0].trim());
  });
});

describe("song editor", () => {
  test("asks before dropping unsaved changes, and not when nothing changed", async () => {
    await page.click('.kivo-header-tab[data-tab="songs"]');
    await page.locator(".kivo-lib-tile", { hasText: "Add Song" }).click();
    const studio = page.locator(".kivo-song-studio");
    await studio.getByPlaceholder("Song title").fill("Draft");
    await studio.getByRole("textbox", { name: "Lyrics" }).fill("Line one\nLine two");
    await studio.getByRole("button", { name: "Save Song" }).click();
    await studio.waitFor({ state: "detached" });
    const row = page.locator(".kivo-lib-row", { hasText: "Draft" });
    await row.waitFor();

    const edit = async () => {
      await row.getByTitle("Song options").click();
      await page.getByRole("menuitem", { name: "Edit Lyric" }).click();
      await studio.waitFor();
    };
    await edit();
    await studio.getByTitle("Close (Esc)").click();
    await studio.waitFor({ state: "detached" });

    await edit();
    await studio.getByRole("combobox").selectOption("hymn");
    await studio.getByRole("button", { name: "Cancel" }).click();
    const ask = page.getByRole("dialog", { name: "Unsaved Changes" });
    await ask.getByText("You have unsaved changes. Discard them?").waitFor();
    await ask.getByRole("button", { name: "Cancel" }).click();
    await ask.waitFor({ state: "detached" });
    assert.equal(await studio.getByRole("combobox").inputValue(), "hymn");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Unsaved Changes" }).getByRole("button", { name: "Discard" }).click();
    await studio.waitFor({ state: "detached" });
    const [saved] = await storeRecords(page, "songs");
    assert.equal(saved.category, "worship");
  });

  // Reading the toolbar's format states is the costliest work of a key (ten queries, each bringing
  // the page's style and layout up to date). Characters typed at the caret read none; a caret
  // moved, Enter, or typing into a new element reads them once. The toolbar still follows the caret.
  test("a character typed into the note reads no format state; the toolbar still follows the caret", async () => {
    await page.click('.kivo-header-tab[data-tab="notes"]');
    await page.locator(".kivo-lib-tile", { hasText: "Add Note" }).click();
    await area().waitFor();
    await area().evaluate((el) => {
      el.innerHTML = "<p>Point one: <b>welcome</b></p><p>Point two: the notices</p>";
      el.dispatchEvent(new InputEvent("input", { bubbles: true }));
      window.__stateReads = 0;
      const query = Document.prototype.queryCommandState;
      document.queryCommandState = function (...args) {
        window.__stateReads += 1;
        return query.apply(this, args);
      };
    });
    try {
      await typeAndFollow();
    } finally {
      // Emptied first, so that the editor closes without asking.
      await area().evaluate((el) => {
        el.innerHTML = "<p><br></p>";
        el.dispatchEvent(new InputEvent("input", { bubbles: true }));
        delete document.queryCommandState;
      });
      await page.keyboard.press("Escape");
      await modal().waitFor({ state: "detached" });
    }
  });
  async function typeAndFollow() {
    const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const reads = async () => page.evaluate(() => window.__stateReads);
    const bold = modal().locator('button[aria-label="Bold (Cmd+B)"]');
    // The caret at the end of the bold word: the toolbar shows Bold.
    await area().locator("b").click();
    await page.keyboard.press("End");
    await page.waitForSelector('.kivo-note-modal button[aria-label="Bold (Cmd+B)"][data-on]');
    await frames();
    const before = await reads();
    for (const ch of " everyone") {
      await page.keyboard.type(ch);
      await frames();
    }
    assert.equal(await reads(), before, "format states read while typing");
    assert.match(await html(), /<b>welcome(\s|&nbsp;)everyone<\/b>/);
    assert.notEqual(await bold.getAttribute("data-on"), null, "Bold is lit");
    // Down to the plain paragraph: the states are read, and Bold is off.
    await page.keyboard.press("ArrowDown");
    await page.waitForSelector('.kivo-note-modal button[aria-label="Bold (Cmd+B)"]:not([data-on])');
    assert.ok((await reads()) > before);
    // Bold turned on at the caret, then typed: the new bold element reads the states once more, and Bold stays on.
    await page.keyboard.press("End");
    await bold.click();
    await page.keyboard.type(" now");
    await frames();
    assert.match(await html(), /notices<b>(\s|&nbsp;)now<\/b>/);
    assert.notEqual(await bold.getAttribute("data-on"), null, "Bold is lit");
  }

  test("the console under an open editor is not drawn, and is again once the editor closes", async () => {
    const shown = () => page.evaluate(() => getComputedStyle(document.querySelector(".kivo-shell")).visibility);
    for (const [tab, tile, editor] of [["songs", "Add Song", ".kivo-song-studio"], ["notes", "Add Note", ".kivo-note-modal"]]) {
      await page.click(`.kivo-header-tab[data-tab="${tab}"]`);
      assert.equal(await shown(), "visible");
      await page.locator(".kivo-lib-tile", { hasText: tile }).click();
      const dialog = page.locator(editor);
      await dialog.waitFor();
      assert.equal(await shown(), "hidden", editor);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.equal(await shown(), "visible", editor);
    }
  });
});

describe("files dropped on the editors' window", () => {
  const file = async (name, text) => {
    const p = path.join(dropDir, name);
    await writeFile(p, text);
    return p;
  };
  const toast = (text) => page.getByText(text).first().waitFor();

  test("the song editor takes a dropped text file, refuses other kinds and says when one cannot be read", async () => {
    await page.click('.kivo-header-tab[data-tab="songs"]');
    await page.locator(".kivo-lib-tile", { hasText: "Add Song" }).click();
    const studio = page.locator(".kivo-song-studio");
    await studio.waitFor();
    const lyrics = studio.getByRole("textbox", { name: "Lyrics" });

    await host.drop("main", [await file("cover.png", "not text")]);
    await toast("Only .txt files can be dropped here");
    assert.equal(await lyrics.inputValue(), "");

    // The first path a song takes is read: title, artist and one slide per line.
    await host.drop("main", [path.join(dropDir, "cover.png"), await file("Morning Hymn.txt", "Morning Hymn\nTrad.\nFirst line\nSecond line\nThird line")]);
    await toast("Imported: Morning Hymn");
    assert.equal(await studio.getByPlaceholder("Song title").inputValue(), "Morning Hymn");
    assert.equal(await studio.getByPlaceholder("Artist or composer").inputValue(), "Trad.");
    assert.equal(await lyrics.inputValue(), "First line\n\n\nSecond line\n\n\nThird line");

    // A file that went away before it was read.
    const gone = await file("gone.lrc", "x");
    await rm(gone);
    await host.drop("main", [gone]);
    await toast("Failed to read text file");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Unsaved Changes" }).getByRole("button", { name: "Discard" }).click();
    await studio.waitFor({ state: "detached" });
  });

  test("the note editor pastes a dropped .md file at the caret", async () => {
    await page.click('.kivo-header-tab[data-tab="notes"]');
    await page.locator(".kivo-lib-tile", { hasText: "Add Note" }).click();
    await area().waitFor();
    await host.drop("main", [await file("list.pdf", "%PDF")]);
    await toast("Only .txt or .md files can be dropped here");
    await host.drop("main", [await file("Prayer list.md", "Pray for the sick")]);
    await toast("Pasted text from file");
    assert.match(await area().innerText(), /Pray for the sick/);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Discard Changes" }).getByRole("button", { name: "Discard" }).click();
    await modal().waitFor({ state: "detached" });
  });
});
