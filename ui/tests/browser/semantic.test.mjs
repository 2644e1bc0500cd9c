// The semantic verse search in Chromium on a tiny real model made here: the embedding worker,
// its crash in the middle of requests and the page-thread pipeline that takes over, and a
// missing model that is said so without a single request.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, rename, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { closeBrowser, startHost } from "./harness.mjs";
import { buildDefines } from "../../build-defines.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../..");
const pageSource = path.join(here, "semantic-page");
const MODEL_ID = "kivo-test/tiny-kjv";

let host;
let page;
let pageDir;

/** Builds the test page as the program is built: the worker and the runtime as chunks, the .wasm as an asset. */
async function buildPage() {
  const out = await mkdtemp(path.join(tmpdir(), "kivo-semantic-page-"));
  await build({
    configFile: false,
    define: buildDefines(),
    root: pageSource,
    base: "./",
    logLevel: "warn",
    resolve: { alias: [{ find: /^onnxruntime-web\/webgpu$/, replacement: "onnxruntime-web/wasm" }] },
    worker: { format: "es" },
    build: { outDir: out, emptyOutDir: true, minify: false, chunkSizeWarningLimit: 100_000 },
  });
  return out;
}

const norm = (v) => Math.sqrt(v.reduce((s, x) => s + x * x, 0));

before(async () => {
  pageDir = await buildPage();
  host = await startHost({ assets: pageDir });
  execFileSync("/usr/bin/python3", [path.join(repo, "scripts/make-tiny-embedding-model.py"), path.join(host.appData, "models"), "--model-id", MODEL_ID]);
  page = await host.openPage("main");
  await page.waitForFunction(() => !!window.__semantic);
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (pageDir) await rm(pageDir, { recursive: true, force: true });
});

/** Makes the worker stop answering, then throws in it: a crash in the middle of requests. */
async function hangThenCrash(worker, during) {
  await worker.evaluate(() => {
    self.postMessage = () => {};
  });
  await during();
  await worker.evaluate(() => {
    setTimeout(() => {
      throw new Error("worker went down");
    }, 0);
  });
}

describe("the embedding worker in Chromium", () => {
  test("a crash rejects the request in flight and every pending one", async () => {
    const started = page.waitForEvent("worker");
    await page.evaluate(async (id) => {
      window.__bare = await window.__semantic.worker(id);
    }, MODEL_ID);
    const worker = await started;
    const first = await page.evaluate(async () => Array.from(await window.__bare.embed("In the beginning")));
    assert.equal(first.length, 32);
    await hangThenCrash(worker, () =>
      page.evaluate(() => {
        window.__waiting = ["a", "b", "c"].map((t) => window.__bare.embed(t).then(() => "answered", (e) => e.message));
      }),
    );
    const after = await page.evaluate(async () => ({
      rejected: await Promise.all(window.__waiting),
      failed: window.__bare.failed,
      ready: window.__bare.ready,
      next: await window.__bare.embed("x").then(() => "answered", (e) => e.message),
    }));
    assert.deepEqual(after, {
      rejected: ["Embedding worker crashed", "Embedding worker crashed", "Embedding worker crashed"],
      failed: true,
      ready: false,
      next: "Embedding worker crashed",
    });
  });

  test("embeds in the module worker, and after its crash on the page's thread with the same model", async () => {
    const requests = [];
    (await host.context()).on("request", (r) => requests.push(new URL(r.url()).pathname));
    const started = page.waitForEvent("worker");
    const first = await page.evaluate(async (id) => {
      window.__probe = window.__semantic.make(id);
      await window.__probe.db.init();
      return { ready: window.__probe.db.isReady, vector: Array.from(await window.__probe.db.embed("For God so loved the world")) };
    }, MODEL_ID);
    const worker = await started;
    assert.equal(first.ready, true);
    assert.equal(first.vector.length, 32);
    assert.ok(Math.abs(norm(first.vector) - 1) < 1e-5);

    await hangThenCrash(worker, () =>
      page.evaluate(() => {
        window.__waiting = ["For God so loved the world", "b"].map((t) => window.__probe.db.embed(t).then((v) => Array.from(v), (e) => e.message));
      }),
    );
    const outcome = await page.evaluate(async () => {
      const waited = await Promise.all(window.__waiting);
      const again = Array.from(await window.__probe.db.embed("For God so loved the world"));
      return { waited, again, ready: window.__probe.db.isReady, logs: window.__semantic.logs(window.__probe) };
    });
    // The callers that waited on the dead worker are answered on the page's thread.
    const same = (v) => Array.isArray(v) && v.every((x, i) => Math.abs(x - first.vector[i]) < 1e-5);
    assert.ok(same(outcome.waited[0]), String(outcome.waited[0]));
    assert.ok(same(outcome.again));
    assert.equal(outcome.ready, true);
    const logs = outcome.logs.join("\n");
    assert.match(logs, /Embedding worker ready \(off-main-thread\)\./);
    assert.match(logs, /Embedding worker crashed — falling back to main thread\./);
    assert.match(logs, /Main-thread embedding model ready\./);
    // The model's files come from the model folder through the local-file scheme; the page's
    // thread loads them again itself. (The request record the missing-model test relies on.)
    const files = requests.filter((p) => p.includes("tiny-kjv")).map((p) => decodeURIComponent(p).replace(/.*tiny-kjv\//, ""));
    for (const f of ["config.json", "tokenizer.json", "tokenizer_config.json", "onnx/model_quantized.onnx"]) assert.ok(files.includes(f), `${f} in ${files}`);
  });

  test("without the model it says so, and nothing is fetched", async () => {
    const models = path.join(host.appData, "models");
    await rename(models, `${models}-away`);
    const ctx = await host.context();
    const requests = [];
    const record = (r) => requests.push(r.url());
    ctx.on("request", record);
    try {
      const seen = await page.evaluate(async (id) => {
        const p = window.__semantic.make(id);
        const init = await p.db.init().then(() => "ready", (e) => e.message);
        const embed = await p.db.embed("the lord is my shepherd").then(() => "embedded", (e) => e.message);
        await p.status.prepare("KJV");
        return { init, embed, ready: p.db.isReady, notice: p.status.getSnapshot().notice };
      }, MODEL_ID);
      assert.deepEqual(seen, {
        init: "Semantic search unavailable: model not installed",
        embed: "Semantic search unavailable: model not installed",
        ready: false,
        notice: "Semantic search unavailable: model not installed",
      });
      assert.deepEqual(requests, []);
    } finally {
      ctx.off("request", record);
      await rename(`${models}-away`, models);
    }
  });
});
