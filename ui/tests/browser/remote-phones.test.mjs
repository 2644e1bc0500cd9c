// Phones against the real console on the test host's remote server, with the audience output
// open: a phone's upload reaches the console's live monitor and the audience window and comes back
// to the phone by its token address, pushed once; a media-player picture put live shows on the phone page; and
// after 100 wrong PINs the console shows the alert and the new PIN, while no log line holds a PIN.
// Screenshots land under test-artifacts/remote-phones.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { io } from "socket.io-client";
import { closeBrowser, startHost } from "./harness.mjs";
import { openConsole, pngBytes } from "./library_console.mjs";
import { currentPin, newPhone, phoneUrl, waitPaired } from "./phone_page.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "remote-phones") : path.join(buildDir, "test-artifacts", "remote-phones");
// The core's clock at a tenth: the one-minute PIN windows last 6 s.
const SCALE = 0.1;
let host, page, output, pictureA, pictureB;
const clients = [];

const once = (socket, event, pred = () => true, ms = 30000) =>
  new Promise((resolve, reject) => {
    const t = setTimeout(() => {
      socket.off(event, on);
      reject(new Error(`no ${event} within ${ms} ms`));
    }, ms);
    const on = (arg) => {
      if (!pred(arg)) return;
      clearTimeout(t);
      socket.off(event, on);
      resolve(arg);
    };
    socket.on(event, on);
  });

function stockPhone(localAddress = "127.0.0.1", auth = {}) {
  const s = io(`http://127.0.0.1:${host.remotePort}`, { reconnection: false, forceNew: true, timeout: 10000, transports: ["websocket"], localAddress, auth });
  clients.push(s);
  return s;
}

/** The address phones reach the server at, with its host made loopback and the device token added. */
function tokenAddress(url, token) {
  const u = new URL(url);
  u.hostname = "127.0.0.1";
  u.searchParams.set("token", token);
  return u.toString();
}

/** A picture element's pixels have loaded. */
// The address of the picture `selector` shows once it has loaded; with `named`, once the loaded
// picture is the one whose address holds that name (a page can still show the one live before).
const loaded = (p, selector, named = "") =>
  p.waitForFunction(([sel, name]) => {
    const img = document.querySelector(sel);
    const src = img?.getAttribute("src") ?? "";
    return img && img.complete && img.naturalWidth > 0 && src.includes(name) ? src : false;
  }, [selector, named], { timeout: 30000 }).then((h) => h.jsonValue());

before(async () => {
  await mkdir(shots, { recursive: true });
  host = await startHost({ remote: true, autoOpen: true, env: { KIVO_TIME_SCALE: String(SCALE) } });
  page = await openConsole(host);
  await page.setViewportSize({ width: 1600, height: 900 });
  pictureA = Buffer.from(await pngBytes(page, "#c03030"));
  pictureB = Buffer.from(await pngBytes(page, "#3050d0"));
  await page.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  output = await host.waitForPage("projection-main", 30000);
  await output.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
});

after(async () => {
  for (const s of clients) s.close();
  await host?.close();
  await closeBrowser();
});

test("a phone's upload is shown by the console and the audience window, and the phone gets it by its token address", async () => {
  const phone = stockPhone();
  await once(phone, "connect");
  const approved = once(phone, "pin-approved");
  phone.emit("verify-pin", { pin: await currentPin(host), deviceName: "Camera phone" });
  const { token } = await approved;

  // A song from the phone goes live first, so that the phones hold every key the console publishes.
  const sung = once(phone, "state-update", (s) => s?.liveTab === "songs");
  phone.emit("command", { type: "project_song", payload: { title: "Morning", lyrics: ["first line", "second line"] } });
  await sung;

  await host.listen("broadcast-state");
  const states = [];
  phone.on("state-update", (s) => states.push(s));
  const live = once(phone, "state-update", (s) => s?.liveItem === "remote-draft");
  const form = new FormData();
  form.append("type", "image");
  form.append("file", new Blob([pictureA], { type: "image/png" }), "red slide.png");
  const res = await fetch(`http://127.0.0.1:${host.remotePort}/upload-media`, { method: "POST", body: form, headers: { "x-kivo-token": token } });
  assert.equal(res.status, 200);
  const { url } = await res.json();

  // The console puts it live: its live monitor and the audience window load the picture itself.
  const monitor = await loaded(page, ".kivo-live-panel img.kivo-monitor-media", "red_slide");
  assert.match(monitor, /red_slide\.png/);
  const audience = await loaded(output, "img.kivo-media-image", "red_slide");
  assert.match(audience, /red_slide\.png/);
  await page.screenshot({ path: path.join(shots, "console-upload.png") });
  await output.screenshot({ path: path.join(shots, "audience-upload.png") });

  // The phone hears it is live and fetches it with its token; without the token it is refused.
  const state = await live;
  assert.equal(state.resolvedContent.mediaUrl, url);
  const got = await fetch(tokenAddress(url, token));
  assert.equal(got.status, 200);
  assert.deepEqual(Buffer.from(await got.arrayBuffer()), pictureA);
  assert.equal((await fetch(tokenAddress(url, "0".repeat(32)))).status, 401);
  // The console's own publication that follows names the same file, and leaves the phones' record
  // as the upload made it: the phone is pushed the upload once.
  const published = await host.waitForEvent("broadcast-state", (p) => p?.liveItem === "remote-draft", 30000);
  assert.equal(published.payload.resolvedContent.networkUrl, url);
  await new Promise((r) => setTimeout(r, 1500));
  assert.deepEqual(states.map((s) => s.liveItem), ["remote-draft"]);
});

test("a media-player picture put live shows on the phone page", async () => {
  const folder = path.join(host.appData, "MediaPlayer");
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, "blue-board.png"), pictureB);

  const phone = await newPhone();
  const elsewhere = [];
  phone.page.on("request", (r) => {
    if (!r.url().startsWith(`http://127.0.0.1:${host.remotePort}/`) && !r.url().startsWith("data:")) elsewhere.push(r.url());
  });
  try {
    await phone.page.goto(phoneUrl(host, `?pin=${await currentPin(host)}`));
    await waitPaired(phone.page);
    // The page's faces come with it: nothing is fetched from anywhere else.
    const faces = await phone.page.evaluate(async () => {
      await document.fonts.ready;
      return [...new Set([...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, "")))].sort();
    });
    assert.deepEqual(faces, ["Inter", "Outfit"]);

    await page.click('.kivo-header-tab[data-tab="media_player"]');
    const card = page.locator('.kivo-mp-card[data-path$="blue-board.png"]');
    await card.waitFor({ timeout: 30000 });
    await card.dblclick();
    // The picture the last test put live is still up on the audience and the phone, which is
    // welcomed with what is live, until this one replaces it.
    await loaded(output, "img.kivo-media-image", "blue-board");

    const src = await loaded(phone.page, "#preview-media img", "blue-board");
    const u = new URL(src);
    assert.equal(u.pathname, "/local-media");
    assert.equal(path.basename(u.searchParams.get("path")), "blue-board.png");
    assert.match(u.searchParams.get("token"), /^[0-9a-f]{32}$/);
    const bytes = await phone.page.evaluate(async (address) => Array.from(new Uint8Array(await (await fetch(address)).arrayBuffer())), src);
    assert.deepEqual(Buffer.from(bytes), pictureB);
    await phone.page.screenshot({ path: path.join(shots, "phone-media-player.png") });
    assert.deepEqual(elsewhere, []);
  } finally {
    await phone.context.close();
  }
});

test("100 wrong PINs: the console shows the alert and the new PIN; no log line holds a PIN", async () => {
  await host.listen("remote_pairing_alert");
  const first = await currentPin(host);
  // The connect dialog is open on the old PIN.
  await page.click("button[title='Connection Status']");
  await page.waitForSelector(".kivo-startup-modal");
  await page.waitForFunction((pin) => document.querySelector(".kivo-startup-pin")?.textContent === pin, first);

  const wrong = first === "1000" ? "1001" : "1000";
  let n = 0;
  let hostByte = 2;
  // Four tries per loopback address keep each below its own lock-out; the total pause is waited out.
  while (n < 100) {
    assert.ok(!host.events.some((e) => e.event === "remote_pairing_alert"), `an alert after ${n} wrong PINs`);
    const s = stockPhone(`127.0.77.${hostByte++}`);
    await once(s, "connect");
    for (let i = 0; i < 4 && n < 100; i++) {
      const answer = once(s, "pin-rejected");
      s.emit("verify-pin", { pin: wrong });
      const { message } = await answer;
      if (message === "Invalid pairing PIN") n++;
      else await new Promise((r) => setTimeout(r, 60000 * SCALE + 200));
    }
    s.close();
  }
  await host.waitForEvent("remote_pairing_alert", () => true, 20000);

  const second = await currentPin(host);
  assert.notEqual(second, first);
  // The alert, and the dialog showing the new PIN in place of the old.
  await page.waitForSelector(`[data-sonner-toast]:has-text("new PIN was drawn")`, { timeout: 20000 });
  await page.waitForFunction((pin) => document.querySelector(".kivo-startup-pin")?.textContent === pin, second, { timeout: 20000 });
  await page.screenshot({ path: path.join(shots, "pairing-alert.png") });
  // The toast's button brings the dialog back after it was closed.
  await page.keyboard.press("Escape");
  await page.waitForSelector(".kivo-startup-modal", { state: "detached" });
  await page.click('[data-sonner-toast] button:has-text("Show new PIN")');
  await page.waitForFunction((pin) => document.querySelector(".kivo-startup-pin")?.textContent === pin, second);

  // A log line holds neither PIN (the core's lines and the pages' lines alike).
  const pinPattern = new RegExp(`(^|[^0-9])(${first}|${second})([^0-9]|$)`);
  const leaks = host.logs.filter((l) => pinPattern.test(l.message));
  assert.deepEqual(leaks, []);
  assert.ok(host.logs.some((l) => l.message.includes("[App] Remote status update:")), "the console logged its remote status");
});
