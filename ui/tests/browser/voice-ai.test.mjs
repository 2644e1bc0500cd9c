// The voice hub as the operator meets it, in the real console on the test host: Chromium's fake
// microphone streams to a loopback wss double of the Deepgram service, whose Results frames stand
// for the speech, and the detection's AI tracks ask a loopback chat server through the core, which
// adds the stored key and sends only to the address in its own settings record.
//   - With nothing set up, voice mode's notice and the hub say what is missing, never that speech
//     control is active or the microphone on; the speech key saved in Settings starts it.
//   - AI Paraphrase without an AI key says so; the key saved in Settings → AI Service while voice
//     mode is on reaches the detection, and a reference the rules miss (track 2), a quotation
//     (track 3) and the start of one still being spoken (track 3b) come back as detections.
//   - A chat service that refuses the key, fails, stalls past the detection's wait or floods it
//     with a huge answer makes the hub say so in words, and nothing is detected.
//   - Offline without a recognizer the model download is offered, not started; the start ends
//     with its message; Retry once it is installed starts the local recognizer.
//   - The voice settings show the sentence model's folder and its files, and choose another.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { readFileSync } from "node:fs";
import { copyFile, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { WebSocketServer } from "ws";
import { closeBrowser, startHost, useBrowserFlags } from "./harness.mjs";
import { makeTestCa } from "../support/test-ca.mjs";
import { standInModel, standInRecognizer } from "./voice_fixtures.mjs";

const SPEECH_KEY = "dg-voice-ai-key-3";
const AI_KEY = "sk-or-v1-voice-ai-key-9";
const CLOUD_INCOMPLETE = "Speech-to-Text configuration is incomplete. Please contact your administrator.";
const NOT_SET_UP = "Voice Mode is on, but speech recognition is not set up";
const NO_AI_KEY = "No AI key is stored: add one in Settings → AI Service";
const OFFLINE_NOT_READY = "Offline transcription engine not ready. Please contact your administrator.";

// The verses the detections name, as the shipped King James text has them.
const VERSES = [
  ["Luke", 2, 49, "And he said unto them, How is it that ye sought me? wist ye not that I must be about my Father's business?"],
  ["John", 3, 16, "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life."],
  ["Romans", 8, 28, "And we know that all things work together for good to them that love God, to them who are the called according to his purpose."],
];

// What the chat server answers, by the kind of request the track makes (its user message).
const SPOKEN = {
  citation: "Turn with me to the good doctor's account at 2 49",
  quotation: "For God so loved the world that he gave his only begotten Son",
  fragment: "and we know that all things work together for good",
};
function answerFor(user) {
  if (user.includes("Partial quote fragment:")) return { book: "Romans", chapter: 8, verse: 28, confidence: 0.9 };
  if (user.includes("Sermon transcript:")) {
    return user.includes(SPOKEN.quotation) ? { book: "John", chapter: 3, verse: 16, confidence: 0.92 } : { error: "not_found" };
  }
  if (user.includes("Transcript:")) return { book: "Luke", chapter: 2, verse: 49, confidence: 0.9 };
  return { error: "not_found" };
}

let ca, speech, wss, ai, host, page, fixtures, recognizerDir;
const sockets = [];
const chats = [];
/** How the chat server answers now: "answer" (by the request), {status, body}, "stall" or "flood". */
let chatMode = "answer";

before(async () => {
  ca = makeTestCa();
  speech = createServer({ key: readFileSync(ca.keyFile), cert: readFileSync(ca.certFile) });
  wss = new WebSocketServer({ server: speech, handleProtocols: (p) => (p.has("token") ? "token" : false) });
  wss.on("connection", (socket, req) => sockets.push({ socket, protocols: req.headers["sec-websocket-protocol"] }));
  await new Promise((r) => speech.listen(0, "127.0.0.1", r));

  ai = http.createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      const json = JSON.parse(body);
      const user = json.messages.at(-1).content;
      chats.push({ url: req.url, authorization: req.headers.authorization, body: json, user });
      res.on("error", () => {});
      if (chatMode === "stall") return;
      if (chatMode === "flood") {
        // Megabytes where a verse reference takes a few dozen bytes.
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ choices: [{ message: { content: "Luke 2:49 ".repeat(400000) } }] }));
        return;
      }
      if (typeof chatMode === "object") {
        res.writeHead(chatMode.status, { "Content-Type": "application/json" });
        res.end(JSON.stringify(chatMode.body));
        return;
      }
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ choices: [{ message: { content: JSON.stringify(answerFor(user)) } }] }));
    });
  });
  await new Promise((r) => ai.listen(0, "127.0.0.1", r));

  // The recognizer's folder is on the core's PATH from the start, empty until the test installs it.
  fixtures = await mkdtemp(path.join(tmpdir(), "kivo-voice-ai-"));
  recognizerDir = path.join(fixtures, "bin");
  await mkdir(recognizerDir);
  useBrowserFlags(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", `--ignore-certificate-errors-spki-list=${ca.spkiHash}`]);
  host = await startHost({
    env: {
      PATH: `${recognizerDir}:${process.env.PATH}`,
      KIVO_DEEPGRAM_LISTEN_URL: `wss://127.0.0.1:${speech.address().port}/v1/listen`,
      KIVO_KEY_STORE: "file",
      // The speech model's download fails at once on the loopback.
      VITE_ASSET_CDN_URL: "http://127.0.0.1:9",
    },
  });
  // No AI key yet (the operator saves it while voice mode is on); the AI address only in the core's settings record.
  await host.invoke("settings_set", { key: "app_general", value: JSON.stringify({ aiBaseUrl: `http://127.0.0.1:${ai.address().port}/v1` }) });

  page = await host.openPage("main", "", { url: "index.html" });
  page.setDefaultTimeout(60000);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 60000 });
  await page.waitForSelector(".kivo-tour-card", { timeout: 20000 });
  await page.keyboard.press("Escape");
  await page.waitForSelector(".kivo-startup-modal", { timeout: 10000 });
  await page.click(".kivo-startup-modal >> text=Continue");
  await page.waitForSelector(".kivo-startup-modal", { state: "detached" });
  // Every toast from here on, by its text.
  await page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver(() => {
      for (const t of document.querySelectorAll("[data-sonner-toast]")) if (!window.__toasts.includes(t.textContent)) window.__toasts.push(t.textContent);
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  await page.click(".kivo-voice-btn");
  await page.waitForSelector(".voice-hub-container");
});

after(async () => {
  await host?.close();
  await closeBrowser();
  for (const s of sockets) s.socket.terminate();
  wss?.close();
  await new Promise((r) => (speech ? speech.close(r) : r()));
  ai?.closeAllConnections();
  await new Promise((r) => (ai ? ai.close(r) : r()));
  if (fixtures) await rm(fixtures, { recursive: true, force: true });
  if (ca) await rm(ca.dir, { recursive: true, force: true });
});

const control = (name) => page.locator(".vh-control", { has: page.locator(".vh-control-name", { hasText: name }) });
const micControl = () => control("Microphone");

/** The microphone as the hub shows it: the control's lines, the header's badge and message. */
const micShown = () =>
  page.evaluate(() => {
    const c = [...document.querySelectorAll(".vh-control")].find((b) => b.querySelector(".vh-control-name")?.textContent === "Microphone");
    return {
      state: c.querySelector(".vh-control-state").textContent,
      line: c.querySelector(".vh-control-line").textContent,
      badge: c.querySelector(".vh-badge").textContent,
      header: document.querySelector(".vh-title .vh-badge").textContent,
      message: document.querySelector(".vh-title .vh-message")?.getAttribute("title") ?? "",
      retry: [...document.querySelectorAll(".vh-title button")].some((b) => b.textContent === "Retry"),
    };
  });

const waitForMic = (line, timeout = 30000) =>
  page.waitForFunction(
    (want) => [...document.querySelectorAll(".vh-control")].find((b) => b.querySelector(".vh-control-name")?.textContent === "Microphone")?.querySelector(".vh-control-line")?.textContent === want,
    line,
    { timeout },
  );

/** Opens Settings → Voice Controls the way the native menu does. */
async function voiceControls() {
  await host.emit("menu_open_voice_settings", null);
  const dialog = page.locator("[data-settings-dialog]");
  await dialog.waitFor();
  await dialog.locator('[data-category="offline_transcription"]').click();
  await dialog.locator("[data-voice-controls]").waitFor();
  return dialog;
}

test("with nothing set up, the notice and the hub say what is missing; the speech key saved in Settings starts it", async () => {
  // Voice mode's notice names the missing key instead of announcing speech control as active.
  await page.waitForFunction((t) => window.__toasts.some((x) => x.includes(t)), NOT_SET_UP, { timeout: 30000 });
  const toasts = await page.evaluate(() => window.__toasts);
  assert.ok(toasts.some((t) => t.includes("No Deepgram key is stored: add one in Settings → Voice Controls.")), toasts.join(" | "));
  assert.ok(!toasts.some((t) => t.includes("AI Voice Assisted Mode Activated")), toasts.join(" | "));

  await micControl().click();
  await waitForMic("Not set up — see header");
  assert.deepEqual(await micShown(), { state: "Mic OFF", line: "Not set up — see header", badge: "Not Set Up", header: "Not Set Up", message: CLOUD_INCOMPLETE, retry: true });
  assert.equal(await page.locator(".vh-title .lucide-mic-off").count(), 1, "the header shows the microphone off");
  // It stays that way: no start is pending and nothing was sent.
  await page.waitForTimeout(3000);
  assert.equal((await micShown()).line, "Not set up — see header");
  assert.equal(sockets.length, 0);

  const dialog = await voiceControls();
  // Cloud mode is selected but not active: no key. The recognizer is not called bundled.
  await dialog.locator('[data-voice-mode-text][data-cloud-state="no-key"]').waitFor();
  assert.equal(await dialog.locator("[data-voice-mode-badge]").textContent(), "CLOUD (NO KEY)");
  assert.doesNotMatch(await dialog.locator("[data-voice-controls]").textContent(), /bundled/i);
  await dialog.getByRole("button", { name: "Add Key" }).click();
  await dialog.getByLabel("New Deepgram Key").fill(SPEECH_KEY);
  await dialog.getByRole("button", { name: "Save Key" }).click();
  await dialog.locator('[data-speech-key-state="set"]').waitFor();
  await dialog.locator('[data-voice-mode-text][data-cloud-state="ready"]').waitFor();
  assert.equal(await dialog.locator("[data-voice-mode-badge]").textContent(), "ONLINE (CLOUD MODE)");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });

  await waitForMic("Listening");
  await page.waitForFunction(() => document.querySelector(".vh-title .vh-badge")?.textContent === "Online", null, { timeout: 30000 });
  assert.equal(sockets.length, 1);
  assert.equal(sockets[0].protocols, `token, ${SPEECH_KEY}`);
  const shown = await micShown();
  assert.equal(shown.badge, "Listening");
  assert.equal(shown.message, "");
});

/** The AI paraphrase control as the hub shows it. */
const paraphraseShown = () =>
  page.evaluate(() => {
    const c = [...document.querySelectorAll(".vh-control")].find((b) => b.querySelector(".vh-control-name")?.textContent === "Paraphrase");
    return { state: c.querySelector(".vh-control-state").textContent, reason: c.querySelector("[data-ai-reason]")?.textContent ?? "" };
  });
const waitForParaphrase = (state, reason = "") =>
  page.waitForFunction(
    ([s, r]) => {
      const c = [...document.querySelectorAll(".vh-control")].find((b) => b.querySelector(".vh-control-name")?.textContent === "Paraphrase");
      return c?.querySelector(".vh-control-state")?.textContent === s && (c.querySelector("[data-ai-reason]")?.textContent ?? "") === r;
    },
    [state, reason],
    { timeout: 30000 },
  );
const results = (transcript, isFinal) =>
  sockets.at(-1).socket.send(JSON.stringify({ type: "Results", is_final: isFinal, channel: { alternatives: [{ transcript }] } }));
const entry = (ref) => page.locator(".vh-entry", { has: page.locator(".vh-entry-ref", { hasText: new RegExp(`^${ref}`) }) });
/** A final transcript, once the hub's transcript shows it. */
async function say(text) {
  results(text, true);
  await page.waitForFunction((t) => document.querySelector(".vh-transcript-lines")?.textContent.includes(t), text, { timeout: 30000 });
}

test("AI Paraphrase without a key says so; the key saved in Settings while voice mode is on reaches tracks 2, 3 and 3b", async () => {
  // The welcome toast lies over the controls until it goes (it waits while the pointer is on it).
  await page.mouse.move(5, 5);
  await page.getByText("You are now Live with Auto Bible Detection!").waitFor({ state: "detached", timeout: 30000 });
  await control("Paraphrase").click();
  await waitForParaphrase("No AI Key", NO_AI_KEY);
  await say("Turn with me to the account at 3 16");
  await page.waitForTimeout(1000);
  assert.equal(chats.length, 0);
  assert.deepEqual(await paraphraseShown(), { state: "No AI Key", reason: NO_AI_KEY });

  // The AI key saved in Settings → AI Service while the hub listens.
  await host.emit("menu_open_settings", null);
  const dialog = page.locator("[data-settings-dialog]");
  await dialog.waitFor();
  await dialog.locator('[data-category="general"]').click();
  const card = dialog.locator("[data-ai-service-settings]");
  await card.getByRole("button", { name: "Add Key" }).click();
  await card.getByLabel("New AI Key").fill(AI_KEY);
  await card.getByRole("button", { name: "Save Key" }).click();
  await card.locator('[data-ai-key-state="set"]').waitFor();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  await waitForParaphrase("AI Active");

  results(SPOKEN.citation, true);
  await entry("Luke 2:49").waitFor();
  assert.deepEqual(await paraphraseShown(), { state: "AI Active", reason: "" });
  results(SPOKEN.quotation, true);
  await entry("John 3:16").waitFor();
  results(SPOKEN.fragment, false);
  await entry("Romans 8:28").waitFor();

  assert.equal(await entry("Luke 2:49").locator(".vh-entry-track").textContent(), "T2");
  assert.equal(await entry("John 3:16").locator(".vh-entry-track").textContent(), "T3");
  assert.equal(await entry("John 3:16").locator(".vh-spoken").textContent(), `Spoken: “${SPOKEN.quotation}”`);
  assert.equal(await entry("Romans 8:28").locator(".vh-entry-track").textContent(), "T3");
  assert.equal(await entry("John 3:16").locator(".vh-entry-text").textContent(), VERSES[1][3]);

  // Every request went to the address of the core's record, with the stored key the core added.
  const kinds = chats.map((c) => (c.user.includes("Partial quote fragment:") ? "3b" : c.user.includes("Sermon transcript:") ? "3" : "2"));
  assert.ok(kinds.includes("2") && kinds.includes("3") && kinds.includes("3b"), kinds.join(" "));
  for (const c of chats) {
    assert.equal(c.url, "/v1/chat/completions");
    assert.equal(c.authorization, `Bearer ${AI_KEY}`);
    assert.deepEqual(c.body.response_format, { type: "json_object" });
    assert.equal(c.body.max_tokens, 120);
    assert.equal(c.body.temperature, 0.1);
  }
  assert.ok(chats.find((c) => c.user.includes("Transcript:") && !c.user.includes("Sermon")).user.endsWith(`Transcript: "${SPOKEN.citation}"`));
  // The page's own database holds no copy of the address, and the page never held the key.
  const stored = await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open("KivoWorshipDB");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const get = open.result.transaction("settings").objectStore("settings").get("app_general");
          get.onsuccess = () => (open.result.close(), resolve(get.result ?? null));
        };
      }),
  );
  assert.equal(stored?.aiBaseUrl, undefined);
  assert.doesNotMatch(await page.evaluate(() => JSON.stringify({ ...localStorage })), new RegExp(AI_KEY));
});

test("a chat service that refuses, fails, stalls or floods makes the hub say so in words, and nothing is detected", async () => {
  // [the service's way, what the paraphrase control says]
  const cases = [
    [{ status: 401, body: { error: { message: "User not found." } } }, "The AI service refused the key (HTTP 401): User not found."],
    [{ status: 500, body: { error: { message: "Internal error" } } }, "The AI service failed (HTTP 500): Internal error"],
    ["stall", "The AI service did not answer within 5 s"],
    ["flood", "The AI service's answer is larger than 47 KiB, the most this request takes; nothing of it was used"],
  ];
  let n = 0;
  try {
    for (const [mode, reason] of cases) {
      chatMode = mode;
      const before = { chats: chats.length, entries: await page.locator(".vh-entry").count() };
      await say(`Turn with me to the good doctor's account at ${++n} ${40 + n}`);
      await waitForParaphrase("AI Failing", reason);
      assert.ok(chats.length > before.chats, reason);
      assert.equal(await page.locator(".vh-entry").count(), before.entries, reason);
    }
  } finally {
    chatMode = "answer";
  }
  // The service answers again: so does the hub.
  await say("Turn with me to the good doctor's account at 2 49 once more");
  await waitForParaphrase("AI Active");
});

test("offline without a recognizer the download waits to be asked for, the start ends with its message; Retry once it is installed starts the local recognizer", async () => {
  await micControl().click();
  await waitForMic("Start Listening");
  const dialog = await voiceControls();
  await dialog.getByRole("button", { name: "OFFLINE" }).click();
  await dialog.locator("[data-voice-mode-badge]", { hasText: "OFFLINE (LOCAL MODE)" }).waitFor();
  // The model is offered with its size; nothing downloads until the operator asks.
  await dialog.getByRole("button", { name: "Download Voice Model (~465 MB)" }).waitFor();
  await page.waitForTimeout(1000);
  assert.equal(await dialog.locator("[data-model-download], [data-download-failed]").count(), 0);
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });

  await micControl().click();
  await waitForMic("Not set up — see header");
  assert.deepEqual(await micShown(), { state: "Mic OFF", line: "Not set up — see header", badge: "Not Set Up", header: "Not Set Up", message: OFFLINE_NOT_READY, retry: true });

  // The recognizer and its model are installed; Retry takes them without a reload.
  await copyFile(standInRecognizer(), path.join(recognizerDir, "whisper-cli"));
  await standInModel(host.appData, "Amen.");
  await page.locator(".vh-title button", { hasText: "Retry" }).click();
  await page.waitForFunction(() => document.querySelector(".vh-title .vh-badge")?.textContent === "Online", null, { timeout: 30000 });
  await page.waitForFunction(() => [...document.querySelectorAll(".vh-title .vh-badge")].some((b) => b.textContent === "Local"));
  const shown = await micShown();
  assert.equal(shown.badge, "Listening");
  assert.equal(shown.message, "");
  await micControl().click();
  await waitForMic("Start Listening");
});

test("the voice settings show the sentence model's folder, what is found and missing there, and choose another", async () => {
  const MODEL = "Xenova/all-MiniLM-L6-v2";
  const FILES = ["config.json", "tokenizer.json", "tokenizer_config.json", "onnx/model_quantized.onnx"];
  const dialog = await voiceControls();
  const card = dialog.locator("[data-semantic-model]");
  const files = () => card.locator("[data-model-file]").evaluateAll((rows) => rows.map((r) => [r.dataset.modelFile, r.lastElementChild.textContent]));
  await card.locator('[data-model-state="missing"]').waitFor();
  assert.equal(await card.locator("[data-model-folder]").textContent(), path.join(host.appData, "models"));
  await card.getByText("Model Folder (default)").waitFor();
  assert.deepEqual(await files(), FILES.map((f) => [f, "Missing"]));

  // A folder chosen in the desktop's dialog that holds two of the files.
  const chosen = path.join(fixtures, "models");
  await mkdir(path.join(chosen, MODEL, "onnx"), { recursive: true });
  for (const f of FILES.slice(0, 2)) await writeFile(path.join(chosen, MODEL, f), "{}");
  await host.answerFileDialog([chosen]);
  await card.getByRole("button", { name: "Choose Folder…" }).click();
  await card.locator("[data-model-folder]", { hasText: chosen }).waitFor();
  assert.deepEqual(await files(), [[FILES[0], "Found"], [FILES[1], "Found"], [FILES[2], "Missing"], [FILES[3], "Missing"]]);
  assert.equal(await card.getByText(`The files of ${MODEL} go in ${chosen}/${MODEL}`).count(), 1);
  assert.equal((await host.invoke("embedding_model_folder_get")).folder, chosen);

  // The rest of the files, then Re-check: the model is there.
  for (const f of FILES.slice(2)) await writeFile(path.join(chosen, MODEL, f), "{}");
  await card.getByRole("button", { name: "Re-check Folder" }).click();
  await card.locator('[data-model-state="ready"]').waitFor();
  assert.deepEqual(await files(), FILES.map((f) => [f, "Found"]));

  // A cancelled dialog changes nothing; the default folder comes back on request.
  await host.answerFileDialog([]);
  await card.getByRole("button", { name: "Choose Folder…" }).click();
  await card.getByRole("button", { name: "Choose Folder…", disabled: false }).waitFor();
  assert.equal(await card.locator("[data-model-folder]").textContent(), chosen);
  await card.getByRole("button", { name: "Use Default Folder" }).click();
  await card.getByText("Model Folder (default)").waitFor();
  assert.equal((await host.invoke("embedding_model_folder_get")).isDefault, true);
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
});
