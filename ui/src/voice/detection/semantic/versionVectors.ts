// A version's verse vectors in memory, every row in one contiguous store, and the linear scan that
// scores a spoken sentence against them. The rows live in WebAssembly memory where the engine runs
// the scan module of dotKernel.ts (which reads half the memory for most rows and gives the same
// sums as the scan here, bit for bit), and in a plain Float32Array where it does not.
import { APPROX_ERROR, PASS_ROWS, dotModule, scanOn, type ScanFunctions } from "./dotKernel";
import { recordVerses, type ChunkRow, type StoredEmbedding, type VerseMatch, type VerseMeta } from "./records";

/** The dot product of `q` and the row of `matrix` starting at `base`; four running sums let the scan keep more multiplications in flight. */
function dotAt(q: Float32Array, matrix: Float32Array, base: number, dim: number): number {
  let a = 0;
  let b = 0;
  let c = 0;
  let d = 0;
  let i = 0;
  for (; i + 3 < dim; i += 4) {
    a += q[i] * matrix[base + i];
    b += q[i + 1] * matrix[base + i + 1];
    c += q[i + 2] * matrix[base + i + 2];
    d += q[i + 3] * matrix[base + i + 3];
  }
  for (; i < dim; i++) a += q[i] * matrix[base + i];
  return a + b + c + d;
}

/**
 * The dot products of `q` with rows `from` (a multiple of four) to `count` of `matrix`, into
 * `out`: four rows a pass, so each element of `q` is read once for four rows, two running sums a
 * row; the last rows that make no pass of four take `dotAt`.
 */
export function dotsInto(q: Float32Array, matrix: Float32Array, dim: number, count: number, out: Float64Array, from = 0): void {
  const even = dim - (dim % 2);
  let row = from;
  for (; row + 3 < count; row += 4) {
    const b0 = row * dim;
    const b1 = b0 + dim;
    const b2 = b1 + dim;
    const b3 = b2 + dim;
    let a0 = 0, a1 = 0, c0 = 0, c1 = 0, d0 = 0, d1 = 0, e0 = 0, e1 = 0; // prettier-ignore
    let i = 0;
    for (; i < even; i += 2) {
      const x = q[i];
      const y = q[i + 1];
      a0 += x * matrix[b0 + i];
      c0 += x * matrix[b1 + i];
      d0 += x * matrix[b2 + i];
      e0 += x * matrix[b3 + i];
      a1 += y * matrix[b0 + i + 1];
      c1 += y * matrix[b1 + i + 1];
      d1 += y * matrix[b2 + i + 1];
      e1 += y * matrix[b3 + i + 1];
    }
    if (i < dim) {
      const x = q[i];
      a0 += x * matrix[b0 + i];
      c0 += x * matrix[b1 + i];
      d0 += x * matrix[b2 + i];
      e0 += x * matrix[b3 + i];
    }
    out[row] = a0 + a1;
    out[row + 1] = c0 + c1;
    out[row + 2] = d0 + d1;
    out[row + 3] = e0 + e1;
  }
  for (; row < count; row++) out[row] = dotAt(q, matrix, row * dim, dim);
}

export const squaredNorm = (v: ArrayLike<number>) => {
  let s = 0;
  for (let i = 0; i < v.length; i++) s += v[i] * v[i];
  return s;
};

/** Cosine similarity; with `normA` near 1 (both sides unit vectors) the dot product. */
export function cosineSimilarity(a: ArrayLike<number>, b: ArrayLike<number>, normA?: number): number {
  let dot = 0;
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) dot += a[i] * b[i];
  if (normA !== undefined && Math.abs(normA - 1) < 0.05) return dot;
  const root = Math.sqrt((normA ?? squaredNorm(a)) * squaredNorm(b));
  return root === 0 ? 0 : dot / root;
}

// ---- where the rows live

/** One row's dot product as `dotsInto` takes it for a row in a pass of four. */
function pairDot(q: Float32Array, v: Float32Array, dim: number): number {
  const even = dim - (dim % 2);
  let a0 = 0;
  let a1 = 0;
  let i = 0;
  for (; i < even; i += 2) {
    a0 += q[i] * v[i];
    a1 += q[i + 1] * v[i + 1];
  }
  if (i < dim) a0 += q[i] * v[i];
  return a0 + a1;
}

/** Says whether a row may score at least the threshold, from its approximate dot product. */
export type MayScore = (row: number, approx: number) => boolean;

/** A version's rows, room for `capacity` of them, and the scan over the first `count`. */
interface RowStore {
  readonly capacity: number;
  /** The memory the rows and the scan's scores take. */
  readonly byteLength: number;
  /** Whether a store made for `rows` rows would be this size. */
  fits(rows: number): boolean;
  write(row: number, v: Float32Array): void;
  /** The row as it was written (a view into the store, or a copy). */
  read(row: number): Float32Array;
  /** Takes the first `rows` rows of another store of the same vector length. */
  copy(from: RowStore, rows: number): void;
  /**
   * The dot products of `q` with the first `count` rows, exactly as `dotsInto` gives them, each
   * handed to `hit` in row order. A store that has an approximate product first (within
   * APPROX_ERROR x |q| x |row| of the exact one) leaves out the rows whose approximate product is
   * under `floor`, and those `may` says no to.
   */
  scan(q: Float32Array, count: number, floor: number, may: MayScore, hit: (row: number, dot: number) => void): void;
}

/** The rows in a plain Float32Array, scanned by `dotsInto`. */
class HeapRows implements RowStore {
  readonly matrix: Float32Array;
  private scores = new Float64Array(0);

  constructor(private readonly dim: number, rows: number) {
    this.matrix = new Float32Array(rows * dim);
  }

  get capacity(): number {
    return this.matrix.length / this.dim;
  }

  get byteLength(): number {
    return this.matrix.byteLength + this.scores.byteLength;
  }

  fits(rows: number): boolean {
    return rows === this.capacity;
  }

  write(row: number, v: Float32Array): void {
    this.matrix.set(v, row * this.dim);
  }

  read(row: number): Float32Array {
    return this.matrix.subarray(row * this.dim, (row + 1) * this.dim);
  }

  copy(from: RowStore, rows: number): void {
    if (from instanceof HeapRows) this.matrix.set(from.matrix.subarray(0, rows * this.dim));
    else for (let row = 0; row < rows; row++) this.write(row, from.read(row));
  }

  scan(q: Float32Array, count: number, _floor: number, _may: MayScore, hit: (row: number, dot: number) => void): void {
    if (this.scores.length < count) this.scores = new Float64Array(count);
    const scores = this.scores;
    dotsInto(q, this.matrix, this.dim, count, scores);
    for (let row = 0; row < count; row++) hit(row, scores[row]);
  }
}

const PAGE = 65536;

/**
 * The rows in a WebAssembly memory of their own, each float as its two halves (dotKernel.ts): the
 * query as doubles and as floats first, then the high halves of every row, the low halves, an
 * approximate product a row and an exact one. A scan takes the approximate products of every
 * whole pass of PASS_ROWS rows, the exact ones of each pass that has a row `may` keeps, and the
 * few rows after the last pass as `dotsInto` would.
 */
class WasmRows implements RowStore {
  readonly capacity: number;
  private readonly memory: WebAssembly.Memory;
  private readonly q64: Float64Array;
  private readonly q32: Float32Array;
  private readonly hi: Uint16Array;
  private readonly lo: Uint16Array;
  private readonly approx: Float32Array;
  private readonly exact: Float64Array;
  private readonly at: { q32: number; hi: number; lo: number; approx: number; exact: number };
  private readonly run: ScanFunctions;

  private static bytes(dim: number, rows: number): number {
    // The two queries, then per row its halves, an approximate and an exact product; 8 to align the doubles.
    return dim * 12 + rows * (dim * 4 + 12) + 8;
  }

  private static pages(dim: number, rows: number): number {
    return Math.max(1, Math.ceil(WasmRows.bytes(dim, rows) / PAGE));
  }

  constructor(private readonly dim: number, rows: number, module: WebAssembly.Module) {
    const pages = WasmRows.pages(dim, rows);
    this.memory = new WebAssembly.Memory({ initial: pages });
    this.capacity = Math.floor((pages * PAGE - WasmRows.bytes(dim, 0)) / (dim * 4 + 12));
    const half = this.capacity * dim * 2;
    const hi = dim * 12;
    const approx = hi + 2 * half;
    this.at = { q32: dim * 8, hi, lo: hi + half, approx, exact: Math.ceil((approx + this.capacity * 4) / 8) * 8 };
    const buffer = this.memory.buffer;
    this.q64 = new Float64Array(buffer, 0, dim);
    this.q32 = new Float32Array(buffer, this.at.q32, dim);
    this.hi = new Uint16Array(buffer, this.at.hi, this.capacity * dim);
    this.lo = new Uint16Array(buffer, this.at.lo, this.capacity * dim);
    this.approx = new Float32Array(buffer, this.at.approx, this.capacity);
    this.exact = new Float64Array(buffer, this.at.exact, this.capacity);
    this.run = scanOn(module, this.memory);
  }

  get byteLength(): number {
    return this.memory.buffer.byteLength;
  }

  fits(rows: number): boolean {
    return WasmRows.pages(this.dim, rows) * PAGE === this.memory.buffer.byteLength;
  }

  write(row: number, v: Float32Array): void {
    const { dim, hi, lo } = this;
    const bits = new Uint32Array(v.buffer, v.byteOffset, dim);
    const base = row * dim;
    for (let i = 0; i < dim; i++) {
      const b = bits[i];
      hi[base + i] = b >>> 16;
      lo[base + i] = b & 0xffff;
    }
  }

  read(row: number): Float32Array {
    const { dim, hi, lo } = this;
    const out = new Float32Array(dim);
    const bits = new Uint32Array(out.buffer);
    const base = row * dim;
    for (let i = 0; i < dim; i++) bits[i] = (hi[base + i] << 16) | lo[base + i];
    return out;
  }

  copy(from: RowStore, rows: number): void {
    if (from instanceof WasmRows) {
      this.hi.set(from.hi.subarray(0, rows * this.dim));
      this.lo.set(from.lo.subarray(0, rows * this.dim));
    } else {
      for (let row = 0; row < rows; row++) this.write(row, from.read(row));
    }
  }

  scan(q: Float32Array, count: number, floor: number, may: MayScore, hit: (row: number, dot: number) => void): void {
    const { dim, at, approx, exact } = this;
    this.q64.set(q);
    this.q32.set(q);
    const passes = count - (count % PASS_ROWS);
    if (passes > 0) this.run.approx(at.q32, at.hi, at.approx, passes);
    let done = -1;
    for (let row = 0; row < passes; row++) {
      const a = approx[row];
      if (a < floor || !may(row, a)) continue;
      const pass = row - (row % PASS_ROWS);
      if (pass !== done) {
        this.run.exact(0, at.hi + pass * dim * 2, at.lo + pass * dim * 2, at.exact + pass * 8, PASS_ROWS);
        done = pass;
      }
      hit(row, exact[row]);
    }
    const fours = count - (count % 4);
    for (let row = passes; row < count; row++) {
      const v = this.read(row);
      hit(row, row < fours ? pairDot(q, v, dim) : dotAt(q, v, 0, dim));
    }
  }
}

/** Per vector length: the scan module, once it gave the page's own sums on a sample; else null. */
const checkedModules = new Map<number, WebAssembly.Module | null>();

/**
 * A sample of rows (a few whole passes and a tail, values of every sign and of many sizes) scanned
 * both ways: the exact products the same bit for bit, the approximate ones within their bound.
 */
function agreesWithPageScan(dim: number, module: WebAssembly.Module): boolean {
  const rows = 2 * PASS_ROWS + 5;
  const store = new WasmRows(dim, rows, module);
  let seed = 0x2545f491;
  const next = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return ((seed >>> 0) / 4294967296 - 0.5) * 2 ** ((seed & 15) - 6);
  };
  const matrix = Float32Array.from({ length: rows * dim }, next);
  for (let row = 0; row < rows; row++) store.write(row, matrix.subarray(row * dim, (row + 1) * dim));
  const q = Float32Array.from({ length: dim }, next);
  const want = new Float64Array(rows);
  dotsInto(q, matrix, dim, rows, want);
  const approx: number[] = [];
  const got: number[] = [];
  store.scan(q, rows, -Infinity, (row, a) => ((approx[row] = a), true), (row, dot) => (got[row] = dot));
  const qNorm = Math.sqrt(squaredNorm(q));
  for (let row = 0; row < rows; row++) {
    if (!Object.is(got[row], want[row])) return false;
    const bound = APPROX_ERROR * qNorm * Math.sqrt(squaredNorm(matrix.subarray(row * dim, (row + 1) * dim)));
    if (row < rows - (rows % PASS_ROWS) && !(Math.abs(approx[row] - want[row]) <= bound)) return false;
  }
  return true;
}

function scanModule(dim: number): WebAssembly.Module | null {
  let found = checkedModules.get(dim);
  if (found !== undefined) return found;
  found = dotModule(dim);
  try {
    if (found && !agreesWithPageScan(dim, found)) found = null;
  } catch {
    found = null;
  }
  checkedModules.set(dim, found);
  return found;
}

/** Room for `rows` rows of `dim` elements: in WebAssembly memory where the scan module runs. */
function makeRows(dim: number, rows: number): RowStore {
  const module = scanModule(dim);
  if (module) {
    try {
      return new WasmRows(dim, rows, module);
    } catch {
      // No memory of that size for the module: the plain array below.
    }
  }
  return new HeapRows(dim, rows);
}

/** Whether the rows of vectors this long are scanned in WebAssembly here. */
export const scansInWasm = (dim: number): boolean => scanModule(dim) !== null;

// ---- a version's vectors

/** One row that scored at least the threshold. */
export interface RowScore {
  row: number;
  score: number;
}

/** Added to an approximate product's bound: what the rounding of numbers near zero can add. */
const TINY = 1e-30;
/** Past this size of |q| x |row| a float sum could overflow: such a row is always scanned exactly. */
const FLOAT_SAFE = 1e37;

/** A version's vectors in memory: row i belongs to `meta[i]`. */
export class VersionVectors {
  dim = 0;
  count = 0;
  readonly meta: VerseMeta[] = [];
  private store: RowStore | null = null;
  /** Each row's squared norm, as `squaredNorm` gives it. */
  private readonly norms: number[] = [];
  /** The greatest norm any row had (not a number once one was not). */
  private longest = 0;
  private readonly rows = new Map<string, number>();
  private readonly books = new Map<string, number[]>();

  constructor(readonly version: string, readonly model: string) {}

  /** The memory the vectors take, with the scan's scores. */
  get byteLength(): number {
    return this.store?.byteLength ?? 0;
  }

  /** Adds the verses of stored records (a verse whose id is held already replaces its row); answers how many were taken. */
  add(records: readonly StoredEmbedding[]): number {
    const verses = records.map((r) => recordVerses(r));
    const incoming = verses.reduce((n, list) => n + list.length, 0);
    if (this.dim === 0) this.dim = verses.find((list) => list.length > 0)?.[0].vector.length ?? 0;
    if (incoming > 0 && this.dim > 0) this.reserve(this.count + incoming);
    let taken = 0;
    records.forEach((r, i) => {
      for (const { meta, vector } of verses[i]) if (this.addRow(r.version, meta, vector)) taken++;
    });
    return taken;
  }

  private addRow(version: string, m: ChunkRow, e: Float32Array): boolean {
    if (e.length === 0 || e.length !== this.dim) return false;
    let row = this.rows.get(m.id);
    if (row === undefined) {
      row = this.count++;
      this.rows.set(m.id, row);
      const key = m.book.toLowerCase();
      const list = this.books.get(key);
      if (list) list.push(row);
      else this.books.set(key, [row]);
    }
    this.meta[row] = { id: m.id, version, book: m.book, chapter: m.chapter, verse: m.verse, text: m.text };
    this.norms[row] = squaredNorm(e);
    this.longest = Math.max(this.longest, Math.sqrt(this.norms[row]));
    this.store!.write(row, e);
    return true;
  }

  /** A new store of `rows` rows holding the first `keep` rows of the old one. */
  private resize(rows: number, keep: number): void {
    const next = makeRows(this.dim, rows);
    if (this.store && keep > 0) next.copy(this.store, keep);
    this.store = next;
  }

  /**
   * Room for `rows` rows: a version read whole gets exactly that, one that grows a batch at a time
   * (while it is indexed) at least twice its room, so that its rows are not copied per batch.
   */
  private reserve(rows: number): void {
    const capacity = this.store?.capacity ?? 0;
    if (rows <= capacity) return;
    this.resize(this.count === 0 ? rows : Math.max(rows, capacity * 2), this.count);
  }

  /** The rows of a book (any case), or undefined when the version has none of it. */
  bookRows(book: string): readonly number[] | undefined {
    return this.books.get(book.toLowerCase());
  }

  /** The vector of a row as it was added. */
  vector(row: number): Float32Array {
    return this.store ? this.store.read(row) : new Float32Array(0);
  }

  /** Gives back the memory the growth left unused. */
  trim(): void {
    if (this.store && !this.store.fits(this.count)) this.resize(this.count, this.count);
  }

  /**
   * The rows (all, or only `rows`) scoring at least `threshold` against `q`, best first (rows of
   * one score in row order), at most `limit`. A query of about unit length (within 0.05 of it in
   * its squared norm) scores by the dot product, any other by the cosine.
   */
  search(q: Float32Array, threshold: number, limit: number, rows?: readonly number[]): RowScore[] {
    const { dim, count, store, norms } = this;
    if (!store || count === 0 || q.length !== dim) return [];
    const qn = squaredNorm(q);
    const unit = Math.abs(qn - 1) < 0.05;
    const hits: RowScore[] = [];
    const keep = (row: number, dot: number) => {
      let s = dot;
      if (!unit) {
        const root = Math.sqrt(qn * norms[row]);
        s = root === 0 ? 0 : dot / root;
      }
      if (s >= threshold) hits.push({ row, score: s });
    };
    if (rows) {
      for (const row of rows) keep(row, dotAt(q, store.read(row), 0, dim));
    } else {
      // A row whose approximate product, raised by its bound, stays under the threshold scores
      // under it for certain; anything unsure (a bound that is not a number, sizes where a float
      // sum could overflow) is scanned exactly. For a unit query the bound of the longest row
      // gives one floor for all rows first.
      const qNorm = Math.sqrt(qn);
      const widest = qNorm * this.longest;
      const floor = unit && widest < FLOAT_SAFE ? threshold - APPROX_ERROR * widest - TINY : -Infinity;
      const may: MayScore = (row, approx) => {
        const size = qNorm * Math.sqrt(norms[row]);
        if (!(size < FLOAT_SAFE)) return true;
        const most = approx + APPROX_ERROR * size + TINY;
        if (unit) return !(most < threshold);
        const root = Math.sqrt(qn * norms[row]);
        return root === 0 ? 0 >= threshold : !(most / root < threshold);
      };
      store.scan(q, count, floor, may, keep);
    }
    hits.sort((a, b) => b.score - a.score);
    return hits.slice(0, limit);
  }

  /** The verses `search` keeps, as matches; only those of `book` (any case) when the version has any of it. */
  matches(q: Float32Array, threshold: number, limit: number, book?: string): VerseMatch[] {
    const rows = book ? this.bookRows(book) : undefined;
    return this.search(q, threshold, limit, rows).map(({ row, score }) => ({
      ...this.meta[row],
      embedding: this.vector(row),
      model: this.model,
      score,
    }));
  }
}
