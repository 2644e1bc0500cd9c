// The microphone capture in Chromium with its fake microphone (espeak-ng speech at 48 kHz, made
// here): chunk sizes on both paths, the sample conversion of the worklet, warm and cold restarts,
// starts that are overtaken, the park window's release on a fast clock, and the whole offline road
// from the microphone through the provider and the core to the stand-in recognizer and back.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rename, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { closeBrowser, startHost, useBrowserFlags } from "./harness.mjs";
import {
  buildCapturePage,
  fakeMicrophone,
  makeSpeech,
  parseWav,
  recognizerPathDir,
  speechSpan,
  standInModel,
} from "./voice_fixtures.mjs";

const HEARD = "The Lord is my shepherd, I shall not want.";
let host, page, outDir, fixtures, speech, recognizerRuns;

before(async () => {
  fixtures = await mkdtemp(path.join(tmpdir(), "kivo-capture-speech-"));
  // A second of silence first: every start is running well before the speech begins.
  speech = await makeSpeech(fixtures, HEARD, { padStart: 1, padEnd: 1 });
  useBrowserFlags(fakeMicrophone(speech.wav48k));
  outDir = await buildCapturePage();
  const bin = await recognizerPathDir(fixtures);
  host = await startHost({ assets: outDir, env: { PATH: `${bin}:${process.env.PATH}` } });
  recognizerRuns = await standInModel(host.appData, `  ${HEARD}\n`);
  page = await host.openPage("main", "", { url: "index.html" });
  await page.waitForFunction(() => window.__cap?.ready === true, null, { timeout: 20000 });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  for (const dir of [outDir, fixtures]) if (dir) await rm(dir, { recursive: true, force: true });
});

const cap = (fn, arg) => page.evaluate(fn, arg);
const waitChunks = (count, timeout = 20000) =>
  page.waitForFunction((n) => window.__cap.chunks.length >= n, count, { timeout });
const requestCount = () => cap(() => window.__cap.requests.length);
const waitReleased = () =>
  page.waitForFunction(() => {
    const r = window.__cap.released();
    return !r.stream && !r.context && !r.nodes && r.liveTracks === 0 && r.openContexts === 0;
  }, null, { timeout: 20000 });

test("worklet chunks are 50 ms: 800 samples at a 16 kHz context, 2400 where the device runs at 48 kHz", async () => {
  for (const [refuse16k, rate] of [[false, 16000], [true, 48000]]) {
    await cap((refuse) => {
      window.__cap.reset();
      window.__cap.switches.refuse16k = refuse;
    }, refuse16k);
    assert.equal(await cap(() => window.__cap.start()), "started");
    assert.equal(await cap(() => window.__cap.capture.getSampleRate()), rate);
    await waitChunks(10);
    const sizes = new Set(await cap(() => window.__cap.chunks));
    assert.deepEqual([...sizes], [(rate / 20) * 2], `bytes per chunk at ${rate} Hz`);
    const logs = await cap(() => window.__cap.logs);
    assert.ok(logs.some((l) => l.startsWith("[VoiceCapture] Capture Pipeline active (chain ") && l.endsWith("State: running")));
    assert.equal(logs.some((l) => l.includes("16 kHz audio context refused")), refuse16k);
    assert.ok(await cap(() => window.__cap.capture.workletNode !== null));
  }
  await cap(() => window.__cap.reset());
  await waitReleased();
});

test("the worklet turns -1 into -32768 and +1 into 32767, clamping beyond", async () => {
  const chunks = await cap(async () => {
    const ctx = new OfflineAudioContext(1, 1600, 16000);
    await ctx.audioWorklet.addModule("/voice-processor.js");
    const node = new AudioWorkletNode(ctx, "voice-processor", { processorOptions: { sampleRate: 16000 } });
    const got = [];
    node.port.onmessage = (e) => got.push(Array.from(new Int16Array(e.data)));
    const buffer = ctx.createBuffer(1, 1600, 16000);
    buffer.getChannelData(0).set([-1, 1, -1.5, 1.5, 0.5, -0.5]);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(node);
    node.connect(ctx.destination);
    source.start();
    await ctx.startRendering();
    for (let i = 0; i < 100 && got.length < 2; i++) await new Promise((r) => setTimeout(r, 50));
    return got;
  });
  assert.equal(chunks.length, 2);
  assert.deepEqual(chunks.map((c) => c.length), [800, 800]);
  assert.deepEqual(chunks[0].slice(0, 7), [-32768, 32767, -32768, 32767, 16383, -16384, 0]);
});

test("park and start on the same device restarts warm without asking for the microphone; another device reopens", async () => {
  await cap(() => window.__cap.reset());
  const devices = await cap(() => window.__cap.devices());
  const a = devices.find((d) => d.label === "Fake Audio Input 1")?.id;
  const b = devices.find((d) => d.label === "Fake Audio Input 2")?.id;
  assert.ok(a && b && a !== b, JSON.stringify(devices));

  const before = await requestCount();
  assert.equal(await cap((id) => window.__cap.start(id), a), "started");
  assert.equal(await requestCount(), before + 1);
  assert.deepEqual(await cap(() => window.__cap.requests.at(-1).constraints), { audio: { deviceId: { ideal: a } } });
  await waitChunks(4);

  await cap(() => window.__cap.capture.park());
  await page.waitForFunction(() => window.__cap.capture.audioContext?.state === "suspended");
  const parked = await cap(() => ({
    enabled: window.__cap.capture.stream.getTracks().map((t) => t.enabled),
    live: window.__cap.capture.stream.getTracks().map((t) => t.readyState),
    nodes: window.__cap.released().nodes,
    timer: window.__cap.capture.parkReleaseTimer !== null,
    heard: window.__cap.chunks.length,
  }));
  assert.deepEqual(parked.enabled, [false]);
  assert.deepEqual(parked.live, ["live"]);
  assert.equal(parked.nodes, false);
  assert.equal(parked.timer, true);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await cap(() => window.__cap.chunks.length), parked.heard, "no chunks while parked");

  assert.equal(await cap((id) => window.__cap.start(id), a), "started");
  assert.equal(await requestCount(), before + 1, "the warm restart asks for no microphone");
  const warm = await cap(() => ({
    same: window.__cap.capture.stream === window.__cap.requests.at(-1).stream,
    enabled: window.__cap.capture.stream.getTracks().map((t) => t.enabled),
    timer: window.__cap.capture.parkReleaseTimer,
    log: window.__cap.logs.filter((l) => l.startsWith("[VoiceCapture] Warm restart in ")),
  }));
  assert.equal(warm.same, true);
  assert.deepEqual(warm.enabled, [true]);
  assert.equal(warm.timer, null);
  assert.equal(warm.log.length, 1);
  assert.match(warm.log[0], new RegExp(`^\\[VoiceCapture\\] Warm restart in \\d+ms \\(device: ${a}\\)$`));
  await waitChunks(parked.heard + 4);

  await cap(() => window.__cap.capture.park());
  assert.equal(await cap((id) => window.__cap.start(id), b), "started");
  assert.equal(await requestCount(), before + 2);
  assert.deepEqual(await cap(() => window.__cap.requests.at(-1).constraints), { audio: { deviceId: { ideal: b } } });
  const reopened = await cap(() => ({
    first: window.__cap.requests.at(-2).stream.getTracks().map((t) => t.readyState),
    open: window.__cap.released().openContexts,
    warm: window.__cap.logs.filter((l) => l.startsWith("[VoiceCapture] Warm restart in ")).length,
  }));
  assert.deepEqual(reopened, { first: ["ended"], open: 1, warm: 1 });
  await cap(() => window.__cap.reset());
  await waitReleased();
});

test("a start overtaken by stop() ends quietly and leaves nothing open; one overtaken by a start gives way", async () => {
  // stop() while the microphone request is still out.
  await cap(() => window.__cap.reset());
  assert.equal(await cap(() => { const p = window.__cap.start(); window.__cap.capture.stop(); return p; }), "started");
  await page.waitForFunction(() => window.__cap.requests.at(-1).stream || window.__cap.requests.at(-1).error);
  await waitReleased();

  // stop() while the graph is being built.
  const pipelineCount = () => cap(() => window.__cap.logs.filter((l) => l.startsWith("[VoiceCapture] Capture Pipeline active")).length);
  const pipelines = await pipelineCount();
  await cap(() => window.__cap.onLog("[VoiceCapture] Audio context at", () => window.__cap.capture.stop()));
  assert.equal(await cap(() => window.__cap.start()), "started");
  await waitReleased();
  assert.equal(await pipelineCount(), pipelines, "the overtaken start never reports a running pipeline");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await cap(() => window.__cap.chunks.length), 0);

  // A second start while the first is under way: the second one runs.
  const devices = await cap(() => window.__cap.devices());
  const b = devices.find((d) => d.label === "Fake Audio Input 2").id;
  const outcomes = await cap((id) => Promise.all([window.__cap.start(), window.__cap.start(id)]), b);
  assert.deepEqual(outcomes, ["started", "started"]);
  await waitChunks(4);
  const state = await cap(() => ({
    device: window.__cap.capture.parkedDeviceId,
    same: window.__cap.capture.stream === window.__cap.requests.at(-1).stream,
    released: window.__cap.released(),
    pipelines: window.__cap.logs.filter((l) => l.startsWith("[VoiceCapture] Capture Pipeline active")).length,
  }));
  assert.equal(state.device, b);
  assert.equal(state.same, true);
  assert.deepEqual(state.released, { stream: true, context: true, nodes: true, liveTracks: 1, openContexts: 1 });
  assert.equal(state.pipelines, pipelines + 1);
  await cap(() => window.__cap.reset());
  await waitReleased();
});

test("with the worklet module blocked the script processor delivers chunks of 2048 samples", async () => {
  // The page's server answers 404 for the module while it is away.
  const worklet = path.join(outDir, "voice-processor.js");
  await rename(worklet, `${worklet}.away`);
  try {
    await cap(() => window.__cap.reset());
    assert.equal(await cap(() => window.__cap.start()), "started");
    await waitChunks(5);
    assert.deepEqual([...new Set(await cap(() => window.__cap.chunks))], [4096]);
    const state = await cap(() => ({
      script: window.__cap.capture.scriptNode !== null,
      worklet: window.__cap.capture.workletNode !== null,
      warned: window.__cap.logs.some((l) => l.startsWith("[VoiceCapture] Audio worklet could not be loaded")),
    }));
    assert.deepEqual(state, { script: true, worklet: false, warned: true });
  } finally {
    await rename(`${worklet}.away`, worklet);
    await cap(() => window.__cap.reset());
  }
  await waitReleased();
});

test("a parked microphone is released when the park window ends (60 s on a clock 200 times faster)", async () => {
  await cap(() => window.__cap.reset());
  assert.equal(await cap(() => window.__cap.start()), "started");
  await waitChunks(2);
  await cap(() => {
    window.__cap.clock.scale = 200;
    window.__cap.capture.park();
  });
  assert.equal(await cap(() => window.__cap.capture.stream !== null), true, "still open right after parking");
  await page.waitForFunction(() => window.__cap.logs.includes("[VoiceCapture] Park window elapsed — releasing microphone"), null, { timeout: 20000 });
  await waitReleased();
  const tail = await cap(() => window.__cap.logs.slice(window.__cap.logs.indexOf("[VoiceCapture] Park window elapsed — releasing microphone")));
  assert.equal(tail[1], "[VoiceCapture] Recording stopped");
  assert.equal(await cap(() => window.__cap.capture.parkedDeviceId), null);
  await cap(() => window.__cap.reset());
});

test("a microphone request left unanswered for 20 s fails with the permission text; the stream that comes late is stopped", async () => {
  await cap(() => {
    window.__cap.reset();
    window.__cap.switches.holdMicrophone = true;
    window.__cap.clock.scale = 200;
  });
  assert.equal(
    await cap(() => window.__cap.start()),
    "failed: Microphone did not respond — a system permission prompt may be waiting for an answer. Check your OS microphone permission settings.",
  );
  assert.ok((await cap(() => window.__cap.logs)).some((l) => l.startsWith("[VoiceCapture] Failed to start capture:")));
  await cap(() => window.__cap.releaseMicrophone());
  await page.waitForFunction(() => window.__cap.requests.at(-1).stream || window.__cap.requests.at(-1).error);
  await waitReleased();
  assert.equal(await cap(() => window.__cap.requests.at(-1).stream.getTracks()[0].readyState), "ended");
  await cap(() => window.__cap.reset());
});

test("speech on the microphone comes back from the recognizer as one final transcript; the WAV it got follows the rules", async (t) => {
  await cap(() => {
    window.__cap.reset();
    // The device's own 48 kHz: the provider brings the chunks to 16 kHz itself.
    window.__cap.switches.refuse16k = true;
  });
  assert.equal(await cap(() => window.__cap.start()), "started");
  assert.equal(await cap(() => window.__cap.capture.getSampleRate()), 48000);
  await cap(() => window.__cap.connectProvider());
  await page.waitForFunction(() => window.__cap.transcripts.length > 0 || window.__cap.errors.length > 0, null, { timeout: 30000 });
  // The rest of the fixture is silence: nothing more is cut or sent.
  await page.waitForFunction((seconds) => window.__cap.delivered() >= 48000 * (seconds + 1.5), speech.seconds, { timeout: 30000 });
  assert.ok(await cap(() => window.__cap.providerIdle()));
  assert.deepEqual(await cap(() => window.__cap.errors), []);
  assert.deepEqual(await cap(() => window.__cap.transcripts), [{ text: HEARD, isFinal: true }]);
  const logs = await cap(() => window.__cap.logs);
  assert.ok(logs.includes("[WhisperCppProvider] Offline STT Connected and ready"));
  assert.ok(logs.includes(`[WhisperCppProvider] Offline Transcript: "${HEARD}"`));

  const runs = await recognizerRuns();
  assert.equal(runs.length, 1, "one utterance reached the recognizer");
  const wav = parseWav(runs[0]);
  const n = wav.samples.length;
  assert.deepEqual(
    { riffSize: wav.riffSize, chunks: wav.chunks.map((c) => [c.id, c.at, c.size]), fmtSize: wav.fmtSize, format: wav.format,
      channels: wav.channels, rate: wav.rate, byteRate: wav.byteRate, align: wav.align, bits: wav.bits, length: runs[0].length },
    { riffSize: 36 + 2 * n, chunks: [["fmt ", 12, 16], ["data", 36, 2 * n]], fmtSize: 16, format: 1,
      channels: 1, rate: 16000, byteRate: 32000, align: 2, bits: 16, length: 44 + 2 * n },
  );
  assert.ok(n >= 19200, `at least 1.2 s: ${n} samples`);
  // The utterance is the speech with about 0.3 s before it and 0.7 s of quiet after it, in whole
  // 800-sample chunks; resampling and the detector's rising threshold may move an edge by a chunk.
  const loud = [];
  for (let at = 0; at + 800 <= n; at += 800) {
    let sum = 0;
    for (let i = at; i < at + 800; i++) sum += (wav.samples[i] / 32768) ** 2;
    if (Math.sqrt(sum / 800) >= 0.01) loud.push(at);
  }
  const head = loud[0];
  const tail = n - (loud.at(-1) + 800);
  const spoken = speechSpan(speech.samples);
  t.diagnostic(`WAV of ${n} samples: ${head} before the speech, ${n - head - tail} of speech (fixture ${spoken}), ${tail} after`);
  assert.ok(head >= 4000 && head <= 5600, `pre-roll of ${head} samples`);
  assert.ok(tail >= 10400 && tail <= 12000, `trailing quiet of ${tail} samples`);
  assert.ok(Math.abs(n - head - tail - spoken) <= 1600, `speech of ${n - head - tail} samples, fixture ${spoken}`);
  await cap(() => window.__cap.disconnectProvider());
  await cap(() => window.__cap.reset());
  await waitReleased();
});
