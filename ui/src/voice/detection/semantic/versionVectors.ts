// A version's verse vectors in memory, every row in one contiguous store, and the linear scan that
// scores a spoken sentence against them. The rows live in WebAssembly memory where the engine runs
// the scan module of dotKernel.ts (which reads an eighth of the memory for most rows, quantised
// to half-bytes, and gives the same sums as the scan here, bit for bit, for the rest), and in a
// plain Float32Array where it does not.
import { PASS_ROWS, dotModule, quantStride, queryLength, queryScale, scanOn, type ScanFunctions } from "./dotKernel";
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

/** Says whether a row may score at least the threshold, from the most its dot product can be. */
export type MayScore = (row: number, most: number) => boolean;

/** A version's rows, room for `capacity` of them, and the scan over the first `count`. */
interface RowStore {
  readonly capacity: number;
  /** The memory the rows and the scan's scores take. */
  readonly byteLength: number;
  /** How many rows the last scan took the exact products of. */
  readonly exactRows: number;
  /** Whether a store made for `rows` rows would be this size. */
  fits(rows: number): boolean;
  write(row: number, v: Float32Array): void;
  /** The row as it was written (a view into the store, or a copy). */
  read(row: number): Float32Array;
  /** Takes the first `rows` rows of another store of the same vector length. */
  copy(from: RowStore, rows: number): void;
  /**
   * The dot products of `q` with the first `count` rows, exactly as `dotsInto` gives them, each
   * handed to `hit` in row order. A store that has an approximate product first bounds from it
   * the most each row's dot product can be, and leaves out the rows where that is under `floor`
   * and those `may` says no to. With `best`, the caller keeps only the `best` highest dot
   * products (equal ones in row order): such a store may also leave out rows that certainly have
   * `best` others above them.
   */
  scan(q: Float32Array, count: number, floor: number, may: MayScore, hit: (row: number, dot: number) => void, best?: number): void;
}

/** The rows in a plain Float32Array, scanned by `dotsInto`. */
class HeapRows implements RowStore {
  readonly matrix: Float32Array;
  exactRows = 0;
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
    this.exactRows = count;
    for (let row = 0; row < count; row++) hit(row, scores[row]);
  }
}

const PAGE = 65536;
/**
 * A query quantised: its step, 8 times the sum of its whole numbers (what the rows' stored plus 8
 * adds to each sum), its length and the length of what the quantising left out.
 */
interface Quantised {
  step: number;
  bias: number;
  norm: number;
  left: number;
}
/** The most best rows a scan narrows itself to (the search asks for ten). */
const MOST_PRUNED = 64;
/** A hair over one: a bound rounded to a float, or summed in doubles, is raised by it to stay a bound. */
const UP = 1 + 2 ** -20;
/** Added to every bound: what the rounding of numbers near zero can add. */
const TINY = 1e-30;

/** How many steps a row's largest element may be, for a row held exactly. */
const EXACT_STEPS = [7, 6, 5, 4, 3, 2, 1];
/** The share of a seventh of the largest element tried as a step that clips the few largest. */
const CLIPPED_SHARE = 0.8;

/**
 * Whether every element of `v` is a whole number from -7 to 7 of `step`, to within the rounding
 * of a float (the first that is not ends the look).
 */
function multiples(v: Float32Array, dim: number, step: number): boolean {
  for (let i = 0; i < dim; i++) {
    const k = Math.round(v[i] / step);
    if (k < -7 || k > 7 || !(Math.abs(v[i] - k * step) <= Math.abs(v[i]) * 2 ** -20)) return false;
  }
  return true;
}

/** What quantising `v` to whole numbers from -7 to 7 of `step` leaves out, squared. */
function leftOut(v: Float32Array, dim: number, step: number): number {
  let left = 0;
  for (let i = 0; i < dim; i++) {
    const k = step === 0 ? 0 : Math.max(-7, Math.min(7, Math.round(v[i] / step)));
    const d = v[i] - k * step;
    left += d * d;
  }
  return left;
}

/**
 * The rows in a WebAssembly memory of their own (dotKernel.ts): the query as doubles and as
 * 16-bit whole numbers and the exact products of one pass first, then per row its two halves, its
 * quantised half-bytes, their step, the length of what the quantising left out and the most the
 * quantised row's length can be (each as a float, the step exact, the lengths raised to stay
 * bounds), and a sum of the quantised products.
 *
 * A scan takes the quantised sums of every whole pass of PASS_ROWS rows. For row r, with q' and
 * r' the quantised query and row, the sum gives q'.r' exactly; q.r is within
 * |q| |r - r'| + |q - q'| |r'| of it, and |r'| is at most |r| + |r - r'|. The exact products are
 * taken for each pass that has a row whose bound reaches `floor` and that `may` keeps; the few rows
 * after the last pass are scanned as `dotsInto` would.
 */
class WasmRows implements RowStore {
  readonly capacity: number;
  exactRows = 0;
  private readonly memory: WebAssembly.Memory;
  private readonly stride: number;
  private readonly q64: Float64Array;
  private readonly q16: Int16Array;
  private readonly hi: Uint16Array;
  private readonly lo: Uint16Array;
  private readonly rows4: Uint8Array;
  /** Per row: its quantising step (not a number for a row that has no finite one) and what the quantising left out. */
  private readonly step: Float32Array;
  private readonly left: Float32Array;
  /** Per row: |r| + |r - r'|, an upper bound of the quantised row's length. */
  private readonly reach: Float32Array;
  private readonly sums: Int32Array;
  private readonly exact: Float64Array;
  private readonly at: { q16: number; hi: number; lo: number; rows4: number; sums: number; exact: number };
  private readonly run: ScanFunctions;
  /** The largest `left` and `reach` of the rows written (over-estimates once rows are replaced). */
  private mostLeft = 0;
  private mostReach = 0;

  private static bytes(dim: number, rows: number): number {
    // The two queries, the exact products of one pass, then per row its halves, half-bytes, step,
    // left-out and reach and a sum.
    return dim * 8 + PASS_ROWS * 8 + queryLength(dim) * 2 + rows * (dim * 4 + quantStride(dim) + 16);
  }

  private static pages(dim: number, rows: number): number {
    return Math.max(1, Math.ceil(WasmRows.bytes(dim, rows) / PAGE));
  }

  constructor(private readonly dim: number, rows: number, module: WebAssembly.Module) {
    const pages = WasmRows.pages(dim, rows);
    this.memory = new WebAssembly.Memory({ initial: pages });
    const stride = (this.stride = quantStride(dim));
    this.capacity = Math.floor((pages * PAGE - WasmRows.bytes(dim, 0)) / (dim * 4 + stride + 16));
    const cap = this.capacity;
    const exact = dim * 8;
    const q16 = exact + PASS_ROWS * 8;
    const hi = q16 + queryLength(dim) * 2;
    const lo = hi + cap * dim * 2;
    const rows4 = lo + cap * dim * 2;
    const step = rows4 + cap * stride;
    const sums = step + cap * 12;
    this.at = { q16, hi, lo, rows4, sums, exact };
    const buffer = this.memory.buffer;
    this.q64 = new Float64Array(buffer, 0, dim);
    this.q16 = new Int16Array(buffer, q16, queryLength(dim));
    this.hi = new Uint16Array(buffer, hi, cap * dim);
    this.lo = new Uint16Array(buffer, lo, cap * dim);
    this.rows4 = new Uint8Array(buffer, rows4, cap * stride);
    this.step = new Float32Array(buffer, step, cap);
    this.left = new Float32Array(buffer, step + cap * 4, cap);
    this.reach = new Float32Array(buffer, step + cap * 8, cap);
    this.sums = new Int32Array(buffer, sums, cap);
    this.exact = new Float64Array(buffer, exact, PASS_ROWS);
    this.run = scanOn(module, this.memory);
  }

  get byteLength(): number {
    return this.memory.buffer.byteLength;
  }

  fits(rows: number): boolean {
    return WasmRows.pages(this.dim, rows) * PAGE === this.memory.buffer.byteLength;
  }

  write(row: number, v: Float32Array): void {
    const { dim, hi, lo, stride, rows4 } = this;
    const bits = new Uint32Array(v.buffer, v.byteOffset, dim);
    const base = row * dim;
    let most = 0;
    let norm = 0;
    for (let i = 0; i < dim; i++) {
      const b = bits[i];
      hi[base + i] = b >>> 16;
      lo[base + i] = b & 0xffff;
      const x = Math.abs(v[i]);
      most = x > most || x !== x ? x : most;
      norm += v[i] * v[i];
    }
    const at = row * stride;
    const widest = Math.fround(most / 7);
    if (!Number.isFinite(most) || (most > 0 && !(widest > 0))) {
      // Infinite or not-a-number elements, or a step too small for a float: the row is always scanned exactly.
      rows4.fill(0x88, at, at + stride);
      this.step[row] = NaN;
      this.left[row] = this.reach[row] = Infinity;
      return;
    }
    // The step that leaves the least out. A row of a few sizes of element (the largest j whole
    // steps, j up to 7) is held all but exactly; any other takes the largest element as 7 steps, or as a
    // little over, the few largest then clipped, whichever leaves less out.
    let step = widest;
    const exactly = EXACT_STEPS.map((j) => Math.fround(most / j)).find((s) => s > 0 && multiples(v, dim, s));
    if (exactly !== undefined) step = exactly;
    else if (most > 0) {
      const clipped = Math.fround((most * CLIPPED_SHARE) / 7);
      if (clipped > 0 && leftOut(v, dim, clipped) < leftOut(v, dim, widest)) step = clipped;
    }
    let left = 0;
    // Byte j of a block of 32 elements holds element j plus 8 in its low half, element 16 + j plus 8 in its high half.
    const whole = (i: number) => {
      if (i >= dim) return 8;
      const k = step === 0 ? 0 : Math.max(-7, Math.min(7, Math.round(v[i] / step)));
      const d = v[i] - k * step;
      left += d * d;
      return k + 8;
    };
    for (let b = 0; b < stride; b++) {
      const i = (b >> 4) * 32 + (b & 15);
      rows4[at + b] = whole(i) | (whole(i + 16) << 4);
    }
    const l = Math.fround(Math.sqrt(left) * UP + TINY);
    const reach = Math.fround((Math.sqrt(norm) + l) * UP + TINY);
    this.step[row] = step;
    this.left[row] = l;
    this.reach[row] = reach;
    this.mostLeft = Math.max(this.mostLeft, l);
    this.mostReach = Math.max(this.mostReach, reach);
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
      this.rows4.set(from.rows4.subarray(0, rows * this.stride));
      this.step.set(from.step.subarray(0, rows));
      this.left.set(from.left.subarray(0, rows));
      this.reach.set(from.reach.subarray(0, rows));
      this.mostLeft = Math.max(this.mostLeft, from.mostLeft);
      this.mostReach = Math.max(this.mostReach, from.mostReach);
    } else {
      for (let row = 0; row < rows; row++) this.write(row, from.read(row));
    }
  }

  /**
   * The least of the `best` highest lower bounds of the first `passes` rows' dot products (minus
   * infinity while fewer rows have one); rows whose bound cannot reach `floor` are passed over.
   */
  private leastOfBest(passes: number, best: number, floor: number, widest: number, query: Quantised, near: number): number {
    const { sums, step, left, reach } = this;
    // The highest lower bounds so far, the least first.
    const top = new Float64Array(best).fill(-Infinity);
    const { step: k, bias } = query;
    for (let row = 0; row < passes; row++) {
      const a = (sums[row] - bias) * k * step[row];
      if (!(a + widest >= floor) || !(a > top[0])) continue;
      const least = a - Math.abs(a) * near - query.norm * left[row] - query.left * reach[row] - TINY;
      if (!(least > top[0])) continue;
      let i = 1;
      for (; i < best && top[i] < least; i++) top[i - 1] = top[i];
      top[i - 1] = least;
    }
    return top[0];
  }

  /** Quantises `q` into the query's place. */
  private quantise(q: Float32Array): Quantised {
    const { dim, q16 } = this;
    let most = 0;
    let norm = 0;
    for (let i = 0; i < dim; i++) {
      const x = Math.abs(q[i]);
      most = x > most || x !== x ? x : most;
      norm += q[i] * q[i];
    }
    const step = most / queryScale(dim);
    let left = 0;
    let sum = 0;
    for (let i = 0; i < dim; i++) {
      const k = step > 0 && Number.isFinite(step) ? Math.round(q[i] / step) : 0;
      q16[i] = k;
      sum += k;
      const d = q[i] - k * step;
      left += d * d;
    }
    // The products of the step in doubles round: a few units in the last place of each element on top.
    return { step, bias: 8 * sum, norm: Math.sqrt(norm) * UP, left: Math.sqrt(left) * UP + Math.sqrt(norm) * 2 ** -48 + TINY };
  }

  scan(q: Float32Array, count: number, floor: number, may: MayScore, hit: (row: number, dot: number) => void, best = Infinity): void {
    const { dim, at, sums, step, left, reach, exact } = this;
    this.q64.set(q);
    const query = this.quantise(q);
    const passes = count - (count % PASS_ROWS);
    if (passes > 0) this.run.approx(at.q16, at.rows4, at.sums, passes);
    // The rounding of the products below in doubles, with room to spare.
    const near = 1e-15;
    // A first cut for all rows at once: no row's bound is wider than the widest.
    const widest = query.norm * this.mostLeft + query.left * this.mostReach;
    const { step: k, bias } = query;
    // For a few best rows: the least of the `best` highest lower bounds. Every row under it has at
    // least `best` rows above it for certain, so the floor rises to it.
    if (best >= 1 && best <= MOST_PRUNED) floor = Math.max(floor, this.leastOfBest(passes, Math.floor(best), floor, widest, query, near));
    const cut = floor - widest - TINY;
    let done = -1;
    let exactPasses = 0;
    for (let row = 0; row < passes; row++) {
      const a = (sums[row] - bias) * k * step[row];
      if (a < cut) continue;
      const most = a + Math.abs(a) * near + query.norm * left[row] + query.left * reach[row] + TINY;
      if (most < floor || !may(row, most)) continue;
      const pass = row - (row % PASS_ROWS);
      if (pass !== done) {
        this.run.exact(0, at.hi + pass * dim * 2, at.lo + pass * dim * 2, at.exact, PASS_ROWS);
        done = pass;
        exactPasses++;
      }
      hit(row, exact[row - pass]);
    }
    this.exactRows = exactPasses * PASS_ROWS + count - passes;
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
 * both ways: the exact products the same bit for bit, and never more than the bound the
 * quantised sums give.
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
  const most: number[] = [];
  const got: number[] = [];
  store.scan(q, rows, -Infinity, (row, m) => ((most[row] = m), true), (row, dot) => (got[row] = dot));
  for (let row = 0; row < rows; row++) {
    if (!Object.is(got[row], want[row])) return false;
    if (row < rows - (rows % PASS_ROWS) && !(most[row] >= want[row])) return false;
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

/** How many scans `warm` runs. */
const WARM_SCANS = 3;

/**
 * A version's vectors in memory. Each row's verse is kept in columns (its id, book, chapter, verse
 * and text), which take a fraction of the memory of an object a row.
 */
export class VersionVectors {
  dim = 0;
  count = 0;
  private readonly ids: string[] = [];
  private readonly bookNames: string[] = [];
  private readonly chapters: number[] = [];
  private readonly verses: number[] = [];
  private readonly texts: string[] = [];
  /** The rows whose record named another version than this one (none, as the page stores them). */
  private readonly otherVersions = new Map<number, string>();
  private store: RowStore | null = null;
  /** Each row's squared norm, as `squaredNorm` gives it. */
  private readonly norms: number[] = [];
  /** id → row while the version grows; made again from the ids when a verse is added after a trim. */
  private rows: Map<string, number> | null = new Map();
  private readonly books = new Map<string, number[]>();

  constructor(readonly version: string, readonly model: string) {}

  /** The memory the vectors take, with the scan's scores. */
  get byteLength(): number {
    return this.store?.byteLength ?? 0;
  }

  /** How many rows the last search took the exact dot products of (every row but those its first pass ruled out). */
  get exactRows(): number {
    return this.lastExact;
  }
  private lastExact = 0;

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
    const rows = (this.rows ??= new Map(this.ids.map((id, row) => [id, row])));
    let row = rows.get(m.id);
    if (row === undefined) {
      row = this.count++;
      rows.set(m.id, row);
      const key = m.book.toLowerCase();
      const list = this.books.get(key);
      if (list) list.push(row);
      else this.books.set(key, [row]);
    }
    this.ids[row] = m.id;
    this.bookNames[row] = m.book;
    this.chapters[row] = m.chapter;
    this.verses[row] = m.verse;
    this.texts[row] = m.text;
    if (version !== this.version) this.otherVersions.set(row, version);
    else this.otherVersions.delete(row);
    this.norms[row] = squaredNorm(e);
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

  /** Gives back the memory the growth left unused, and the index of ids (a version read whole seldom grows again). */
  trim(): void {
    if (this.store && !this.store.fits(this.count)) this.resize(this.count, this.count);
    this.rows = null;
  }

  /**
   * Scans the rows a few times with a verse of their own as the query, so that the engine has
   * compiled the scan (and its WebAssembly tiered up) before the operator's first search: the
   * first scans of a page run several times slower than the later ones.
   */
  warm(): void {
    if (this.count === 0) return;
    const q = this.vector(0);
    for (let i = 0; i < WARM_SCANS; i++) this.search(q, 0.6, 10);
  }

  /** The verse of a row. */
  meta(row: number): VerseMeta {
    const version = this.otherVersions.get(row) ?? this.version;
    return { id: this.ids[row], version, book: this.bookNames[row], chapter: this.chapters[row], verse: this.verses[row], text: this.texts[row] };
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
      this.lastExact = rows.length;
    } else {
      // A row whose dot product can be at most under the threshold (its quantised product raised
      // by its bound) scores under it for certain; for a unit query the store cuts those itself.
      const floor = unit ? threshold : -Infinity;
      const may: MayScore = (row, most) => {
        if (unit) return true;
        const root = Math.sqrt(qn * norms[row]);
        return root === 0 ? 0 >= threshold : !(most / root < threshold);
      };
      store.scan(q, count, floor, may, keep, unit ? limit : Infinity);
      this.lastExact = store.exactRows;
    }
    hits.sort((a, b) => b.score - a.score);
    return hits.slice(0, limit);
  }

  /** The verses `search` keeps, as matches; only those of `book` (any case) when the version has any of it. */
  matches(q: Float32Array, threshold: number, limit: number, book?: string): VerseMatch[] {
    const rows = book ? this.bookRows(book) : undefined;
    return this.search(q, threshold, limit, rows).map(({ row, score }) => ({
      ...this.meta(row),
      embedding: this.vector(row),
      model: this.model,
      score,
    }));
  }
}
