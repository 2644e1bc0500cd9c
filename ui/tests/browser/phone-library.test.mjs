// The phone page's Bible browser and library lists against the real core's remote server. The
// Bible answers come through the core's relays from the test, acting as the console, so that their
// order and timing are the test's; songs, notes and presentations come from the real console page,
// and what the phone sends live is checked on an output window.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeBrowser, startHost } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";
import { currentPin, newPhone, phoneUrl, shot, waitPaired } from "./phone_page.mjs";

let host, phone, page;

before(async () => {
  host = await startHost({ remote: true });
  for (const e of ["remote_get_verses", "remote_search_bible", "remote_command_project_scripture", "remote_command_project_song", "remote_command_project_item"]) {
    await host.listen(e);
  }
  phone = await newPhone();
  page = phone.page;
  await page.goto(phoneUrl(host, `?pin=${await currentPin(host)}`));
  await waitPaired(page);
});

after(async () => {
  await phone?.context.close().catch(() => {});
  await host?.close();
  await closeBrowser();
});

const heard = (event) => host.events.filter((e) => e.event === event).map((e) => e.payload);
const waitHeard = (event, n) => host.waitFor(() => (heard(event).length >= n ? heard(event) : undefined), `${n} × ${event}`, 20000);

describe("the Bible browser", () => {
  test("each chapter is asked for once; an answer to an earlier chapter is not shown; a lost one times out into RETRY", async () => {
    // Every verse text the list ever shows.
    await page.evaluate(() => {
      window.__shown = [];
      new MutationObserver(() => {
        for (const t of document.querySelectorAll("#verse-list .verse-text")) if (!window.__shown.includes(t.textContent)) window.__shown.push(t.textContent);
      }).observe(document.getElementById("verse-list"), { childList: true, subtree: true });
    });
    await page.fill("#book-search", "joh");
    await page.click(".book-item >> text=John");
    assert.equal(await page.$$eval("#chapter-grid .chapter-item", (els) => els.length), 21);
    await page.click("#chapter-grid .chapter-item >> text=/^3$/");
    await page.waitForSelector("#verse-list >> text=Loading verses from Kivo...");
    await page.click(".bible-tab[data-tab=chapter]");
    await page.click("#chapter-grid .chapter-item >> text=/^4$/");
    const asked = await waitHeard("remote_get_verses", 2);
    assert.deepEqual(asked.map(({ book, chapter, version }) => [book, chapter, version]), [["John", 3, "NKJV"], ["John", 4, "NKJV"]]);

    const socketId = asked[0].socketId;
    await host.emit("remote_get_verses_results", { socketId, verses: [{ verse: 1, text: "chapter three" }] });
    await host.emit("remote_get_verses_results", { socketId, verses: [{ verseNumber: 1, content: "chapter four, one" }, { verse: 2, text: "chapter four, two" }] });
    await page.waitForSelector("#verse-list >> text=chapter four, two");
    assert.deepEqual(await page.evaluate(() => window.__shown), ["chapter four, one", "chapter four, two"]);
    assert.equal(await page.inputValue("#verse-input"), "1");
    await shot(page, "phone-bible-verses");

    // "Go Live" on verse 2 projects its text with the id of its place.
    await page.click('.verse-row[data-verse="2"] .verse-go-live');
    const [live] = await waitHeard("remote_command_project_scripture", 1);
    assert.deepEqual(live, { book: "John", chapter: 4, verse: 2, version: "NKJV", reference: "John", text: "chapter four, two", id: "NKJV:John:4:2" });

    // Nobody answers chapter 5: the list says so and offers to ask again.
    await page.click(".bible-tab[data-tab=chapter]");
    await page.click("#chapter-grid .chapter-item >> text=/^5$/");
    await page.waitForSelector("#verse-list >> text=/^Timed out waiting for verses\\./", { timeout: 20000 });
    await shot(page, "phone-bible-timeout");
    await page.click("#verse-list .retry-button");
    const again = await waitHeard("remote_get_verses", 4);
    assert.deepEqual(again.slice(2).map((a) => a.chapter), [5, 5]);
    await host.emit("remote_get_verses_results", { socketId, verses: [{ verse: 1, text: "chapter five" }] });
    await page.waitForSelector("#verse-list >> text=chapter five");

    // A verse typed by number projects without text: the console looks it up.
    await page.fill("#verse-input", "7");
    await page.click("#verse-go");
    const typed = (await waitHeard("remote_command_project_scripture", 2))[1];
    assert.deepEqual([typed.verse, typed.text, typed.id], [7, "", "NKJV:John:5:7"]);
  });

  test("the search waits for a pause in typing, ignores one letter, and projects a tapped result", async () => {
    await page.click("#fab-search");
    await page.waitForSelector("#search-modal:not(.hidden)");
    await page.keyboard.type("l");
    // Longer than the pause the search waits for: one letter is never searched.
    await page.waitForTimeout(700);
    await page.keyboard.type("ove");
    const [asked] = await waitHeard("remote_search_bible", 1);
    assert.deepEqual([asked.query, asked.version], ["love", "NKJV"]);
    await host.emit("remote_search_bible_results", {
      socketId: asked.socketId,
      results: [{ id: "KJV-1", book: "1 John", chapter: 4, verse: 8, text: "God is love.", translation: "KJV" }],
    });
    await page.waitForSelector("#search-results >> text=1 John 4:8 (KJV)");
    assert.equal(heard("remote_search_bible").length, 1, "the keystrokes made one search");
    await shot(page, "phone-bible-search");
    await page.click("#search-results .result-card");
    await page.waitForSelector("#search-modal.hidden", { state: "attached" });
    const sent = (await waitHeard("remote_command_project_scripture", 3))[2];
    assert.deepEqual(sent, { book: "1 John", chapter: 4, verse: 8, version: "NKJV", reference: "1 John", text: "God is love.", id: "KJV-1" });
  });
});

describe("songs, notes and presentations from the console", () => {
  let consolePage, output;
  const pictures = {};

  before(async () => {
    consolePage = await openConsole(host);
    pictures.a = await consolePage.evaluate(() => {
      const c = Object.assign(document.createElement("canvas"), { width: 64, height: 36 });
      const g = c.getContext("2d");
      g.fillStyle = "#c03";
      g.fillRect(0, 0, 64, 36);
      return c.toDataURL("image/png");
    });
    await consolePage.evaluate(
      (pic) =>
        new Promise((resolve, reject) => {
          const open = indexedDB.open("KivoWorshipDB");
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const db = open.result;
            const tx = db.transaction(["songs", "notes", "presentations", "presentationSlides"], "readwrite");
            const now = Date.now();
            tx.objectStore("songs").put({ id: "song-grace", title: "Amazing <b>Grace</b>", artist: "Newton", lyrics: ["Amazing grace how sweet", "Was blind but now I see"], category: "worship", timestamp: now });
            tx.objectStore("notes").put({ id: "note-1", title: "Sunday", content: "<p>Welcome all.</p><p>Second point here.</p><img src=x onerror=\"window.__pwned=1\">", timestamp: now });
            tx.objectStore("presentations").put({ id: "pres-1", name: "Announcements", slideCount: 2, timestamp: now, thumbnail: pic });
            tx.objectStore("presentationSlides").put({ presentationId: "pres-1", slideIndex: 0, html: pic, type: "image" });
            tx.objectStore("presentationSlides").put({ presentationId: "pres-1", slideIndex: 1, html: pic, type: "image" });
            tx.oncomplete = () => (db.close(), resolve());
            tx.onerror = () => reject(tx.error);
          };
        }),
      pictures.a,
    );
    // The song store reads the database once at start.
    await consolePage.reload();
    await openConsole(host, consolePage);
    output = await host.openPage("projection-main", "#projection?type=main");
  });

  const outputText = () => output.evaluate(() => document.body.innerText);
  const count = (text, part) => text.split(part).length - 1;

  test("a lyric slide tapped on the phone goes live on the output once and is marked live", async () => {
    await page.click('[data-nav="lyrics"]');
    await page.waitForSelector("#songs-list .content-item-card");
    assert.equal(await page.textContent("#songs-list .content-item-title"), "Amazing <b>Grace</b>", "titles are text");
    assert.equal(await page.textContent("#songs-list .content-item-count"), "2 slides");
    await page.click("#songs-list .content-item-header");
    await page.click('#songs-list .lyric-slide-card[data-index="1"]');
    await waitHeard("remote_command_project_song", 1);
    await output.waitForFunction(() => document.body.innerText.includes("Was blind but now I see"), null, { timeout: 30000 });
    assert.equal(count(await outputText(), "Was blind but now I see"), 1);
    // The state comes back: the card says what is live and the slide stays marked.
    await page.waitForFunction(() => document.getElementById("preview-text").textContent === "Was blind but now I see", null, { timeout: 30000 });
    assert.equal(await page.getAttribute('#songs-list .lyric-slide-card[data-index="1"]', "class"), "lyric-slide-card live");
    assert.equal(heard("remote_command_project_song").length, 1);
    await shot(page, "phone-lyrics");
  });

  test("a note paragraph goes live on the output once; the note's markup is cleaned on the phone", async () => {
    await page.click('[data-nav="notes"]');
    await page.click("#notes-list .content-item-header");
    const paragraphs = await page.$$eval("#notes-list .note-slide-card .note-html", (els) => els.map((e) => e.innerHTML));
    assert.deepEqual(paragraphs.slice(0, 2), ["<p>Welcome all.</p>", "<p>Second point here.</p>"]);
    assert.equal(await page.$("#notes-list img[onerror]"), null);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.click('#notes-list .note-slide-card[data-index="1"]');
    const items = await waitHeard("remote_command_project_item", 1);
    assert.deepEqual(items[0], { tab: "notes", id: "note-1", slide: 1 });
    await output.waitForFunction(() => document.body.innerText.includes("Second point here."), null, { timeout: 30000 });
    const text = await outputText();
    assert.equal(count(text, "Second point here."), 1);
    assert.equal(count(text, "Welcome all."), 0, "only the tapped paragraph");
    // Splitting the note into slides ran none of its markup, here or on the output.
    assert.equal(await output.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.waitForSelector("#notes-list .content-item-card.live");
    await shot(page, "phone-notes");

    // Back to the Bible page from Notes: the pager passes over Slides without making it current.
    await page.click('[data-nav="bible"]');
    await page.waitForFunction(() => document.getElementById("sections").scrollLeft === 0 && document.getElementById("sections").style.scrollSnapType === "");
    assert.equal(await page.$$eval("#slides-list > *", (els) => els.length), 0, "the presentations were not asked for");
    assert.equal(await page.getAttribute('[data-nav="bible"]', "class"), "nav-button active");
    // The preview card folds away and remembers it.
    await page.click("#preview-collapse");
    assert.equal(await page.getAttribute("#preview-card", "class"), "preview-card collapsed");
    assert.equal(await page.evaluate(() => localStorage.getItem("kivo_preview_collapsed")), "true");
    await page.click("#preview-card");
    assert.equal(await page.evaluate(() => localStorage.getItem("kivo_preview_collapsed")), "false");
  });

  test("a presentation shows its slide pictures from the server and a tapped one goes live once", async () => {
    await page.click('[data-nav="slides"]');
    await page.waitForSelector("#slides-list .content-item-card");
    assert.equal(await page.textContent("#slides-list .content-item-count"), "2 slides");
    await page.click("#slides-list .content-item-header");
    // The pictures are the server's copies, loaded with the phone's token.
    await page.waitForFunction(() => [...document.querySelectorAll("#ppt-body-pres-1 .slide-tile img")].filter((i) => i.naturalWidth === 64).length === 2, null, { timeout: 30000 });
    const src = await page.getAttribute("#ppt-body-pres-1 .slide-tile img", "src");
    assert.match(src, new RegExp(`^http://127\\.0\\.0\\.1:${host.remotePort}/presentation-slide-image\\?id=pres-1&index=0&h=[0-9a-f]{16}&token=[0-9a-f]{32}$`));
    await page.click('#ppt-body-pres-1 .slide-tile[data-index="1"]');
    const items = await waitHeard("remote_command_project_item", 2);
    assert.deepEqual(items[1], { tab: "powerpoint", id: "ppt:pres-1:1", slide: 1 });
    await output.waitForFunction((pic) => [...document.querySelectorAll("img")].filter((i) => i.getAttribute("src") === pic).length === 1, pictures.a, { timeout: 30000 });
    await page.waitForSelector('#ppt-body-pres-1 .slide-tile.live[data-index="1"]');
    await page.waitForFunction(() => document.getElementById("preview-title").textContent === "PowerPoint Presentation", null, { timeout: 30000 });
    assert.equal(heard("remote_command_project_item").length, 2);
    await shot(page, "phone-slides");
  });
});
