// @vitest-environment node
// The runtime's real pipeline in Node on a tiny model made here: mean-pooled, normalised vectors.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createExtractor, type Extract } from "./pipeline";
import { cosineSimilarity } from "./vectorDb";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../../..");
const MODEL_ID = "kivo-test/tiny-kjv";
let folder: string;
let extract: Extract;

beforeAll(async () => {
  folder = mkdtempSync(path.join(tmpdir(), "kivo-tiny-model-"));
  execFileSync("/usr/bin/python3", [path.join(repo, "scripts/make-tiny-embedding-model.py"), folder, "--model-id", MODEL_ID]);
  extract = await createExtractor({ modelId: MODEL_ID, modelBase: `${folder}/` });
}, 120_000);

afterAll(() => {
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const norm = (v: Float32Array) => Math.sqrt(v.reduce((s, x) => s + x * x, 0));

describe("the feature-extraction pipeline on a tiny model", () => {
  it("gives unit vectors of the model's dimension, the same vector for the same text", async () => {
    const a = await extract("For God so loved the world, that he gave his only begotten Son");
    const b = await extract("For God so loved the world, that he gave his only begotten Son");
    const c = await extract("In the beginning God created the heaven and the earth.");
    expect(a).toBeInstanceOf(Float32Array);
    expect(a).toHaveLength(32);
    for (const v of [a, b, c]) expect(norm(v)).toBeCloseTo(1, 5);
    expect(cosineSimilarity(a, b, 1)).toBeCloseTo(1, 5);
    expect(cosineSimilarity(a, c, 1)).toBeLessThan(0.9);
  });

  it("scores a quotation with most of a verse's words above one that shares few", async () => {
    const verse = await extract("The LORD is my shepherd; I shall not want.");
    const quoted = await extract("the lord is my shepherd i shall not want");
    const other = await extract("and Jesus wept");
    expect(cosineSimilarity(verse, quoted, 1)).toBeGreaterThan(0.85);
    expect(cosineSimilarity(verse, other, 1)).toBeLessThan(cosineSimilarity(verse, quoted, 1));
  });

  it("loads nothing from outside the model folder", async () => {
    await expect(createExtractor({ modelId: "kivo-test/not-there", modelBase: `${folder}/` })).rejects.toThrow();
  });
});
