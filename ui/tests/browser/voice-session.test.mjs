// The page's voice session in Chromium on the real core: Chromium's fake microphone, the Deepgram
// provider against a loopback wss double of the service, and the local recognizer (the test's
// stand-in) after the network is lost. Mic on goes connecting → active with the welcome; a service
// that refuses every connection gives two retries and then "error"; Retry connects again.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";
import { WebSocketServer } from "ws";
import { CHROMIUM, CHROMIUM_FLAGS, startHost } from "./harness.mjs";
import { buildDefines } from "../../build-defines.mjs";
import { voiceWorklet } from "../../voice-worklet.mjs";
import { makeTestCa } from "../support/test-ca.mjs";
import { recognizerPathDir, standInModel } from "./voice_fixtures.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const KEY = "dg-session-test-key";
const DROPPED = "Voice connection dropped — check your internet connection";

let ca, server, wss, host, browser, outDir, fixtures;
let refuse = false;
let handshakes = 0;
const sockets = [];

before(async () => {
  ca = makeTestCa();
  server = createServer({ key: readFileSync(ca.keyFile), cert: readFileSync(ca.certFile) });
  // A refused handshake ends the page's socket without a close frame: code 1006.
  wss = new WebSocketServer({
    server,
    handleProtocols: (p) => (p.has("token") ? "token" : false),
    verifyClient: (_info, done) => {
      handshakes++;
      done(!refuse, 503);
    },
  });
  wss.on("connection", (socket) => sockets.push(socket));
  await new Promise((r) => server.listen(0, "127.0.0.1", r));

  fixtures = await mkdtemp(path.join(tmpdir(), "kivo-voice-run-"));
  outDir = path.join(fixtures, "page");
  await build({
    configFile: false,
    define: buildDefines(),
    root: path.join(here, "voice-session-page"),
    base: "./",
    logLevel: "warn",
    plugins: [voiceWorklet()],
    build: { outDir, emptyOutDir: true, sourcemap: false },
  });
  const bin = await recognizerPathDir(fixtures);
  host = await startHost({
    assets: outDir,
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      KIVO_DEEPGRAM_LISTEN_URL: `wss://127.0.0.1:${server.address().port}/v1/listen`,
      KIVO_KEY_STORE: "file",
    },
  });
  await standInModel(host.appData, "  For God so loved the world.\n");
  await host.invoke("keys_set", { name: "deepgram", value: KEY });
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      ...CHROMIUM_FLAGS,
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
      `--ignore-certificate-errors-spki-list=${ca.spkiHash}`,
    ],
  });
});

after(async () => {
  await browser?.close();
  await host?.close();
  for (const s of sockets) s.terminate();
  wss?.close();
  await new Promise((r) => (server ? server.close(r) : r()));
  if (fixtures) await rm(fixtures, { recursive: true, force: true });
  if (ca) await rm(ca.dir, { recursive: true, force: true });
});

async function openSession() {
  const context = await browser.newContext();
  await context.grantPermissions(["microphone"], { origin: host.origin });
  const page = await context.newPage();
  const lines = [];
  page.on("console", (m) => lines.push(m.text()));
  page.on("pageerror", (e) => lines.push(String(e)));
  page.on("response", (r) => r.status() >= 400 && lines.push(`${r.status()} ${r.url()}`));
  await page.goto(host.pageUrl("main", "index.html"));
  await page
    .waitForFunction(() => window.__vs?.ready === true && window.__vs.keyPresent(), null, { timeout: 20000 })
    .catch((e) => {
      throw new Error(`the session page did not get ready: ${lines.join("\n")}`, { cause: e });
    });
  return { context, page };
}

const status = (page, want, timeout = 20000) =>
  page.waitForFunction((w) => window.__vs.snapshot().micStatus === w, want, { timeout });

test("mic on: connecting, then active with the welcome; a refusing service gives error after two retries; Retry connects", async () => {
  const { context, page } = await openSession();
  await page.evaluate(() => window.__vs.mic(true));
  await status(page, "active");
  // The fake device's tone comes and goes, so the level moves between active and silent.
  const seen = await page.evaluate(() => window.__vs.statuses);
  const after = seen.slice(seen.indexOf("connecting") + 1);
  assert.ok(after.length > 0 && after.every((s) => s === "active" || s === "silent"), seen.join(" "));
  assert.deepEqual(await page.evaluate(() => window.__vs.toasts), ["You are now Live with Auto Bible Detection!"]);
  assert.equal(handshakes, 1);

  await page.evaluate(() => window.__vs.mic(false));
  await status(page, "off");
  refuse = true;
  handshakes = 0;
  await page.evaluate(() => window.__vs.mic(true));
  // Three connections, 1.5 s and 3 s apart, then the provider's message stays.
  await status(page, "error", 30000);
  assert.equal(handshakes, 3);
  assert.equal(await page.evaluate(() => window.__vs.snapshot().message), DROPPED);
  await new Promise((r) => setTimeout(r, 4000));
  assert.equal(handshakes, 3, "no more attempts after the error");

  refuse = false;
  await page.evaluate(() => window.__vs.retry());
  await status(page, "active");
  assert.equal(handshakes, 4);
  await page.evaluate(() => window.__vs.mic(false));
  await context.close();
});

test("the network lost with cloud selected: the screen shows, and Switch to Offline Voice moves the session to the local recognizer", async () => {
  const { context, page } = await openSession();
  await page.evaluate(() => window.__vs.mic(true));
  await status(page, "active");
  await context.setOffline(true);
  const switchButton = page.getByRole("button", { name: "Switch to Offline Voice" });
  await switchButton.waitFor({ timeout: 10000 });
  assert.equal(await switchButton.isDisabled(), true, "disabled while the engine check runs");
  // The bridge's answers wait for the network (see the page); the screen stays until the page says online.
  await context.setOffline(false);
  await page
    .getByText("● Ready")
    .waitFor({ timeout: 20000 })
    .catch(async (e) => {
      throw new Error(`the engine: ${await page.locator("[data-connection-lost]").innerText()}`, { cause: e });
    });
  await switchButton.click();
  await page.waitForFunction(() => window.__vs.provider() === "whispercpp", null, { timeout: 10000 });
  assert.deepEqual(await page.evaluate(() => window.__vs.writes), [{ sttEngine: "deepgram", sttModel: "nova-2", sttOfflineMode: true }]);
  assert.equal(await page.locator("[data-connection-lost]").count(), 0);
  // The session runs on: the local recognizer connects in place.
  await status(page, "active");
  assert.equal(await page.evaluate(() => window.__vs.snapshot().local), true);
  await page.evaluate(() => window.__vs.backOnline());
  await page.evaluate(() => window.__vs.mic(false));
  await context.close();
});
