// Voice latency, by hand (needs the built test host and the stand-in recognizer in build/):
//   node bench/voice_latency/run.mjs [--quick]
// Chromium's fake microphone plays an espeak-ng "John chapter three verse sixteen" into the real
// console with the voice hub open and auto-projection on; an audience output page on the same host
// records the first BIBLE DISPLAY it hears. The time is taken from the end of speech in the file
// (capture start + the last loud 50 ms chunk of the file) to that display.
//   - local: the offline recognizer (the test's stand-in, which answers at once); the utterance
//     detector's fixed 0.7 s hang time is the floor.
//   - cloud: Deepgram against a loopback wss double that sends the final 300 ms after the last
//     loud audio frame it receives; also timed from the final's send to the display.
// Five runs each, a fresh host per run; a run that fails is counted and told, and the others go on.
// Chromium's fake microphone plays its file once, from the first time the page opens it (the hub's
// probe for device names): each run checks that the capture proper opened before the speech began
// in the file, so that no speech was lost. Goals: local p95 within 0.5 s of the hang time; cloud
// p95 under 150 ms after the final arrives; every run displays.
// --quick: one run per path (the smallest run: every step once, figures of one run each).
import { mkdtemp, rm } from "node:fs/promises";
import { readFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const browserDir = path.resolve(here, "../../ui/tests/browser");
const imp = (p) => import(pathToFileURL(path.join(browserDir, p)).href);
const { startHost, closeBrowser, useBrowserFlags } = await imp("harness.mjs");
const { makeSpeech, fakeMicrophone, recognizerPathDir, standInModel } = await imp("voice_fixtures.mjs");
const { makeTestCa } = await import(pathToFileURL(path.resolve(here, "../../ui/tests/support/test-ca.mjs")).href);
const { WebSocketServer } = (await import(pathToFileURL(path.resolve(here, "../../ui/node_modules/ws/wrapper.mjs")).href));

const RUNS = process.argv.includes("--quick") ? 1 : 5;
const HANG_MS = 700;
const PHRASE = "John chapter three verse sixteen";

const dir = await mkdtemp(path.join(tmpdir(), "kivo-bench-voice-"));
const ca = makeTestCa();
const speech = await makeSpeech(dir, PHRASE, { padStart: 1, padEnd: 4 });
// The end of speech in the file: the end of its last 50 ms chunk whose RMS reaches 0.01.
let lastLoud = 0;
let firstLoud = -1;
for (let c = 0; c * 800 < speech.samples.length; c++) {
  const part = speech.samples.subarray(c * 800, (c + 1) * 800);
  let sum = 0;
  for (const s of part) sum += (s / 32768) ** 2;
  if (Math.sqrt(sum / part.length) >= 0.01) {
    lastLoud = c + 1;
    if (firstLoud < 0) firstLoud = c;
  }
}
const speechEndMs = (lastLoud * 800 * 1000) / 16000;
const speechStartMs = (Math.max(0, firstLoud) * 800 * 1000) / 16000;
useBrowserFlags([...fakeMicrophone(speech.wav48k), `--ignore-certificate-errors-spki-list=${ca.spkiHash}`]);

// The wss double: a final 300 ms after the last loud frame (16-bit samples).
let finalSentAt = null;
const server = createServer({ key: readFileSync(ca.keyFile), cert: readFileSync(ca.certFile) });
const wss = new WebSocketServer({ server, handleProtocols: (p) => (p.has("token") ? "token" : false) });
wss.on("connection", (socket) => {
  let timer = null;
  let heard = false;
  socket.on("message", (data, binary) => {
    if (!binary || finalSentAt) return;
    const s = new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + (data.length & ~1)));
    let sum = 0;
    for (const v of s) sum += (v / 32768) ** 2;
    if (s.length && Math.sqrt(sum / s.length) >= 0.01) {
      heard = true;
      clearTimeout(timer);
      timer = setTimeout(() => {
        finalSentAt = Date.now();
        socket.send(JSON.stringify({ type: "Results", is_final: true, speech_final: true, channel: { alternatives: [{ transcript: PHRASE }] } }));
      }, 300);
    } else if (!heard) clearTimeout(timer);
  });
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));

async function oneRun(kind) {
  finalSentAt = null;
  const env = { KIVO_KEY_STORE: "file", KIVO_DEEPGRAM_LISTEN_URL: `wss://127.0.0.1:${server.address().port}/v1/listen` };
  if (kind === "local") env.PATH = `${await recognizerPathDir(dir)}:${process.env.PATH}`;
  const host = await startHost({ env });
  try {
    if (kind === "local") await standInModel(host.appData, `  ${PHRASE}\n`);
    else await host.invoke("keys_set", { name: "deepgram", value: "dg-bench-key" });
    const old = JSON.parse((await host.invoke("settings_get", { key: "app_general" })) ?? "{}") ?? {};
    const voice = kind === "local" ? { sttOfflineMode: true } : { sttEngine: "deepgram", sttModel: "nova-2", sttOfflineMode: false };
    await host.invoke("settings_set", { key: "app_general", value: JSON.stringify({ ...old, ...voice, voiceAutoSync: true }) });
    const output = await host.openPage("projection-main", "#projection?type=main");
    await output.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });
    await output.evaluate(() => {
      window.__shown = null;
      const ch = new BroadcastChannel("kivo_projection_sync");
      ch.onmessage = (e) => {
        const c = e.data?.type === "CMD" ? e.data.data : null;
        if (c && c.type === "BIBLE" && c.action === "DISPLAY" && !window.__shown) window.__shown = Date.now();
      };
    });
    const page = await host.openPage("main", "", { url: "index.html" });
    const lines = [];
    page.on("console", (m) => /VOICE|voice|whisper|stt|error/i.test(m.text()) && lines.push(m.text().slice(0, 200)));
    await page.evaluate(() => {
      const gum = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = async (c) => {
        const s = await gum(c);
        (window.__opens ??= []).push(Date.now());
        return s;
      };
    });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 30000 });
    await page.waitForSelector(".kivo-tour-card", { timeout: 15000 });
    await page.keyboard.press("Escape");
    await page.waitForSelector(".kivo-startup-modal", { timeout: 10000 });
    await page.click(".kivo-startup-modal >> text=Continue");
    await page.waitForSelector(".kivo-startup-modal", { state: "detached" });
    await page.click(".kivo-voice-btn");
    await page.waitForSelector(".voice-hub-container", { timeout: 15000 });
    // Auto-projection on, then the microphone.
    await page.click(".vh-control[title^='Auto-broadcasts']");
    await page.waitForSelector(".vh-control[title^='Auto-broadcasts'][data-on]");
    await page.click(".vh-control[title^='Unmute microphone']");
    await output.waitForFunction(() => window.__shown, null, { timeout: 20000 }).catch((e) => {
      throw new Error(`no display (${kind}):\n${lines.slice(-25).join("\n")}`, { cause: e });
    });
    const opens = (await page.evaluate(() => window.__opens)) ?? [];
    const shownAt = await output.evaluate(() => window.__shown);
    if (opens.length === 0) throw new Error("the capture start was not seen");
    // The file plays from the first open; the capture proper is the last one before the display.
    const captureAfter = opens.filter((t) => t <= shownAt).at(-1) - opens[0];
    if (captureAfter > speechStartMs) throw new Error(`speech lost: the capture opened ${captureAfter} ms after the file began, its speech at ${speechStartMs} ms`);
    return { total: shownAt - (opens[0] + speechEndMs), afterFinal: finalSentAt ? shownAt - finalSentAt : null, opens: opens.length, captureAfter };
  } finally {
    await host.close();
  }
}

const q = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(p * s.length) - 1)];
};
const ms = (v) => `${Math.round(v)} ms`;
try {
  console.log(`speech from ${ms(speechStartMs)} to ${ms(speechEndMs)} into the file; ${RUNS} runs per path`);
  const results = {};
  const failed = {};
  for (const kind of ["local", "cloud"]) {
    results[kind] = [];
    failed[kind] = 0;
    for (let i = 0; i < RUNS; i++) {
      try {
        const r = await oneRun(kind);
        results[kind].push(r);
        console.log(`  ${kind} run ${i + 1}: end of speech → display ${ms(r.total)}${r.afterFinal == null ? "" : `, final → display ${ms(r.afterFinal)}`} (microphone opened ${r.opens}×, the capture ${ms(r.captureAfter)} after the first)`);
      } catch (e) {
        failed[kind] += 1;
        console.log(`  ${kind} run ${i + 1} FAILED: ${String(e?.message ?? e).split("\n").slice(0, 8).join("\n    ")}`);
      }
    }
  }
  for (const kind of ["local", "cloud"]) console.log(`${kind}: ${RUNS - failed[kind]} of ${RUNS} runs displayed (goal: ${RUNS} of ${RUNS})`);
  if (results.local.length === 0 || results.cloud.length === 0) throw new Error("a path has no run that displayed");
  const local = results.local.map((r) => r.total);
  const cloud = results.cloud.map((r) => r.total);
  const cloudFinal = results.cloud.map((r) => r.afterFinal);
  const localGoal = HANG_MS + 500;
  console.log(`local: median ${ms(q(local, 0.5))}, p95 ${ms(q(local, 0.95))} (hang time ${HANG_MS} ms; p95 over the hang ${ms(q(local, 0.95) - HANG_MS)}; goal ≤ ${localGoal} ms, ratio ${(q(local, 0.95) / localGoal).toFixed(2)})`);
  console.log(`cloud: end of speech → display median ${ms(q(cloud, 0.5))}, p95 ${ms(q(cloud, 0.95))}`);
  console.log(`cloud: final → display median ${ms(q(cloudFinal, 0.5))}, p95 ${ms(q(cloudFinal, 0.95))} (goal < 150 ms, ratio ${(q(cloudFinal, 0.95) / 150).toFixed(2)})`);
} finally {
  await closeBrowser();
  wss.close();
  await new Promise((r) => server.close(r));
  await rm(dir, { recursive: true, force: true });
  await rm(ca.dir, { recursive: true, force: true });
}
