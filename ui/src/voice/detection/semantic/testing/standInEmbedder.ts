// A deterministic embedder for tests and benchmarks: a hashed bag of words, normalised. Texts that
// share words score high; the same text scores 1.
import type { ModelLocation } from "../embedder";
import type { LoadableEmbedder } from "../embedders";

export const STAND_IN_DIMENSION = 384;

function fnv1a(word: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < word.length; i++) {
    h ^= word.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}

export function standInVector(text: string, dim = STAND_IN_DIMENSION): Float32Array {
  const v = new Float32Array(dim);
  for (const word of text.toLowerCase().match(/[a-z0-9']+/g) ?? []) {
    const h = fnv1a(word);
    v[h % dim] += h & 0x80000000 ? -1 : 1;
  }
  let n = 0;
  for (let i = 0; i < dim; i++) n += v[i] * v[i];
  if (n > 0) {
    const k = 1 / Math.sqrt(n);
    for (let i = 0; i < dim; i++) v[i] *= k;
  }
  return v;
}

export class StandInEmbedder implements LoadableEmbedder {
  readonly loaded = true;
  calls = 0;
  /** Texts whose embedding fails, to test the skip of a failing verse. */
  failOn = new Set<string>();

  constructor(private readonly dim = STAND_IN_DIMENSION) {}

  async load(_location?: ModelLocation): Promise<void> {}

  async embed(text: string): Promise<Float32Array> {
    this.calls++;
    if (this.failOn.has(text)) throw new Error(`cannot embed ${text}`);
    return standInVector(text, this.dim);
  }
}

/** A seeded stream of numbers roughly normal around zero (a sum of four uniform draws). */
function normals(seed: number): () => number {
  let s = seed | 1;
  const uniform = () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296 - 0.5;
  };
  return () => uniform() + uniform() + uniform() + uniform();
}

/** The direction every dense stand-in vector shares, and each word's own direction, per length. */
const denseShared = new Map<number, Float32Array>();
const denseWords = new Map<number, Map<string, Float32Array>>();

/** A seeded direction of unit length; `floor` keeps every element at least that far from zero. */
function direction(seed: number, dim: number, floor = 0): Float32Array {
  const next = normals(seed);
  const v = Float32Array.from({ length: dim }, () => {
    const x = next();
    return x < 0 ? Math.min(x, -floor) : Math.max(x, floor);
  });
  const k = 1 / Math.sqrt(v.reduce((n, x) => n + x * x, 0));
  return v.map((x) => x * k);
}

/** Of a dense stand-in vector's squared length, the share along the shared direction. */
export const DENSE_SHARED = 0.18;

/** Words that say little of what a sentence means: a sentence model gives them little weight. */
const LIGHT_WORDS = new Set(
  ("the and of to that in he shall unto for i his a they be is him not them it with all thou thy was which my me " +
    "said but ye their have will thee from as are when this out were upon by you up there hath then had into on her " +
    "we s before your also so if at let us no even do now or an these our what she who o did may hast shalt saith").split(" "),
);
const LIGHT = 0.1;

/**
 * A dense stand-in embedding, shaped as a sentence model's are: unit length, every element
 * non-zero, the same shared direction in every text (so unrelated texts score about 0.1 to 0.3,
 * with what their common words add), and each word's own seeded direction on top, the commonest
 * words weighed light, so that texts sharing words score high and the same text scores 1.
 */
export function denseStandInVector(text: string, dim = STAND_IN_DIMENSION): Float32Array {
  let shared = denseShared.get(dim);
  if (!shared) denseShared.set(dim, (shared = direction(0x5eed, dim, 0.2)));
  let words = denseWords.get(dim);
  if (!words) denseWords.set(dim, (words = new Map()));
  const bag = new Float32Array(dim);
  for (const word of text.toLowerCase().match(/[a-z0-9']+/g) ?? []) {
    let w = words.get(word);
    if (!w) words.set(word, (w = direction(fnv1a(word), dim)));
    const weight = LIGHT_WORDS.has(word) ? LIGHT : 1;
    for (let i = 0; i < dim; i++) bag[i] += weight * w[i];
  }
  let n = 0;
  for (let i = 0; i < dim; i++) n += bag[i] * bag[i];
  const a = Math.sqrt(DENSE_SHARED);
  const b = n > 0 ? Math.sqrt(1 - DENSE_SHARED) / Math.sqrt(n) : 0;
  const v = new Float32Array(dim);
  let m = 0;
  for (let i = 0; i < dim; i++) {
    const x = a * shared[i] + b * bag[i];
    v[i] = x === 0 ? 1e-6 : x;
    m += v[i] * v[i];
  }
  const k = 1 / Math.sqrt(m);
  for (let i = 0; i < dim; i++) v[i] *= k;
  return v;
}
