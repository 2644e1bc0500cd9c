// What a phone sends is checked at the door: a paired phone (npm socket.io-client) sends the real
// remote server of the test host a table of hostile commands and requests (a wrong type for every
// field of every command, numbers out of range, texts and lists past their bounds, maps where text
// is expected); each is refused to the phone with the field named, nothing reaches the console or
// its database, and the console keeps drawing and carries out the next valid command. A payload
// that comes past the core is refused at the page's bridge too. Records that do not fit their
// shape, stored in the page database by hand, are left out of every list with a log line while
// the console draws. A phone's `next`s and song requests are all carried out, while the page
// writes only a few lines of each kind. Screenshots land under test-artifacts/phone-door.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { io } from "socket.io-client";
import { closeBrowser, startHost } from "./harness.mjs";
import { openConsole, storeRecords } from "./library_console.mjs";
import { currentPin } from "./phone_page.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "phone-door") : path.join(buildDir, "test-artifacts", "phone-door");
// The core's clock at a twentieth: a phone's allowance refills twenty times as fast, so the table
// goes through one phone without meeting it.
const SCALE = 0.05;
let host, page, phone;

/** The event and phone tables as the core prints them. */
const tables = JSON.parse(execFileSync(path.join(buildDir, "kivo-invoke"), ["--commands"], { encoding: "utf8", maxBuffer: 64 << 20 }));
const phoneRows = tables.events.filter((e) => e.phone);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const live = () => page.evaluate(() => JSON.parse(localStorage.getItem("kivo_live_projection_state") ?? "{}"));

function next(socket, event, ms = 20000) {
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => {
      socket.off(event, on);
      reject(new Error(`no ${event} within ${ms} ms`));
    }, ms);
    const on = (arg) => {
      clearTimeout(t);
      socket.off(event, on);
      resolve(arg);
    };
    socket.on(event, on);
  });
}

async function pairedPhone(localAddress = "127.0.0.1") {
  const s = io(`http://127.0.0.1:${host.remotePort}`, { reconnection: false, forceNew: true, timeout: 10000, transports: ["websocket"], localAddress });
  await next(s, "connect");
  const approved = next(s, "pin-approved");
  s.emit("verify-pin", { pin: await currentPin(host), deviceName: "Door phone" });
  await approved;
  return s;
}

/** The console draws: its status bar is there, no panel shows an error and no page error replaced it. */
async function consoleDraws() {
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 30000 });
  assert.equal(await page.locator("[data-panel-error]").count(), 0, "a panel shows an error");
  assert.equal(await page.getByText("Critical Error: App Failed to Load").count(), 0);
}

before(async () => {
  await mkdir(shots, { recursive: true });
  host = await startHost({ remote: true, env: { KIVO_TIME_SCALE: String(SCALE) } });
  page = await openConsole(host);
  await page.setViewportSize({ width: 1600, height: 900 });
  phone = await pairedPhone();
  for (const name of [...phoneRows.map((r) => r.name), "remote-command", "remote_command_format_disk"]) await host.listen(name);
});

after(async () => {
  phone?.close();
  await host?.close();
  await closeBrowser();
});

/** A phone's name for a command of the table: the media transport with hyphens, the others as listed. */
const phoneType = (event) => {
  const name = event.slice("remote_command_".length);
  return name.startsWith("media_") || name.startsWith("toggle_") ? name.replace(/_/g, "-") : name;
};
const REQUESTS = { remote_search_bible: "search-bible", remote_get_verses: "get-verses", remote_get_presentation_slides: "get-presentation-slides" };

/** Values each field's row refuses: a map where no form takes one, and each bound passed by one. */
function hostileValues(field) {
  const forms = [field, ...(field.either ?? [])];
  const out = [];
  if (!forms.some((f) => f.type === "record")) out.push(["a map", { nested: { deeper: ["x"] } }]);
  if (!forms.some((f) => ["text", "text_list", "list"].includes(f.type))) out.push(["a text", "7"]);
  if (!forms.some((f) => ["i32", "u32", "i64", "f64"].includes(f.type))) out.push(["a number", 7]);
  if (forms.some((f) => ["i32", "u32", "i64"].includes(f.type))) out.push(["a fraction", 1.5]);
  for (const f of forms) {
    if (f.most !== undefined) out.push([`${f.most + 1}`, f.most + 1]);
    if (f.least !== undefined) out.push([`${f.least - 1}`, f.least - 1]);
    if (f.type === "text" && f.maxBytes !== undefined) out.push([`a text of ${f.maxBytes + 1} bytes`, "é".repeat(Math.ceil((f.maxBytes + 1) / 2))]);
    if (f.type === "text" && f.choices) out.push(["a text of no choice", "nowhere"]);
    if (f.maxItems !== undefined) out.push([`a list of ${f.maxItems + 1}`, Array(f.maxItems + 1).fill("a")]);
    if (f.itemMaxBytes !== undefined) out.push(["a list with a long text", ["a", "b".repeat(f.itemMaxBytes + 1)]]);
  }
  return out;
}

/** A payload of the row that fits, so that each case differs from it in one field only. */
function fitting(row) {
  const base = {};
  for (const f of row.payload.fields ?? []) {
    if (!f.required || f.key === "socketId") continue;
    base[f.key] = f.choices ? f.choices[0] : f.type === "text" ? "x" : 1;
  }
  return base;
}

test("hostile phone payloads are refused to the phone with the field named; the console hears none and keeps drawing", async (t) => {
  const before = await live();
  const cases = [];
  for (const row of phoneRows) {
    const command = row.name.startsWith("remote_command_");
    const name = command ? phoneType(row.name) : REQUESTS[row.name];
    if (!name) continue; // the requests without a record
    const send = (payload) => (command ? ["command", { type: name, payload }] : [name, payload]);
    for (const field of row.payload.fields ?? []) {
      if (field.key === "socketId") continue;
      for (const [what, value] of hostileValues(field))
        cases.push({ what: `${name}.${field.key}: ${what}`, data: send({ ...fitting(row), [field.key]: value }), field: field.key, name });
    }
    if (command) cases.push({ what: `${name}: a text payload`, data: send("payload"), field: "payload", name });
    else cases.push({ what: `${name}: a text record`, data: send("record"), field: "payload", name });
  }
  // The repros: each alone took the console down or made it build a billion slides.
  const repro = (what, type, payload, field) => cases.push({ what, data: ["command", { type, payload }], field, name: type });
  repro("a bookmark titled with a map", "add_bookmark", { id: "x", tab: "songs", title: {} }, "title");
  repro("a song at slide 1e9", "project_song", { title: "T", slideText: "x", slide: 1e9 }, "slide");
  repro("a song of 1e-9 lines a slide", "project_song", { title: "T", lyrics: "a\nb", linesPerSlide: 1e-9 }, "linesPerSlide");
  repro("a song of 1,000 slides", "project_song", { title: "T", lyrics: Array(1000).fill("la") }, "lyrics");
  repro("a message from the year 300,000", "message", { text: "hi", timestamp: 1e16 }, "timestamp");
  repro("an item on a tab the console has not", "project_item", { tab: "settings", id: "x" }, "tab");
  t.diagnostic(`${cases.length} hostile payloads`);

  for (const c of cases) {
    // One case each two refills of the phone's allowance: the table never meets it.
    await sleep(200 * SCALE);
    const refused = next(phone, "error");
    phone.emit(...c.data);
    const { message } = await refused;
    const named = c.field === "payload" ? /`payload`|sequence of|a map/ : new RegExp(`\`${c.field}\``);
    assert.match(message, named, c.what);
    if (c.field !== "payload") assert.match(message, new RegExp(`command \`${c.name.replace(/[-]/g, "[-]")}\``), c.what);
  }
  // A command that is no {type, payload} is refused; one that no page knows is taken and goes no further.
  phone.emit("command", { type: "format_disk", payload: { all: true } });
  const refused = next(phone, "error");
  phone.emit("command", { type: 5 });
  assert.match((await refused).message, /A command is/);

  // None reached the console: the core emitted none of the phone's events, nothing was stored,
  // and the live state is as it was.
  const heard = host.events.filter((e) => phoneRows.some((r) => r.name === e.event) || /remote-command|format_disk/.test(e.event));
  assert.deepEqual(heard.map((e) => e.event), []);
  assert.deepEqual(await storeRecords(page, "bookmarks"), []);
  const after = await live();
  for (const key of ["liveItem", "liveSlide", "liveTab", "isProjecting", "resolvedContent"]) assert.deepEqual(after[key], before[key], key);
  await consoleDraws();

  // The console carries out the next valid command: a bookmark from the phone is stored and listed.
  phone.emit("command", { type: "add_bookmark", payload: { id: "door-1", tab: "songs", contentId: "s1", title: "Kept bookmark", extra: { x: 1 } } });
  await page.click('.kivo-header-tab[data-tab="bookmarks"]');
  await page.locator(".kivo-lib-row-title", { hasText: "Kept bookmark" }).waitFor({ timeout: 30000 });
  const [stored] = await storeRecords(page, "bookmarks");
  assert.equal(stored.id, "door-1");
  assert.equal(stored.title, "Kept bookmark");
  assert.ok(!("extra" in stored), "a field outside the row was stored");
  await consoleDraws();
  await page.screenshot({ path: path.join(shots, "after-hostile-table.png") });
});

test("a payload that comes past the core is refused at the page's bridge: nothing is stored and the console draws", async () => {
  const line = host.waitForLog(/\[Bridge\] remote_command_add_bookmark refused: `title` is a map, not a text/, 30000);
  await host.emit("remote_command_add_bookmark", { id: "past-core", tab: "songs", title: { a: 1 } });
  await line;
  // The next event from the same source arrives after it: the refused one was not stored meanwhile.
  await host.emit("remote_command_add_bookmark", { id: "after-it", tab: "songs", title: "After it" });
  await page.locator(".kivo-lib-row-title", { hasText: "After it" }).waitFor({ timeout: 30000 });
  const ids = (await storeRecords(page, "bookmarks")).map((b) => b.id).sort();
  assert.deepEqual(ids, ["after-it", "door-1"]);
  await consoleDraws();
});

test("stored records that do not fit their shape are left out with a log line; the console draws every list", async () => {
  await page.evaluate(
    (records) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open("KivoWorshipDB");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction(Object.keys(records), "readwrite");
          for (const [store, list] of Object.entries(records)) for (const r of list) tx.objectStore(store).put(r);
          tx.oncomplete = () => (db.close(), resolve());
          tx.onerror = () => reject(tx.error);
        };
      }),
    {
      bookmarks: [{ id: "bad-bookmark", tab: "songs", title: {}, timestamp: 1 }],
      songs: [
        { id: "bad-song", title: { $: "map" }, lyrics: ["a"], timestamp: 1 },
        { id: "good-song", title: "Good song", lyrics: ["Good line"], timestamp: 2 },
      ],
      notes: [
        { id: "bad-note", title: "Bad note", content: { html: "<b>x</b>" }, timestamp: 1 },
        { id: "good-note", title: "Good note", content: "Good words", timestamp: 2 },
      ],
      presentations: [
        { id: "bad-deck", name: ["not", "a", "name"], slideCount: 1, timestamp: 1 },
        { id: "good-deck", name: "Good deck", slideCount: 0, timestamp: 2 },
      ],
      mediaItems: [{ id: "bad-media", name: { x: 1 }, type: "image", url: "", category: "background", fileSize: 0, format: "png", timestamp: 1 }],
      savedOverlays: [{ id: "bad-graphic", name: 42, imageUrl: "", timestamp: 1 }],
    },
  );
  // Every page load reads the lists again; this one must draw with the bad records in the store.
  await page.reload();
  page = await openConsole(host, page);
  await consoleDraws();

  const tabs = [
    ["bookmarks", "bookmark", "bad-bookmark", "Kept bookmark"],
    ["songs", "song", "bad-song", "Good song"],
    ["notes", "note", "bad-note", "Good note"],
    ["powerpoint", "presentation", "bad-deck", "Good deck"],
    ["media", "media item", "bad-media", null],
    ["overlays", "saved graphic", "bad-graphic", null],
  ];
  for (const [tab, kind, id, good] of tabs) {
    await page.click(`.kivo-header-tab[data-tab="${tab}"]`);
    await host.waitForLog(new RegExp(`A stored ${kind} that does not fit its shape is left out \\(id "${id}"\\)`), 30000);
    if (good) await page.locator(".kivo-left-panel", { hasText: good }).waitFor({ timeout: 30000 });
    await consoleDraws();
    await page.screenshot({ path: path.join(shots, `stored-${tab}.png`) });
  }
  // Each is told once, however often its list is read.
  const told = host.logs.filter((l) => /does not fit its shape is left out \(id "bad-bookmark"\)/.test(l.message));
  assert.equal(told.length, 1);
});

test("a phone's nexts and song requests are all carried out, while the page writes a few lines of each kind", async () => {
  // A song of 60 slides from the phone, live at its first slide.
  const slides = Array.from({ length: 60 }, (_, i) => `Line ${i + 1}`);
  phone.emit("command", { type: "project_song", payload: { title: "Long song", lyrics: slides, slide: 0 } });
  await host.waitFor(async () => ((await live()).liveItem === "remote-draft" && (await live()).liveSlide === 0 ? true : undefined), "the song live", 30000);
  const mark = host.logs.length;
  const lines = (pattern) => host.logs.slice(mark).filter((l) => pattern.test(l.message)).length;

  // Forty nexts in bursts the core's allowance lets through, and thirty song requests.
  let answers = 0;
  phone.on("songs-list", () => answers++);
  for (let burst = 0; burst < 4; burst++) {
    for (let i = 0; i < 10; i++) phone.emit("command", { type: "next" });
    for (let i = 0; i < 10 && burst < 3; i++) phone.emit("get-songs");
    await new Promise((r) => setTimeout(r, 200));
  }
  await host.waitFor(async () => ((await live()).liveSlide === 40 ? true : undefined), "the song at slide 40", 60000);
  await host.waitFor(() => (answers === 30 ? true : undefined), "thirty song lists", 30000);
  phone.off("songs-list");
  for (const pattern of [/\[App\] Remote NEXT command received/, /\[MobileBroker\] Remote NEXT/, /\[App Sync Host\] Received IPC initial state request/, /\[App\] Remote get-songs request/]) {
    const n = lines(pattern);
    assert.ok(n >= 1 && n <= 10, `${pattern}: ${n} lines`);
  }
  await consoleDraws();
});
