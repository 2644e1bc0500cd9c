// The console and a phone on the real core's remote server: the phone (the stock socket.io
// client, as the phone page uses it) pairs with the PIN the console's connect dialog shows, its
// `next` moves the console's live slide by exactly one, and its song request is answered with the
// console's songs. Screenshots land under test-artifacts/remote-console.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { execFileSync } from "node:child_process";
import { io } from "socket.io-client";
import { closeBrowser, startHost } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "remote-console") : path.join(buildDir, "test-artifacts", "remote-console");
let host, page, phone;

const SONG = ["TITLE: Amazing Grace", "ARTIST: John Newton", "", "Amazing grace", "", "", "Was blind", "", "", "Now I see"].join("\n");
const live = () => page.evaluate(() => JSON.parse(localStorage.getItem("kivo_live_projection_state") ?? "{}"));
const once = (socket, event, ms = 20000) =>
  new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(`no ${event} within ${ms} ms`)), ms);
    socket.once(event, (...args) => {
      clearTimeout(t);
      resolve(args[0]);
    });
  });

before(async () => {
  await mkdir(shots, { recursive: true });
  host = await startHost({ remote: true });
  const songs = path.join(host.documents, "Kivo", "Library", "Songs");
  await mkdir(songs, { recursive: true });
  await writeFile(path.join(songs, "Amazing_Grace.txt"), SONG);
  page = await host.openPage("main", "", { url: "index.html" });
  page.setDefaultTimeout(90000);
  await page.setViewportSize({ width: 1600, height: 900 });
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 60000 });
  const tour = await page.waitForSelector(".kivo-tour-card", { timeout: 20000 }).catch(() => null);
  if (tour) {
    await page.keyboard.press("Escape");
    await page.waitForSelector(".kivo-tour-card", { state: "detached" });
  }
});

after(async () => {
  phone?.close();
  await host?.close();
  await closeBrowser();
});

test("the connect dialog shows the server's real port, its PIN and the QR once the port is bound", async () => {
  if (!(await page.$(".kivo-startup-modal"))) await page.click("button[title='Connection Status']");
  await page.waitForSelector(".kivo-startup-modal");
  await page.waitForFunction(() => /^\d{4}$/.test(document.querySelector(".kivo-startup-pin")?.textContent ?? ""));
  await page.waitForSelector(".kivo-startup-qr[data-ready='true'] svg.kivo-qr");
  const port = String(host.remotePort);
  assert.equal(await page.textContent(".kivo-startup-port"), port);
  await page.screenshot({ path: path.join(shots, "connect-dialog.png") });
  // The code on screen, read back by an independent decoder: the app's address with the real
  // server id, and in web mode the phone page's address that pairs with the PIN at once.
  const info = await host.invoke("connection_get_qr", {});
  const decode = async (name) => {
    const file = path.join(shots, name);
    await page.locator(".kivo-startup-qr svg").screenshot({ path: file });
    return execFileSync("zbarimg", ["--quiet", "--raw", file], { stdio: ["ignore", "pipe", "ignore"] }).toString().trim();
  };
  const pin = await page.textContent(".kivo-startup-pin");
  const name = encodeURIComponent(info.hostname);
  assert.equal(await decode("qr-mobile.png"), `kivo://connect?ip=${info.ip}&port=${port}&id=${info.serverId}&name=${name}&v=4.0.0`);
  await page.click(".kivo-startup-modal >> text=Web Browser");
  assert.equal(await decode("qr-web.png"), `http://${info.ip}:${port}/remote/?pin=${pin}`);
});

test("a phone pairs with the dialog's PIN; its next moves the live slide by one; it gets the song list", async () => {
  const pin = await page.textContent(".kivo-startup-pin");
  await page.click(".kivo-startup-modal >> text=CONTINUE");
  await page.waitForSelector(".kivo-startup-modal", { state: "detached" });

  // A song live on its first slide.
  await page.click('.kivo-header-tab[data-tab="songs"]');
  await page.locator(".kivo-lib-row", { hasText: "Amazing Grace" }).click();
  await page.locator("#subpanel-song-item-0").dblclick();
  await page.waitForSelector("#subpanel-song-item-0[data-live]");
  assert.equal((await live()).liveSlide, 0);

  phone = io(`http://127.0.0.1:${host.remotePort}`, { reconnection: false, forceNew: true, timeout: 10000 });
  await once(phone, "connect");
  const approved = once(phone, "pin-approved");
  phone.emit("verify-pin", { pin, deviceName: "Test phone" });
  assert.match((await approved).token, /^[0-9a-f]{32}$/);

  phone.emit("command", { type: "next" });
  await page.waitForSelector("#subpanel-song-item-1[data-live]");
  // Exactly one step: the state that comes back to the phone is slide 1, and it stays there.
  const state = await host.waitFor(async () => ((await live()).liveSlide === 1 ? await live() : undefined), "live slide 1", 20000);
  assert.equal(state.liveSlide, 1);
  const songs = once(phone, "songs-list");
  phone.emit("get-songs");
  const list = await songs;
  assert.deepEqual(
    list.map((s) => [s.title, s.artist, s.lyrics.length]),
    [["Amazing Grace", "John Newton", 3]],
  );
  // The show did not move on while the answer travelled.
  assert.equal((await live()).liveSlide, 1);
  await page.screenshot({ path: path.join(shots, "after-next.png") });
});
