// The searches that fit text into a box measure one laid-out size per step, and every step is a
// layout of the page. A guided search asks the search's own questions, but measures first the two
// steps that decide it if the answer lies where a guess puts it, and takes every other answer from
// what is known already (a size that fits means every smaller one fits). For a text that fits up to
// some size and not above it, the answer is the one the search gives alone.

/** One measurement: whether the text fits at a factor and, from its size there, where the fit should lie. */
export interface FitProbe {
  fits: boolean;
  guess?: number;
}

export interface GuidedStart {
  /** Where the answer should lie (the last text's fit, say). */
  guess?: number;
  /** A factor to measure first, whatever the search's steps (the size the text is drawn at already). */
  measure?: number;
  /** How many guesses are followed at most. */
  rounds?: number;
  /**
   * Factors measured already, with what each measurement showed (a copy of the text laid out at
   * that factor in the same layout as the text itself): asked for, they are taken as measured.
   */
  known?: ReadonlyMap<number, FitProbe>;
}

/**
 * The steps of `search` on either side of `guess`: the last it would keep below it, the first it
 * would try above it. When the text fits at `below` and not at `above`, that is the search's answer.
 */
export function stepsAround<R>(search: (fits: (f: number) => boolean) => R, guess: number): { below: number; above: number } {
  let below = -Infinity;
  let above = Infinity;
  search((f) => {
    if (f <= guess) below = Math.max(below, f);
    else above = Math.min(above, f);
    return f <= guess;
  });
  return { below, above };
}

/**
 * Where a text is laid out first for a guess, the text itself and its twin in the same layout: the
 * text at the last step the search keeps below the guess (`lowest`, the search's answer when
 * nothing fits, if it keeps none), its twin at the first step above it. When the text fits there
 * and the twin does not, the text is already at the answer.
 */
export function firstSizes<R>(search: (fits: (f: number) => boolean) => R, guess: number, lowest: number): { text: number; twin?: number } {
  const { below, above } = stepsAround(search, guess);
  return { text: below !== -Infinity ? below : lowest, twin: above !== Infinity ? above : undefined };
}

/** The factor a guided search measures first for a guess: a text can be laid out at it before anything is read. */
export function firstProbe<R>(search: (fits: (f: number) => boolean) => R, guess: number): number {
  const { below, above } = stepsAround(search, guess);
  return above !== Infinity ? above : below;
}

/**
 * Runs `search` (which asks whether factors fit, in its own order, and gives its answer). For up
 * to `rounds` guesses, it first measures the first factor the search would try above the guess and
 * the last one it would keep below it; each measurement's own guess places the next round.
 */
export function guidedSearch<R>(search: (fits: (f: number) => boolean) => R, probe: (f: number) => FitProbe, start: GuidedStart = {}): R {
  let yes = -Infinity;
  let no = Infinity;
  let next: number | undefined;
  const measure = (f: number) => {
    const p = start.known?.get(f) ?? probe(f);
    if (p.fits) yes = Math.max(yes, f);
    else no = Math.min(no, f);
    next = p.guess;
    return p.fits;
  };
  const ask = (f: number) => (f <= yes ? true : f >= no ? false : measure(f));
  if (start.measure !== undefined) ask(start.measure);
  if (start.guess !== undefined) next = start.guess;
  const rounds = start.rounds ?? 3;
  for (let round = 0; round < rounds && next !== undefined && Number.isFinite(next); round++) {
    const { below, above } = stepsAround(search, next);
    next = undefined;
    // Above first, so that in the usual case the last size measured is the answer.
    if (above !== Infinity && ask(above)) continue;
    if (below === -Infinity || ask(below)) break;
  }
  return search(ask);
}

/** Where the fit should lie, as a multiple of the factor a size was measured at. */
export function growthFrom(width: number, height: number, boxWidth: number, boxHeight: number): number | undefined {
  if (!(width > 0) || !(height > 0) || !(boxWidth > 0) || !(boxHeight > 0)) return undefined;
  let g = Math.sqrt(boxHeight / height);
  if (width > boxWidth) g = Math.min(g, boxWidth / width);
  return g;
}

/**
 * The last fit found in each place (a box's font size, say) with its text's length: a new text of
 * about the same length fits at about the same factor, its area growing with the square of it.
 */
export class FitHistory {
  private readonly last = new Map<string, { factor: number; length: number }>();

  guess(place: string, length: number): number | undefined {
    const prev = this.last.get(place);
    if (!prev || !(length > 0) || !(prev.length > 0)) return undefined;
    return Math.min(1, prev.factor * Math.sqrt(prev.length / length));
  }

  note(place: string, length: number, factor: number): void {
    if (!this.last.has(place) && this.last.size >= 64) this.last.clear();
    this.last.set(place, { factor, length });
  }
}
