// What both engines of bench/semantic measure: a search over one version's vectors (stand-in
// embeddings of the King James text, sparse and dense) beside the plain loop over the same
// vectors, its reference, query by query in turn; and the check that the two found the same verses
// for every query.
import type { VerseEmbedding } from "../../ui/src/voice/detection/semantic/records";
import { VersionVectors } from "../../ui/src/voice/detection/semantic/versionVectors";
import { denseStandInVector, standInVector } from "../../ui/src/voice/detection/semantic/testing/standInEmbedder";

export const DIM = 384;
export const THRESHOLD = 0.6;
export const LIMIT = 10;

export type Verse = { book: string; chapter: number; verse: number; text: string };
export type Hit = { id: string; score: number };
export type Find = (q: Float32Array) => Hit[] | Promise<Hit[]>;
export type Embed = (text: string, dim: number) => Float32Array;

/**
 * The two sets of stand-in embeddings. Sparse: a hashed bag of words, a few elements of one size
 * a row, which the first pass of the scan holds all but exactly. Dense: shaped as a sentence
 * model's (every element non-zero, unrelated verses about 0.1 to 0.3 apart), where the first
 * pass's bounds are wider and more rows take the exact pass.
 */
export const EMBEDDINGS: { name: string; embed: Embed }[] = [
  { name: "sparse", embed: standInVector },
  { name: "dense", embed: denseStandInVector },
];

/** One stored record a verse, each with its stand-in embedding. */
export function standInRecords(verses: readonly Verse[], version: string, embed: Embed = standInVector): VerseEmbedding[] {
  return verses.map((v) => ({
    id: `${version}:${v.book}:${v.chapter}:${v.verse}`,
    version,
    ...v,
    embedding: embed(v.text, DIM),
    model: "stand-in",
  }));
}

/**
 * A version's vectors loaded as the page loads them (VectorDB's readVersion), and the first
 * search after it timed: the operator's first search.
 */
export function loadThenSearch(records: readonly VerseEmbedding[], q: Float32Array): { vectors: VersionVectors; first: number } {
  const vectors = new VersionVectors("KJV", "stand-in");
  vectors.add(records);
  vectors.trim();
  vectors.warm();
  const t = performance.now();
  vectors.matches(q, THRESHOLD, LIMIT);
  return { vectors, first: performance.now() - t };
}

/** The queries: eight words of a verse, drawn by a seeded generator, as a preacher quotes it. */
export function quotes(verses: readonly Verse[], count: number, embed: Embed = standInVector): Float32Array[] {
  let seed = 63;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  return Array.from({ length: count }, () => {
    const words = verses[Math.floor(random() * verses.length)].text.split(/\s+/);
    const start = Math.floor(random() * Math.max(1, words.length - 8));
    return embed(words.slice(start, start + 8).join(" "), DIM);
  });
}

/**
 * The reference: the plain way of writing the search, one record a verse with its embedding as a
 * list of numbers, a dot product a record, then the same threshold, order and top-k.
 */
export function plainSearch(records: readonly VerseEmbedding[]): (q: readonly number[]) => Hit[] {
  const plain = records.map((r) => ({ ...r, embedding: Array.from(r.embedding) }));
  return (q) => {
    const hits: (typeof plain[number] & { score: number })[] = [];
    for (const r of plain) {
      let dot = 0;
      for (let i = 0; i < q.length; i++) dot += q[i] * r.embedding[i];
      if (dot >= THRESHOLD) hits.push({ ...r, score: dot });
    }
    return hits.sort((a, b) => b.score - a.score).slice(0, LIMIT);
  };
}

export interface Timings {
  wall: number[];
  cpu: number[];
}

export interface Beside {
  search: Timings;
  plain: Timings;
  /** Queries of the counted round with at least one match. */
  found: number;
  /** Queries where the search and the plain loop answered different verses (a few, described). */
  differ: string[];
  /** Per query of the counted round: the share of the rows the search took the exact products of. */
  exact: number[];
}

/**
 * Each query through `find` and then through the plain loop, twice over: the first round warms
 * up, the second is timed. `exactShare` reads the share of rows the last search scanned exactly;
 * `cpuMs` the process's CPU time where the engine has one.
 */
export async function timeBeside(
  queries: readonly Float32Array[],
  find: Find,
  plain: (q: readonly number[]) => Hit[],
  exactShare: () => number,
  cpuMs?: () => number,
): Promise<Beside> {
  const plainQueries = queries.map((q) => Array.from(q));
  const out: Beside = { search: { wall: [], cpu: [] }, plain: { wall: [], cpu: [] }, found: 0, differ: [], exact: [] };
  const timed = async <T>(into: Timings, run: () => T | Promise<T>): Promise<T> => {
    const c = cpuMs?.() ?? 0;
    const t = performance.now();
    const answer = await run();
    into.wall.push(performance.now() - t);
    if (cpuMs) into.cpu.push(cpuMs() - c);
    return answer;
  };
  for (let round = 0; round < 2; round++) {
    for (const t of [out.search, out.plain]) t.wall.length = t.cpu.length = 0;
    out.exact.length = 0;
    for (let i = 0; i < queries.length; i++) {
      const got = await timed(out.search, () => find(queries[i]));
      out.exact.push(exactShare());
      const want = await timed(out.plain, () => plain(plainQueries[i]));
      if (round === 0) continue;
      if (got.length > 0) out.found++;
      if (!agree(got, want) && out.differ.length < 5) {
        const show = (list: Hit[]) => list.map((m) => `${m.id} ${m.score.toFixed(6)}`).join(", ") || "nothing";
        out.differ.push(`query ${i}: the search found ${show(got)}; the plain loop ${show(want)}`);
      }
    }
  }
  return out;
}

/**
 * The same scores in the same order (to their last bits: the plain loop sums in another order),
 * and the same verses, but for which of the verses of one score the top-k cut keeps.
 */
function agree(got: readonly Hit[], want: readonly Hit[]): boolean {
  const near = (a: number, b: number) => Math.abs(a - b) < 1e-9;
  if (got.length !== want.length || !got.every((m, k) => near(m.score, want[k].score))) return false;
  const last = want.at(-1)?.score ?? 0;
  const above = (list: readonly Hit[]) => new Set(list.filter((m) => !near(m.score, last)).map((m) => m.id));
  const a = above(got);
  const b = above(want);
  return a.size === b.size && [...a].every((id) => b.has(id));
}

/** p50 and p95 by nearest rank. */
export function percentiles(times: readonly number[]): { p50: number; p95: number } {
  const s = [...times].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))] ?? NaN;
  return { p50: at(0.5), p95: at(0.95) };
}
