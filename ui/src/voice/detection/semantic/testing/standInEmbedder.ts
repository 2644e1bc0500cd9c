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
