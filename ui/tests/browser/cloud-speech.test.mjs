// The console's Deepgram provider in Chromium on the real core: the key comes from the core's key
// store, the listen address from its setting (the test override), and the page policy that the
// core builds from that setting admits the socket. Fake-microphone audio streams to a loopback wss
// double of the service, whose Results frames come back as interim and final transcripts.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { rm } from "node:fs/promises";
import { createServer } from "node:https";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";
import { WebSocketServer } from "ws";
import { CHROMIUM, CHROMIUM_FLAGS, startHost } from "./harness.mjs";
import { buildDefines } from "../../build-defines.mjs";
import { makeTestCa } from "../support/test-ca.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const KEY = "dg-browser-test-key";

let ca, server, wss, host, browser, outDir;
const connections = [];

before(async () => {
  ca = makeTestCa();
  server = createServer({ key: readFileSync(ca.keyFile), cert: readFileSync(ca.certFile) });
  wss = new WebSocketServer({ server, handleProtocols: (p) => (p.has("token") ? "token" : false) });
  wss.on("connection", (socket, req) => {
    const c = { socket, url: new URL(req.url, "wss://127.0.0.1"), protocols: req.headers["sec-websocket-protocol"], bytes: 0, loudest: 0 };
    socket.on("message", (data, binary) => {
      if (!binary) return;
      c.bytes += data.length;
      for (let i = 0; i + 1 < data.length; i += 2) c.loudest = Math.max(c.loudest, Math.abs(data.readInt16LE(i)));
    });
    connections.push(c);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));

  outDir = await mkdtemp(path.join(tmpdir(), "kivo-speech-page-"));
  await build({
    configFile: false,
    define: buildDefines(),
    root: path.join(here, "speech-page"),
    base: "./",
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, sourcemap: false },
  });
  host = await startHost({
    assets: outDir,
    env: { KIVO_DEEPGRAM_LISTEN_URL: `wss://127.0.0.1:${server.address().port}/v1/listen`, KIVO_KEY_STORE: "file" },
  });
  await host.invoke("keys_set", { name: "deepgram", value: KEY });
  // This test's own browser: a fake microphone, and trust in the double's key alone.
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
  for (const c of connections) c.socket.terminate();
  wss?.close();
  await new Promise((r) => (server ? server.close(r) : r()));
  if (outDir) await rm(outDir, { recursive: true, force: true });
  if (ca) await rm(ca.dir, { recursive: true, force: true });
});

test("fake-microphone audio reaches the wss double and its Results come back as transcripts", async () => {
  const context = await browser.newContext();
  await context.grantPermissions(["microphone"], { origin: host.origin });
  const page = await context.newPage();
  const policies = [];
  page.on("response", (r) => {
    const csp = r.headers()["content-security-policy"];
    if (csp && r.url().includes("index.html")) policies.push(csp);
  });
  await page.goto(host.pageUrl("main", "index.html"));
  await page.waitForFunction(() => window.__speech?.ready === true, null, { timeout: 20000 });

  const port = server.address().port;
  assert.equal(policies.length, 1);
  const connectSrc = policies[0].split("; ").find((d) => d.startsWith("connect-src "));
  assert.ok(connectSrc.includes(` wss://127.0.0.1:${port} https://127.0.0.1:${port}`), connectSrc);
  assert.ok(!connectSrc.includes("api.deepgram.com"), connectSrc);

  await page.evaluate(() => window.__speech.start());
  assert.equal(connections.length, 1);
  const c = connections[0];
  assert.equal(c.url.pathname, "/v1/listen");
  assert.equal(c.url.searchParams.get("sample_rate"), "16000");
  assert.equal(c.url.searchParams.get("encoding"), "linear16");
  assert.equal(c.protocols, `token, ${KEY}`);
  assert.deepEqual(await page.evaluate(() => window.__speech.statuses), [{ state: "connected" }]);

  // A second of audio, and not silence: the fake device's tone.
  await host.waitFor(() => (c.bytes >= 32000 ? true : undefined), "a second of audio", 20000);
  assert.ok(c.loudest > 1000, `the loudest sample was ${c.loudest}`);

  const frame = (transcript, isFinal) =>
    JSON.stringify({ type: "Results", is_final: isFinal, channel: { alternatives: [{ transcript }] } });
  c.socket.send(JSON.stringify({ type: "SpeechStarted", timestamp: 0.5 }));
  c.socket.send(frame("for God so loved", false));
  c.socket.send(frame("For God so loved the world.", true));
  await page.waitForFunction(() => window.__speech.transcripts.length === 2, null, { timeout: 10000 });
  assert.deepEqual(await page.evaluate(() => window.__speech.transcripts), [
    ["for God so loved", false],
    ["For God so loved the world.", true],
  ]);

  // The policy is enforced: a socket to an address it does not name never leaves the page.
  const foreign = await page.evaluate((p) => window.__speech.tryForeignSocket(`wss://127.0.0.1:${p + 1}/v1/listen`), port);
  assert.notEqual(foreign, "opened");
  const violations = await page.evaluate(() => window.__speech.violations);
  assert.equal(violations.length, 1, JSON.stringify(violations));
  assert.match(violations[0], /^connect-src wss:\/\/127\.0\.0\.1:/);

  await page.evaluate(() => window.__speech.stop());
  await host.waitFor(() => (c.socket.readyState === 3 ? true : undefined), "the socket's close", 10000);
  await context.close();
});
