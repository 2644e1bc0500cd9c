// Lines that someone outside the page can cause at will (a phone's commands and requests, a
// payload refused at the bridge) are kept to a few per window for each kind, as the core keeps
// its own: past that they are counted, and the count goes out with the next line of that kind.

interface KindState {
  start: number;
  written: number;
  leftOut: number;
}

/** The most kinds a gate remembers; the oldest window goes first. */
const MAX_KINDS = 256;

export class LogGate {
  private readonly kinds = new Map<string, KindState>();

  constructor(
    private readonly perWindow = 10,
    private readonly windowMs = 10_000,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** null: leave this line out. Otherwise write it, with the number of lines of its kind left out before it. */
  admit(kind: string): number | null {
    const t = this.now();
    let k = this.kinds.get(kind);
    if (!k) {
      if (this.kinds.size >= MAX_KINDS) this.kinds.delete(this.kinds.keys().next().value as string);
      k = { start: t, written: 0, leftOut: 0 };
      this.kinds.set(kind, k);
    }
    if (k.written === 0 || t - k.start >= this.windowMs) {
      k.start = t;
      k.written = 0;
    }
    if (k.written >= this.perWindow) {
      k.leftOut++;
      return null;
    }
    k.written++;
    const left = k.leftOut;
    k.leftOut = 0;
    return left;
  }
}

/** A line with the count of the lines like it that were left out before it. */
export function withLeftOut(line: string, leftOut: number): string {
  return leftOut ? `${line} (${leftOut} more like it left out)` : line;
}

/** The kind of a log line: its text up to the first ':' after its bracketed tag (the part that does not vary). */
export function lineKind(message: string): string {
  const close = message.indexOf("]");
  const colon = message.indexOf(":", close + 1);
  return colon < 0 ? message : message.slice(0, colon);
}
