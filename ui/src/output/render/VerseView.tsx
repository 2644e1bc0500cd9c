// A Bible verse or passage fitted into its box: one custom property scales the text and its
// reference together, found by bisection once per text, box and size and remembered after that.
import { useLayoutEffect, useRef, type CSSProperties } from "react";
import { verseReferenceText } from "../../bible/verseFormat";
import type { StyleSettings } from "../../content/textStyle";
import { firstSizes, FitHistory, growthFrom, guidedSearch, type FitProbe } from "./fitSearch";
import { clearTwin, placeTwin, readTwin, TWIN_BOX } from "./fitTwin";

export const FIT_MIN = 0.35;
export const FIT_STEPS = 7;
export const FIT_CACHE_LIMIT = 500;
export const FIT_CACHE_EVICT = 100;
/** Box changes smaller than this, in both directions, do not measure again. */
export const FIT_SLACK_PX = 2;

/** Fit factors by text, verse count, box and size, shared by every verse view of the page. */
export class FitCache {
  private readonly map = new Map<string, number>();
  get size() {
    return this.map.size;
  }
  get(key: string): number | undefined {
    return this.map.get(key);
  }
  set(key: string, factor: number): void {
    if (!this.map.has(key) && this.map.size >= FIT_CACHE_LIMIT) {
      let n = 0;
      for (const k of this.map.keys()) {
        if (n++ >= FIT_CACHE_EVICT) break;
        this.map.delete(k);
      }
    }
    this.map.set(key, factor);
  }
  clear(): void {
    this.map.clear();
  }
}

export const verseFitCache = new FitCache();
/** The last fit of each font size, shared like the cache: where a new text's search starts. */
export const verseFitHistory = new FitHistory();

export const fitKey = (text: string, count: number, width: number, height: number, fontSize: string) =>
  `${text}__${count}__${Math.round(width)}x${Math.round(height)}__${fontSize || "default"}`;

/** The plain bisection over [0.35, 1] in seven steps, asking `fits` in its own order. */
function bisection(fits: (factor: number) => boolean): number {
  if (fits(1)) return 1;
  let lo = FIT_MIN;
  let hi = 1;
  let best = FIT_MIN;
  for (let i = 0; i < FIT_STEPS; i++) {
    const mid = (lo + hi) / 2;
    if (fits(mid)) {
      best = mid;
      lo = mid;
    } else hi = mid;
  }
  return best;
}

/**
 * The largest factor in [0.35, 1] for which `fits` holds, by bisection in seven steps. With a
 * guess of the answer, the two steps of the bisection around it are measured first and every
 * other step whose answer follows from them is not measured. For any `fits` that holds up to some
 * factor and not above it, the answer is the plain bisection's.
 */
export function bisectFit(fits: (factor: number) => boolean, guess?: number): number {
  return guidedSearch(bisection, (f) => ({ fits: fits(f) }), { guess });
}

export interface VerseRecord {
  text?: string;
  content?: string;
  verse?: number;
  verseNumber?: number;
  verseEnd?: number;
  verses?: VerseRecord[];
  [field: string]: unknown;
}

export interface VerseViewProps {
  verse: VerseRecord;
  textStyle: CSSProperties;
  referenceStyle: CSSProperties;
  styleSettings?: StyleSettings | null;
  /** The reference line; the verse's own reference text when absent. */
  reference?: string;
  cache?: FitCache;
  history?: FitHistory;
}

const verseText = (v: VerseRecord) => String(v.text ?? v.content ?? "");
const verseNo = (v: VerseRecord) => v.verse ?? v.verseNumber;

const NUMBER_STYLE: CSSProperties = {
  fontSize: "0.55em",
  fontWeight: 700,
  verticalAlign: "super",
  position: "relative",
  top: "-0.15em",
  lineHeight: 0,
  marginRight: "0.35em",
  color: "inherit",
  fontFamily: "inherit",
  textShadow: "inherit",
  userSelect: "none",
};

const scaled = (size: CSSProperties["fontSize"]) => (size === undefined ? undefined : `calc((${typeof size === "number" ? `${size}px` : size}) * var(--kivo-fit, 1))`);

export function VerseView({ verse, textStyle, referenceStyle, styleSettings, reference, cache = verseFitCache, history = verseFitHistory }: VerseViewProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const twin = useRef<HTMLDivElement | null>(null);
  const last = useRef<{ w: number; h: number } | null>(null);
  const showNumbers = styleSettings?.showVerseNumber !== false;
  const passage = Array.isArray(verse.verses) && verse.verses.length > 1 ? verse.verses : null;
  const text = passage ? passage.map(verseText).join(" ") : verseText(verse);
  const count = passage ? passage.length : 1;
  const fontSize = typeof textStyle.fontSize === "string" ? textStyle.fontSize : textStyle.fontSize !== undefined ? String(textStyle.fontSize) : "";
  const refText = reference ?? verseReferenceText(verse);
  const align = (textStyle.textAlign as string) || "justify";
  const refAlign = align === "left" || align === "right" ? align : "center";
  const place = `${fontSize || "default"}__${count}`;

  useLayoutEffect(() => {
    const el = box.current;
    const parent = el?.parentElement;
    if (!el || !parent) return;
    // Each change of the factor followed by a read of a size is a layout of the page: a factor
    // already set is not set again.
    const setFit = (value: string) => {
      if (el.style.getPropertyValue("--kivo-fit") !== value) el.style.setProperty("--kivo-fit", value);
    };
    const measure = (forced: boolean) => {
      // A new text is laid out at the two steps of the bisection around where it should fit (where
      // the last text of about its length fitted, else the factor it is drawn at, as a view keeps
      // its last text's): the text itself at the step below, the likely answer, and its twin at the
      // step above. The box's size does not depend on the text, so the box and both sizes are read
      // from one layout; when the step below fits and the one above does not, that is the answer
      // and nothing more is laid out. A change of the box's size starts from the factor drawn.
      const drawnAt = Number(el.style.getPropertyValue("--kivo-fit"));
      const drawn = drawnAt > 0 && drawnAt <= 1 ? drawnAt : undefined;
      const guess = forced ? history.guess(place, text.length) ?? drawn : drawn;
      let first = drawn ?? 1;
      let twinAt: number | undefined;
      // A text fitted before in a box of the last size is drawn at its factor from the start.
      const before = forced && last.current ? cache.get(fitKey(text, count, last.current.w, last.current.h, fontSize)) : undefined;
      if (before !== undefined) setFit(String(before));
      else if (forced) {
        if (guess !== undefined) ({ text: first, twin: twinAt } = firstSizes(bisection, guess, FIT_MIN));
        else first = 1;
        setFit(String(first));
      }
      const copy = twinAt === undefined ? null : placeTwin(twin.current, el, (c) => c.style.setProperty("--kivo-fit", String(twinAt)));
      const cs = getComputedStyle(parent);
      const w = parent.clientWidth - parseFloat(cs.paddingLeft || "0") - parseFloat(cs.paddingRight || "0");
      const h = parent.clientHeight - parseFloat(cs.paddingTop || "0") - parseFloat(cs.paddingBottom || "0");
      if (!(w > 0) || !(h > 0)) {
        clearTwin(twin.current);
        return;
      }
      const prev = last.current;
      if (!forced && prev && Math.abs(prev.w - w) < FIT_SLACK_PX && Math.abs(prev.h - h) < FIT_SLACK_PX) return;
      last.current = { w, h };
      const key = fitKey(text, count, w, h, fontSize);
      const known = cache.get(key);
      if (known !== undefined) {
        setFit(String(known));
        el.dataset.fit = String(known);
        return;
      }
      let factor = 1;
      try {
        const seen = (f: number, sw: number, sh: number): FitProbe => {
          const g = growthFrom(sw, sh, w, h);
          return { fits: sh <= h && sw <= w, guess: g === undefined ? undefined : f * g };
        };
        const probe = (f: number) => {
          setFit(String(f));
          return seen(f, el.scrollWidth, el.scrollHeight);
        };
        const twinSize = readTwin(twin.current, copy, w, h);
        const measured = new Map<number, FitProbe>();
        if (twinSize && twinAt !== undefined) measured.set(twinAt, seen(twinAt, twinSize.width, twinSize.height));
        factor = guidedSearch(bisection, probe, { measure: first, guess, known: measured });
      } catch {
        factor = 1;
      }
      setFit(String(factor));
      el.dataset.fit = String(factor);
      el.dataset.measured = String(Number(el.dataset.measured ?? "0") + 1);
      cache.set(key, factor);
      history.note(place, text.length, factor);
    };
    measure(true);
    if (typeof ResizeObserver === "undefined") return;
    const obs = new ResizeObserver(() => measure(false));
    obs.observe(parent);
    return () => obs.disconnect();
  }, [text, count, fontSize, showNumbers, verseNo(verse), referenceStyle.fontSize, cache, history]); // eslint-disable-line react-hooks/exhaustive-deps

  const numberOf = (v: VerseRecord, index: number) =>
    showNumbers && verseNo(v) !== undefined ? (
      <sup className="kivo-verse-number" style={{ ...NUMBER_STYLE, marginLeft: index === 0 ? 0 : "0.15em" }}>{verseNo(v)}</sup>
    ) : null;

  return (
    <>
    <div ref={box} className="kivo-verse-view" style={{ display: "flex", flexDirection: "column", width: "100%", maxHeight: "100%" }}>
      <div
        className="kivo-verse-text kivo-output-text"
        style={{ ...textStyle, fontSize: scaled(textStyle.fontSize), textAlign: align as CSSProperties["textAlign"], textJustify: "inter-word", textAlignLast: align === "left" ? "left" : align === "right" ? "right" : "center" } as CSSProperties}
      >
        {passage
          ? passage.map((v, i) => (
              <span key={i}>
                {i > 0 ? " " : null}
                {numberOf(v, i)}
                {verseText(v)}
              </span>
            ))
          : (
              <>
                {numberOf(verse, 0)}
                {verseText(verse)}
              </>
            )}
      </div>
      {refText && (
        <div className="kivo-verse-reference kivo-output-caption" style={{ ...referenceStyle, fontSize: scaled(referenceStyle.fontSize), textAlign: refAlign }}>
          {refText}
        </div>
      )}
    </div>
    {/* Where the text's twin is laid out at a second size; the parent is its positioned box. */}
    <div ref={twin} className="kivo-fit-twin" aria-hidden style={TWIN_BOX} />
    </>
  );
}
