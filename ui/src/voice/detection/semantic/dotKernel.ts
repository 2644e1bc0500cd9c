// The scan of a version's vectors in WebAssembly, in two functions, eight rows a pass, in 128-bit
// lanes:
//
// - `approx` reads each row as half-bytes: the row quantised to whole numbers from -7 to 7 of one
//   step the row's own, stored plus 8 (an eighth of the memory of the floats), against the query
//   quantised to 16-bit whole numbers. The sums are whole numbers too, exact in 32 bits (the
//   query's step keeps every sum in range), so the only error is the quantising, which the store
//   bounds per row.
// - `exact` reads each float as its two halves, the high 16 bits in one array and the low 16 bits
//   in another, puts them back together and gives the dot product the page's own scan gives
//   (`dotsInto` of versionVectors.ts), bit for bit: every product and sum in double precision, a
//   row's even and odd elements each summed in order into a running sum of their own, the two
//   added at the end. The lanes only do two of those sums at once; no multiply-add is fused.
//
// The module is written here byte by byte (about two kilobytes, small enough for an engine to
// compile at once on the page thread), made once per vector length so that each row's place in
// a pass is a constant offset.

/** Rows a pass of the WebAssembly scan. */
export const PASS_ROWS = 8;

/** The elements of the quantised query: `dim`, padded with zeros to whole 32-element blocks. */
export const queryLength = (dim: number): number => Math.ceil(dim / 32) * 32;

/**
 * Bytes a quantised row takes: one 16-byte lane per block of 32 elements, byte j of a block
 * holding element j in its low half and element 16 + j in its high half.
 */
export const quantStride = (dim: number): number => queryLength(dim) / 2;

/**
 * The largest 16-bit whole number a query element is quantised to, for rows of `dim` elements:
 * a row's whole sum, `queryLength(dim)` products of at most 15 times this, stays within 32 bits.
 */
export const queryScale = (dim: number): number => Math.min(32767, Math.floor(0x7fffffff / (queryLength(dim) * 15)));

// ---- the binary encoding

const uleb = (n: number): number[] => {
  const out: number[] = [];
  do {
    let byte = n & 0x7f;
    n >>>= 7;
    if (n !== 0) byte |= 0x80;
    out.push(byte);
  } while (n !== 0);
  return out;
};

const sleb = (n: number): number[] => {
  const out: number[] = [];
  for (;;) {
    const byte = n & 0x7f;
    n >>= 7;
    if ((n === 0 && (byte & 0x40) === 0) || (n === -1 && (byte & 0x40) !== 0)) return [...out, byte];
    out.push(byte | 0x80);
  }
};

const name = (s: string) => [...uleb(s.length), ...Array.from(s, (c) => c.charCodeAt(0))];
const vector = (items: number[][]) => [...uleb(items.length), ...items.flat()];
const section = (id: number, body: number[]) => [id, ...uleb(body.length), ...body];

const I32 = 0x7f;
const V128 = 0x7b;
const get = (i: number) => [0x20, ...uleb(i)];
const set = (i: number) => [0x21, ...uleb(i)];
const tee = (i: number) => [0x22, ...uleb(i)];
const i32 = (n: number) => [0x41, ...sleb(n)];
const I32_ADD = [0x6a];
const I32_MUL = [0x6c];
const I32_GE_U = [0x4f];
const I32_LT_U = [0x49];
const BLOCK = [0x02, 0x40];
const LOOP = [0x03, 0x40];
const END = [0x0b];
const brIf = (depth: number) => [0x0d, depth];
const br = (depth: number) => [0x0c, depth];
const simd = (op: number) => [0xfd, ...uleb(op)];
const memarg = (align: number, offset: number) => [...uleb(align), ...uleb(offset)];
const V128_LOAD = (offset: number) => [...simd(0x00), ...memarg(4, offset)];
const V128_LOAD16X4_U = (offset: number) => [...simd(0x04), ...memarg(3, offset)];
const V128_OR = simd(0x50);
const I8X16_SHUFFLE_HIGH_PAIR = [...simd(0x0d), 8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15];
const I32X4_SHL = simd(0xab);
const I16X8_EXTEND_LOW_U8 = simd(0x89);
const I16X8_EXTEND_HIGH_U8 = simd(0x8a);
const V128_AND = simd(0x4e);
const I8X16_SHR_U = simd(0x6d);
const V128_CONST = (byte: number) => [...simd(0x0c), ...new Array<number>(16).fill(byte)];
const I32X4_DOT_I16X8 = simd(0xba);
const I32X4_ADD = simd(0xae);
const I32X4_LANE = (lane: number) => [...simd(0x1b), lane];
const I32_STORE = (offset: number) => [0x36, ...memarg(2, offset)];
const V128_ZERO = [...simd(0x0c), ...new Array<number>(16).fill(0)];
const F64X2_PROMOTE_LOW = simd(0x5f);
const F64X2_ADD = simd(0xf0);
const F64X2_MUL = simd(0xf2);
const F64X2_LANE = (lane: number) => [...simd(0x21), lane];
const F64_ADD = [0xa0];
const F64_STORE = (offset: number) => [0x39, ...memarg(3, offset)];

export const MAX_WASM_DIM = 16384;

/**
 * The module for vectors of `dim` elements (a multiple of 4). All its arguments are byte offsets
 * into the imported memory `env.memory`; `rows` is a multiple of PASS_ROWS. Row r of a pass starts
 * `r * quantStride(dim)` bytes after the pass in the quantised rows, `r * dim * 2` in both halves'
 * arrays.
 * - `approx(q16, rows4, out, rows)`: q16 the query as `queryLength(dim)` 16-bit whole numbers
 *   (zero past `dim`); per row the sum of the query's numbers times the row's stored half-bytes (its
 *   whole numbers plus 8), one 32-bit whole number a row into `out`.
 * - `exact(q64, hi, lo, out, rows)`: q64 the query as doubles; one double a row into `out`.
 */
export function dotModuleBytes(dim: number): Uint8Array<ArrayBuffer> {
  if (dim <= 0 || dim % 4 !== 0) throw new RangeError(`no scan module for vectors of ${dim} elements`);
  const halfRow = dim * 2;
  const stride = quantStride(dim);

  // approx: parameters q16, rows4, out, rows; then the end of the rows, the pointers into the pass
  // and the query, the end of the pass's first row; a running sum of four lanes a row, the
  // query's four eights, the sixteen bytes read, their low and high halves, and the mask of the
  // low halves.
  const approx: number[] = [];
  {
    const [Q, R, OUT, ROWS, END_R, P, QP, END_P] = [0, 1, 2, 3, 4, 5, 6, 7];
    const sums = (r: number) => 8 + r;
    const [QA, QB, QC, QD, H, L, U, MASK] = [0, 1, 2, 3, 4, 5, 6, 7].map((k) => 8 + PASS_ROWS + k);
    const a = approx;
    a.push(...V128_CONST(0x0f), ...set(MASK));
    a.push(...get(R), ...get(ROWS), ...i32(stride), ...I32_MUL, ...I32_ADD, ...set(END_R));
    a.push(...BLOCK, ...LOOP, ...get(R), ...get(END_R), ...I32_GE_U, ...brIf(1));
    for (let r = 0; r < PASS_ROWS; r++) a.push(...V128_ZERO, ...set(sums(r)));
    a.push(...get(R), ...set(P), ...get(Q), ...set(QP));
    a.push(...get(R), ...i32(stride), ...I32_ADD, ...set(END_P), ...LOOP);
    a.push(...get(QP), ...V128_LOAD(0), ...set(QA), ...get(QP), ...V128_LOAD(16), ...set(QB));
    a.push(...get(QP), ...V128_LOAD(32), ...set(QC), ...get(QP), ...V128_LOAD(48), ...set(QD));
    for (let r = 0; r < PASS_ROWS; r++) {
      a.push(...get(P), ...V128_LOAD(r * stride), ...tee(H), ...get(MASK), ...V128_AND, ...set(L));
      a.push(...get(H), ...i32(4), ...I8X16_SHR_U, ...set(U));
      a.push(...get(sums(r)), ...get(QA), ...get(L), ...I16X8_EXTEND_LOW_U8, ...I32X4_DOT_I16X8, ...I32X4_ADD);
      a.push(...get(QB), ...get(L), ...I16X8_EXTEND_HIGH_U8, ...I32X4_DOT_I16X8, ...I32X4_ADD);
      a.push(...get(QC), ...get(U), ...I16X8_EXTEND_LOW_U8, ...I32X4_DOT_I16X8, ...I32X4_ADD);
      a.push(...get(QD), ...get(U), ...I16X8_EXTEND_HIGH_U8, ...I32X4_DOT_I16X8, ...I32X4_ADD, ...set(sums(r)));
    }
    a.push(...get(QP), ...i32(64), ...I32_ADD, ...set(QP));
    a.push(...get(P), ...i32(16), ...I32_ADD, ...tee(P), ...get(END_P), ...I32_LT_U, ...brIf(0), ...END);
    for (let r = 0; r < PASS_ROWS; r++) {
      a.push(...get(OUT), ...get(sums(r)), ...I32X4_LANE(0), ...get(sums(r)), ...I32X4_LANE(1), ...I32_ADD);
      a.push(...get(sums(r)), ...I32X4_LANE(2), ...get(sums(r)), ...I32X4_LANE(3), ...I32_ADD, ...I32_ADD, ...I32_STORE(r * 4));
    }
    a.push(...get(OUT), ...i32(PASS_ROWS * 4), ...I32_ADD, ...set(OUT));
    a.push(...get(R), ...i32(PASS_ROWS * stride), ...I32_ADD, ...set(R), ...br(0), ...END, ...END, ...END);
  }

  // exact: parameters q64, hi, lo, out, rows; then the end of the rows, the pointers into both
  // halves of the pass and the query, the end of the pass's row; a running pair of sums a row
  // (even elements in the low lane, odd in the high one), the query's two pairs and four floats.
  const exact: number[] = [];
  {
    const [Q, HI, LO, OUT, ROWS, END_HI, PH, PL, QP, END_P] = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
    const sums = (r: number) => 10 + r;
    const [QA, QB, F] = [10 + PASS_ROWS, 11 + PASS_ROWS, 12 + PASS_ROWS];
    const e = exact;
    e.push(...get(HI), ...get(ROWS), ...i32(halfRow), ...I32_MUL, ...I32_ADD, ...set(END_HI));
    e.push(...BLOCK, ...LOOP, ...get(HI), ...get(END_HI), ...I32_GE_U, ...brIf(1));
    for (let r = 0; r < PASS_ROWS; r++) e.push(...V128_ZERO, ...set(sums(r)));
    e.push(...get(HI), ...set(PH), ...get(LO), ...set(PL), ...get(Q), ...set(QP));
    e.push(...get(HI), ...i32(halfRow), ...I32_ADD, ...set(END_P), ...LOOP);
    e.push(...get(QP), ...V128_LOAD(0), ...set(QA), ...get(QP), ...V128_LOAD(16), ...set(QB));
    for (let r = 0; r < PASS_ROWS; r++) {
      // Four floats of the row, their halves joined.
      e.push(...get(PH), ...V128_LOAD16X4_U(r * halfRow), ...i32(16), ...I32X4_SHL, ...get(PL), ...V128_LOAD16X4_U(r * halfRow), ...V128_OR, ...set(F));
      e.push(...get(sums(r)), ...get(QA), ...get(F), ...F64X2_PROMOTE_LOW, ...F64X2_MUL, ...F64X2_ADD);
      e.push(...get(QB), ...get(F), ...get(F), ...I8X16_SHUFFLE_HIGH_PAIR, ...F64X2_PROMOTE_LOW, ...F64X2_MUL, ...F64X2_ADD, ...set(sums(r)));
    }
    e.push(...get(QP), ...i32(32), ...I32_ADD, ...set(QP));
    e.push(...get(PL), ...i32(8), ...I32_ADD, ...set(PL));
    e.push(...get(PH), ...i32(8), ...I32_ADD, ...tee(PH), ...get(END_P), ...I32_LT_U, ...brIf(0), ...END);
    for (let r = 0; r < PASS_ROWS; r++) {
      e.push(...get(OUT), ...get(sums(r)), ...F64X2_LANE(0), ...get(sums(r)), ...F64X2_LANE(1), ...F64_ADD, ...F64_STORE(r * 8));
    }
    e.push(...get(OUT), ...i32(PASS_ROWS * 8), ...I32_ADD, ...set(OUT));
    e.push(...get(HI), ...i32(PASS_ROWS * halfRow), ...I32_ADD, ...set(HI));
    e.push(...get(LO), ...i32(PASS_ROWS * halfRow), ...I32_ADD, ...set(LO), ...br(0), ...END, ...END, ...END);
  }

  const body = (locals: number[][], code: number[]) => {
    const all = [...vector(locals), ...code];
    return [...uleb(all.length), ...all];
  };
  return Uint8Array.from([
    ...[0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00],
    // Types: (i32 x4) -> () for approx, (i32 x5) -> () for exact.
    ...section(1, vector([[0x60, ...vector([[I32], [I32], [I32], [I32]]), 0x00], [0x60, ...vector([[I32], [I32], [I32], [I32], [I32]]), 0x00]])),
    ...section(2, vector([[...name("env"), ...name("memory"), 0x02, 0x00, 0x00]])), // a memory of at least 0 pages
    ...section(3, vector([[0x00], [0x01]])),
    ...section(7, vector([[...name("approx"), 0x00, 0x00], [...name("exact"), 0x00, 0x01]])),
    ...section(10, vector([
      body([[...uleb(4), I32], [...uleb(PASS_ROWS + 8), V128]], approx),
      body([[...uleb(5), I32], [...uleb(PASS_ROWS + 3), V128]], exact),
    ])),
  ]);
}

export interface ScanFunctions {
  approx(q16: number, rows4: number, out: number, rows: number): void;
  exact(q64: number, hi: number, lo: number, out: number, rows: number): void;
}

const modules = new Map<number, WebAssembly.Module | null>();

/**
 * The compiled module for vectors of `dim` elements, or null where it cannot run: a length that is
 * not a multiple of 4 or past MAX_WASM_DIM, an engine without WebAssembly or its 128-bit lanes, or
 * a page whose policy refuses to compile it.
 */
export function dotModule(dim: number): WebAssembly.Module | null {
  let found = modules.get(dim);
  if (found !== undefined) return found;
  found = null;
  if (dim > 0 && dim % 4 === 0 && dim <= MAX_WASM_DIM && typeof WebAssembly === "object") {
    try {
      const bytes = dotModuleBytes(dim);
      if (WebAssembly.validate(bytes)) found = new WebAssembly.Module(bytes);
    } catch {
      found = null;
    }
  }
  modules.set(dim, found);
  return found;
}

/** The module's functions on this memory. */
export function scanOn(module: WebAssembly.Module, memory: WebAssembly.Memory): ScanFunctions {
  const instance = new WebAssembly.Instance(module, { env: { memory } });
  return instance.exports as unknown as ScanFunctions;
}
