// The phone page against the real core's remote server on the test host: pairing by typed PIN and
// by the address, the PIN queued while the server cannot be reached, the token across a brief loss
// and across a restart of the program, the live card following the live state, and the control
// buttons reaching the console.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { closeBrowser, startHost } from "./harness.mjs";
import { currentPin, newPhone, phoneUrl, shot, typePin, waitPaired } from "./phone_page.mjs";

let host, dataDir;
const phones = [];

async function phone() {
  const p = await newPhone();
  phones.push(p);
  return p;
}

// The program's data folder outlives one run of the host, so a restarted host keeps its port.
const start = () => startHost({ remote: true, args: ["--data-dir", dataDir] });

before(async () => {
  dataDir = await mkdtemp(path.join(tmpdir(), "kivo-phone-data-"));
  host = await start();
});

after(async () => {
  for (const p of phones) await p.context.close().catch(() => {});
  await host?.close();
  await closeBrowser();
  if (dataDir) await rm(dataDir, { recursive: true, force: true });
});

const token = (page) => page.evaluate(() => localStorage.getItem("kivo_remote_token"));
const pinBoxes = (page) => page.$$eval(".pin-digit", (els) => els.map((e) => e.value).join(""));

test("the address's PIN pairs without a tap and leaves the address bar; other lengths fill nothing", async () => {
  const pin = await currentPin(host);
  for (const bad of [pin.slice(0, 3), pin + "5"]) {
    const { page } = await phone();
    await page.goto(phoneUrl(host, `?pin=${bad}`));
    await page.waitForFunction(() => document.getElementById("pin-status").textContent === "Connected to server");
    assert.equal(await pinBoxes(page), "", bad);
    assert.ok(!(await page.$("#pin-screen.hidden")), "the PIN screen stays up");
    assert.equal(new URL(page.url()).search, "");
  }

  const { page } = await phone();
  await page.goto(phoneUrl(host, `?pin=${pin}`));
  await waitPaired(page);
  assert.equal(new URL(page.url()).search, "", "the PIN is gone from the address");
  assert.match(await token(page), /^[0-9a-f]{32}$/);
  assert.equal(await page.textContent("#port-text"), `Port ${host.remotePort}`);
  // Once paired the server sends the live state: the card leaves its waiting texts.
  await page.waitForFunction(() => document.getElementById("preview-title").textContent === "Idle Screen");
  await shot(page, "phone-paired");
});

test("a wrong typed PIN shows the server's message; the right one, pasted, pairs by itself", async () => {
  const pin = await currentPin(host);
  const { page } = await phone();
  await page.goto(phoneUrl(host));
  await page.waitForFunction(() => document.getElementById("pin-status").textContent === "Connected to server");
  await shot(page, "phone-pin");

  const wrong = pin === "1111" ? "2222" : "1111";
  await typePin(page, wrong);
  assert.equal(await page.isDisabled("#pin-submit"), false);
  await page.click("#pin-submit");
  await page.waitForFunction(() => getComputedStyle(document.getElementById("pin-error")).opacity === "1");
  assert.equal(await page.textContent("#pin-error"), "Invalid pairing PIN");
  await shot(page, "phone-pin-rejected");

  // Backspace empties the boxes from the last one back.
  await page.click(".pin-digit >> nth=3");
  for (let i = 0; i < 4; i++) await page.keyboard.press("Backspace");
  assert.equal(await pinBoxes(page), "");
  // A pasted PIN keeps its digits only, fills the boxes and goes out by itself.
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData("text", text);
    document.querySelector(".pin-digit").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, `${pin.slice(0, 2)}-${pin.slice(2)}`);
  assert.equal(await pinBoxes(page), pin);
  await waitPaired(page);
  assert.match(await token(page), /^[0-9a-f]{32}$/);
});

test("states from the console drive the live card and the button highlights", async () => {
  const { page } = await phone();
  await page.goto(phoneUrl(host, `?pin=${await currentPin(host)}`));
  await waitPaired(page);
  // A small picture as the console sends it: the server keeps it and hands out its own address.
  const png = await page.evaluate(async () => {
    const c = Object.assign(document.createElement("canvas"), { width: 32, height: 18 });
    c.getContext("2d").fillRect(0, 0, 32, 18);
    return c.toDataURL("image/png");
  });
  const card = () =>
    page.evaluate(() => {
      const t = (id) => document.getElementById(id);
      const shown = (id) => !t(id).classList.contains("hidden");
      const img = t("preview-media").querySelector("img");
      return {
        title: t("preview-title").textContent,
        text: shown("preview-text") ? t("preview-text").textContent : null,
        label: shown("preview-pill") ? t("preview-label").textContent : null,
        badge: shown("live-badge"),
        blackout: shown("blackout-overlay"),
        image: shown("preview-media") && img ? img.getAttribute("src") : null,
        buttons: ["ctl-clear", "ctl-black", "ctl-voice"].filter((id) => t(id).className.includes("active-")),
      };
    });
  const slide = { type: "powerpoint", slideHtml: png };
  const cases = [
    [
      "a verse",
      { isProjecting: true, liveTab: "bible", resolvedContent: { type: "bible", verse: { book: "John", chapter: 3, verse: 16, text: "For God so loved", translation: "KJV" } } },
      { title: "John 3:16 (KJV)", text: '"For God so loved"', label: "BIBLE", badge: true, blackout: false, image: null, buttons: [] },
    ],
    [
      "a song slide",
      { isProjecting: true, liveTab: "songs", liveSlide: 1, resolvedContent: { type: "songs", song: { id: "s1", title: "Grace", lyrics: ["One", "Two"] } } },
      { title: "Grace", text: "Two", label: "SONG", badge: true, blackout: false, image: null, buttons: [] },
    ],
    ["a picture slide", { isProjecting: true, liveTab: "powerpoint", liveItem: "ppt:p1:0", resolvedContent: slide }, { title: "PowerPoint Presentation", text: null, label: "SLIDE", badge: true, blackout: false, image: "picture", buttons: [] }],
    [
      "blackout over the slide",
      { isProjecting: true, isBlackout: true, liveTab: "powerpoint", liveItem: "ppt:p1:0", resolvedContent: slide },
      { title: "PowerPoint Presentation", text: null, label: "SLIDE", badge: false, blackout: true, image: "picture", buttons: ["ctl-black"] },
    ],
    [
      "the slide cleared",
      { isProjecting: true, isClear: true, isVoiceEnabled: true, liveTab: "powerpoint", liveItem: "ppt:p1:0", resolvedContent: slide },
      { title: "Screen Cleared", text: "Active slide contents are hidden", label: "CLEARED", badge: false, blackout: false, image: null, buttons: ["ctl-clear", "ctl-voice"] },
    ],
    [
      "a video",
      { isProjecting: true, liveTab: "media", resolvedContent: { type: "media", mediaUrl: "http://192.0.2.1/clip.mp4", mediaItem: { type: "image", name: "Clip" } } },
      { title: "Clip", text: "🎥 Video Projection Active", label: "MEDIA", badge: true, blackout: false, image: null, buttons: [] },
    ],
    ["nothing projected", { isProjecting: false }, { title: "Idle Screen", text: "No scripture or slide active", label: null, badge: false, blackout: false, image: null, buttons: [] }],
  ];
  // The console sends its whole state each time; the server keeps keys a message leaves out.
  const whole = { isProjecting: false, isBlackout: false, isClear: false, isVoiceEnabled: false, liveItem: "", liveTab: "bible", liveSlide: 0, resolvedContent: null };
  for (const [what, state, want] of cases) {
    await host.emit("broadcast-state", { ...whole, ...state });
    // Two cases may share a title: wait for the whole card (or give up and show the difference).
    const picture = new RegExp(`^http://127\\.0\\.0\\.1:${host.remotePort}/live-slide-image\\?h=[0-9a-f]{16}&token=[0-9a-f]{32}$`);
    let got;
    for (let i = 0; i < 200; i++) {
      got = await card();
      if (got.image && picture.test(got.image)) got.image = "picture";
      if (JSON.stringify(got) === JSON.stringify(want)) break;
      await page.waitForTimeout(50);
    }
    assert.deepEqual(got, want, what);
    // The picture really loads from the server with the phone's token.
    if (want.image === "picture") await page.waitForFunction(() => document.querySelector("#preview-media img")?.naturalWidth === 32);
    if (what === "blackout over the slide") await shot(page, "phone-live-blackout");
    if (what === "a song slide") await shot(page, "phone-live-song");
  }
});

test("each control button reaches the console once, and only while connected", async () => {
  const types = { prev: "prev", next: "next", "toggle-clear": "toggle_clear", "toggle-blackout": "toggle_blackout", "toggle-voice-mode": "toggle_voice_mode" };
  for (const t of Object.values(types)) await host.listen(`remote_command_${t}`);
  await host.listen("phone_marker");
  const p = await phone();
  await p.page.goto(phoneUrl(host, `?pin=${await currentPin(host)}`));
  await waitPaired(p.page);
  const before = host.events.length;
  for (const type of Object.keys(types)) await p.page.click(`[data-command="${type}"]`);
  await host.waitFor(() => (host.events.filter((e) => e.event === "remote_command_toggle_voice_mode").length ? true : undefined), "the last command");
  // Events reach the listener in order: a marker after them closes the count.
  await host.emit("phone_marker", {});
  await host.waitFor(() => (host.events.some((e) => e.event === "phone_marker") ? true : undefined), "the marker");
  const heard = host.events.slice(before).filter((e) => e.event.startsWith("remote_command_")).map((e) => e.event);
  assert.deepEqual(heard, Object.values(types).map((t) => `remote_command_${t}`));

  // Cut off, a tap sends nothing and says why in the browser console.
  const warnings = [];
  p.page.on("console", (m) => m.type() === "warning" && warnings.push(m.text()));
  await p.offline(true);
  await p.page.waitForFunction(() => /^(Disconnected|Offline)/.test(document.getElementById("status-text").textContent));
  // (The PIN screen may already cover the buttons: the tap goes to the button itself.)
  await p.page.evaluate(() => document.querySelector('[data-command="next"]').click());
  assert.deepEqual(warnings, ["[Kivo Remote] Cannot send command, socket not connected: next"]);
  await p.offline(false);
  await waitPaired(p.page);
  await host.emit("phone_marker", {});
  await host.waitFor(() => (host.events.filter((e) => e.event === "phone_marker").length === 2 ? true : undefined), "the second marker");
  assert.equal(host.events.filter((e) => e.event === "remote_command_next").length, 1, "nothing was sent late");
});

/**
 * Until `probe` holds in the page: the phone's clock jumps ahead two seconds at a time meanwhile, as
 * for a phone left waiting while a connection attempt that reaches nothing runs out its time (the
 * socket client's own, 20 s). Only for waits while the phone is cut off: a connected socket that
 * jumped ahead would miss its heartbeat.
 */
async function waitedOut(page, probe, ms = 60000) {
  const end = Date.now() + ms;
  while (!(await page.evaluate(probe))) {
    if (Date.now() > end) throw new Error(`not in time: ${probe}`);
    await page.clock.fastForward(2000);
  }
}

test("a PIN entered while the server cannot be reached goes out once it can; a brief loss keeps the pairing", async () => {
  const pin = await currentPin(host);
  const p = await phone();
  // The page's timers on a clock of its own, which runs as the real one does unless moved on.
  await p.context.clock.install();
  await p.offline(true);
  await p.page.goto(phoneUrl(host));
  await waitedOut(p.page, () => document.getElementById("status-text").textContent.startsWith("Offline: "));
  await typePin(p.page, pin);
  // Enter, and what the status line says right then (a failed attempt may replace it later).
  const status = await p.page.evaluate(() => {
    document.querySelectorAll(".pin-digit")[3].dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    return document.getElementById("pin-status").textContent;
  });
  assert.equal(status, "Waiting for server connection...");
  // The next attempt fails: the page says what to check.
  await waitedOut(p.page, () => document.getElementById("pin-error").textContent === "Cannot reach server. Check the IP/port and try again.");
  await shot(p.page, "phone-offline");
  await p.offline(false);
  await waitPaired(p.page);
  const first = await token(p.page);
  assert.match(first, /^[0-9a-f]{32}$/);

  // Losing the connection briefly: the failed attempts bring the PIN screen back, the reconnection
  // presents the token and the server takes it without a PIN.
  await p.offline(true);
  await waitedOut(p.page, () => !document.getElementById("pin-screen").classList.contains("hidden"));
  await p.offline(false);
  await waitPaired(p.page);
  assert.match(await token(p.page), /^[0-9a-f]{32}$/);
});

test("after the program restarts, the old token is refused: the PIN screen returns and the new PIN pairs", async () => {
  const { page } = await phone();
  await page.goto(phoneUrl(host, `?pin=${await currentPin(host)}`));
  await waitPaired(page);
  const old = await token(page);
  const port = host.remotePort;

  await host.close();
  host = await start();
  assert.equal(host.remotePort, port, "the restarted server keeps its port");
  // The page reconnects with its old token, which the new run never issued.
  await page.waitForSelector("#pin-screen:not(.hidden)");
  await page.waitForFunction(() => localStorage.getItem("kivo_remote_token") === null);
  await page.waitForFunction(() => document.getElementById("status-text").textContent === "Connected to Kivo Desktop");
  await shot(page, "phone-restarted");

  await typePin(page, await currentPin(host));
  await page.click("#pin-submit");
  await waitPaired(page);
  const fresh = await token(page);
  assert.match(fresh, /^[0-9a-f]{32}$/);
  assert.notEqual(fresh, old);
});
