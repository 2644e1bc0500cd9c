import { describe, expect, it } from "vitest";
import { dotsInto, scansInWasm, squaredNorm, VersionVectors } from "./versionVectors";
import type { VerseEmbedding } from "./records";
import { denseStandInVector } from "./testing/standInEmbedder";

/** A seeded stream of numbers in [-0.5, 0.5). */
function numbers(seed: number) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648 - 0.5;
  };
}

const unit = (v: Float32Array) => {
  const k = 1 / Math.sqrt(squaredNorm(v));
  return v.map((x) => x * k);
};

function record(i: number, embedding: Float32Array): VerseEmbedding {
  return { id: `T:Book${i % 7}:1:${i}`, version: "T", book: `Book${i % 7}`, chapter: 1, verse: i, text: `verse ${i}`, embedding, model: "m" };
}

/** What the page's own scan answers: every row's dot product (or cosine), kept, sorted and cut the same way. */
function expected(matrix: Float32Array[], q: Float32Array, threshold: number, limit: number) {
  const dim = q.length;
  const flat = new Float32Array(matrix.length * dim);
  matrix.forEach((v, i) => flat.set(v, i * dim));
  const dots = new Float64Array(matrix.length);
  dotsInto(q, flat, dim, matrix.length, dots);
  const qn = squaredNorm(q);
  const unitQuery = Math.abs(qn - 1) < 0.05;
  const hits = [];
  for (let row = 0; row < matrix.length; row++) {
    const root = Math.sqrt(qn * squaredNorm(matrix[row]));
    const score = unitQuery ? dots[row] : root === 0 ? 0 : dots[row] / root;
    if (score >= threshold) hits.push({ row, score });
  }
  return hits.sort((a, b) => b.score - a.score).slice(0, limit);
}

describe("the scan of a version's vectors", () => {
  it("runs in WebAssembly for vectors whose length is a multiple of four, on the page's own scan otherwise", () => {
    expect([4, 12, 32, 384].map(scansInWasm)).toEqual([true, true, true, true]);
    expect([2, 3, 6].map(scansInWasm)).toEqual([false, false, false]);
  });

  // Rows of every size and sign, unit or not, some repeated (equal scores keep their row order,
  // also where the top-k cut falls among them), and rows made to score a hair above and below the
  // threshold, where the approximate first pass must not lose one.
  it.each([
    [4, 1],
    [4, 9],
    [12, 37],
    [32, 16],
    [32, 203],
    [384, 8],
    [384, 1003],
    [6, 40],
  ])("answers the same rows and scores, bit for bit, for vectors of %i over %i rows", (dim, count) => {
    const next = numbers(dim * 1000 + count);
    const matrix: Float32Array[] = [];
    for (let i = 0; i < count; i++) {
      const v = Float32Array.from({ length: dim }, () => next() * 2 ** Math.floor(next() * 8));
      matrix.push(i % 3 === 0 ? unit(v) : v);
    }
    for (let i = 5; i < count; i += 11) matrix[i] = matrix[i - 5];
    const q = unit(Float32Array.from({ length: dim }, next));
    const qSum = Math.sqrt(squaredNorm(q));
    for (let i = 2; i < count; i += 13) {
      // q scaled to a dot product of 0.6 with q, give or take a few units in the last place.
      const near = q.map((x) => (x * (0.6 + (i % 2 ? 1e-7 : -1e-7))) / qSum ** 2);
      matrix[i] = near;
    }
    const vectors = new VersionVectors("T", "m");
    vectors.add(matrix.map((v, i) => record(i, v)));
    for (const [query, threshold, limit] of [
      [q, 0.6, 1000],
      [q, 0.6, 3],
      // A few best rows of a unit query: the scan narrows itself to rows that can be among them.
      [q, 0.6, 1],
      [q, -Infinity, 10],
      [q, 0, 64],
      [q, 0, 65],
      [q, 0, 1000],
      [q, -Infinity, 1000],
      [q.map((x) => x * 3), 0.2, 50],
      [q.map((x) => x * 0.5), -0.1, 7],
    ] as const) {
      const got = vectors.search(query, threshold, limit);
      expect(got).toEqual(expected(matrix, query, threshold, limit));
    }
    matrix.forEach((v, row) => expect(vectors.vector(row)).toEqual(v));
  });

  // Rows like the stand-in embedder's (a few elements of one size), which the first pass holds
  // exactly: their bounds are tight, and many rows tie at the cut of the best ten.
  it("keeps every row that ties at the cut of the best few", () => {
    const dim = 384;
    const next = numbers(11);
    const sparse = (words: number) => {
      const v = new Float32Array(dim);
      for (let w = 0; w < words; w++) v[Math.floor((next() + 0.5) * dim)] += next() < 0 ? -1 : 1;
      return unit(v);
    };
    const kinds = Array.from({ length: 6 }, (_, k) => sparse(3 + k * 4));
    const matrix = Array.from({ length: 403 }, (_, i) => (i % 9 === 4 ? kinds[0] : kinds[1 + (i % 5)]));
    const vectors = new VersionVectors("T", "m");
    vectors.add(matrix.map((v, i) => record(i, v)));
    for (const q of [kinds[0], kinds[3], unit(kinds[0].map((x, i) => x + kinds[3][i]))]) {
      for (const limit of [1, 10, 44, 45, 64]) expect(vectors.search(q, -1, limit)).toEqual(expected(matrix, q, -1, limit));
    }
  });

  // Rows shaped as a sentence model's (every element non-zero, a direction all share, unrelated
  // rows about 0.1 to 0.3 apart): the first pass's bounds are wide, many rows near the threshold
  // take the exact pass, the rest must still be ruled out only where they cannot score.
  it.each([
    [0.6, 10],
    [0.6, 1],
    [0.6, 1000],
    [0.3, 64],
    [-Infinity, 20],
  ])("answers dense rows as the plain scan does, at threshold %s for the best %i", (threshold, limit) => {
    const next = numbers(97);
    const vocabulary = Array.from({ length: 150 }, (_, i) => `w${i}${"abcde"[i % 5]}`);
    const texts = Array.from({ length: 603 }, () => Array.from({ length: 8 + Math.floor((next() + 0.5) * 22) }, () => vocabulary[Math.floor((next() + 0.5) * 150)]));
    const matrix = texts.map((words) => denseStandInVector(words.join(" ")));
    // The same verse twice, so that equal scores keep their row order.
    matrix[300] = matrix[30];
    const vectors = new VersionVectors("T", "m");
    vectors.add(matrix.map((v, i) => record(i, v)));
    const quoted = [30, 77, 602].map((row) => denseStandInVector(texts[row].slice(0, 8).join(" ")));
    for (const q of [...quoted, matrix[5], quoted[0].map((x) => x * 3)]) {
      expect(vectors.search(q, threshold, limit)).toEqual(expected(matrix, q, threshold, limit));
    }
    // A quoted verse's own row is found, and most rows never take the exact pass.
    if (threshold === 0.6) {
      expect(vectors.search(matrix[77], threshold, limit)[0]).toEqual({ row: 77, score: expect.closeTo(1, 6) });
      if (limit <= 10) expect(vectors.exactRows).toBeLessThan(vectors.count / 4);
    }
    expect(matrix.every((v) => v.every((x) => x !== 0) && Math.abs(squaredNorm(v) - 1) < 1e-5)).toBe(true);
  });

  // Rows the first pass cannot hold (infinite or not-a-number elements, sizes near the float's
  // limits, all zeros) are scanned exactly and score as the page's own scan scores them.
  it("scores rows of infinite, missing, huge, tiny and zero elements as the plain scan does", () => {
    const dim = 32;
    const next = numbers(5);
    const q = unit(Float32Array.from({ length: dim }, next));
    const odd = [
      (v: Float32Array) => (v[3] = Infinity),
      (v: Float32Array) => (v[9] = NaN),
      (v: Float32Array) => v.forEach((x, i) => (v[i] = x * 3e38)),
      (v: Float32Array) => v.forEach((x, i) => (v[i] = x * 1e-40)),
      (v: Float32Array) => v.fill(0),
      (v: Float32Array) => v.set(q.map((x) => x * 0.61)),
    ];
    const matrix = Array.from({ length: 67 }, (_, i) => {
      const v = unit(Float32Array.from({ length: dim }, next));
      if (i % 4 === 1) odd[(i >> 2) % odd.length](v);
      return v;
    });
    const vectors = new VersionVectors("T", "m");
    vectors.add(matrix.map((v, i) => record(i, v)));
    for (const [threshold, limit] of [[-Infinity, 100], [0.6, 10], [0, 3]] as const) {
      expect(vectors.search(q, threshold, limit)).toEqual(expected(matrix, q, threshold, limit));
      expect(vectors.search(q.map((x) => x * 2), threshold, limit)).toEqual(expected(matrix, q.map((x) => x * 2), threshold, limit));
    }
  });

  it("keeps its rows through growth a few at a time, replaced rows, a trim and rows added after it, and scans them the same", () => {
    const dim = 32;
    const next = numbers(7);
    const matrix = Array.from({ length: 2500 }, () => unit(Float32Array.from({ length: dim }, next)));
    const vectors = new VersionVectors("T", "m");
    // Batches until just past a doubling of the room, so that the trim gives back most of the last growth.
    let n = 0;
    for (let grew = false; !(grew && n >= 1300); n += 50) {
      const bytes = vectors.byteLength;
      vectors.add(matrix.slice(n, n + 50).map((v, k) => record(n + k, v)));
      grew = vectors.byteLength > bytes;
    }
    matrix.length = n;
    // A verse stored again takes its old row.
    matrix[17] = unit(Float32Array.from({ length: dim }, next));
    expect(vectors.add([record(17, matrix[17])])).toBe(1);
    expect(vectors.count).toBe(n);
    const q = matrix[1234];
    const before = vectors.search(q, 0.1, 100);
    const grownBytes = vectors.byteLength;
    vectors.trim();
    expect(vectors.byteLength).toBeLessThan(grownBytes);
    expect(vectors.search(q, 0.1, 100)).toEqual(before);
    expect(before).toEqual(expected(matrix, q, 0.1, 100));
    expect(before[0]).toEqual({ row: 1234, score: expect.closeTo(1, 6) });
    // After the trim a verse held already still replaces its row, and a new one takes the next.
    matrix[40] = unit(Float32Array.from({ length: dim }, next));
    matrix.push(q.map((x) => -x));
    expect(vectors.add([record(40, matrix[40]), record(n, matrix[n])])).toBe(2);
    expect(vectors.count).toBe(n + 1);
    expect(vectors.search(q, -2, 5000)).toEqual(expected(matrix, q, -2, 5000));
    expect(vectors.matches(q, -2, 1)[0]).toMatchObject({ id: "T:Book2:1:1234", version: "T", book: "Book2", chapter: 1, verse: 1234, text: "verse 1234" });
    matrix.forEach((v, row) => expect(vectors.vector(row)).toEqual(v));
  });
});
