// A Bible verse or passage fitted into its box: one custom property scales the text and its
// reference together, found by bisection once per text, box and size and remembered after that.
import { useLayoutEffect, useRef, type CSSProperties } from "react";
import { verseReferenceText } from "../../bible/verseFormat";
import type { StyleSettings } from "../../content/textStyle";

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

export const fitKey = (text: string, count: number, width: number, height: number, fontSize: string) =>
  `${text}__${count}__${Math.round(width)}x${Math.round(height)}__${fontSize || "default"}`;

/** The largest factor in [0.35, 1] for which `fits` holds, by bisection in seven steps. */
export function bisectFit(fits: (factor: number) => boolean): number {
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

export function VerseView({ verse, textStyle, referenceStyle, styleSettings, reference, cache = verseFitCache }: VerseViewProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const last = useRef<{ w: number; h: number } | null>(null);
  const showNumbers = styleSettings?.showVerseNumber !== false;
  const passage = Array.isArray(verse.verses) && verse.verses.length > 1 ? verse.verses : null;
  const text = passage ? passage.map(verseText).join(" ") : verseText(verse);
  const count = passage ? passage.length : 1;
  const fontSize = typeof textStyle.fontSize === "string" ? textStyle.fontSize : textStyle.fontSize !== undefined ? String(textStyle.fontSize) : "";
  const refText = reference ?? verseReferenceText(verse);
  const align = (textStyle.textAlign as string) || "justify";
  const refAlign = align === "left" || align === "right" ? align : "center";

  useLayoutEffect(() => {
    const el = box.current;
    const parent = el?.parentElement;
    if (!el || !parent) return;
    const measure = (forced: boolean) => {
      const cs = getComputedStyle(parent);
      const w = parent.clientWidth - parseFloat(cs.paddingLeft || "0") - parseFloat(cs.paddingRight || "0");
      const h = parent.clientHeight - parseFloat(cs.paddingTop || "0") - parseFloat(cs.paddingBottom || "0");
      if (!(w > 0) || !(h > 0)) return;
      const prev = last.current;
      if (!forced && prev && Math.abs(prev.w - w) < FIT_SLACK_PX && Math.abs(prev.h - h) < FIT_SLACK_PX) return;
      last.current = { w, h };
      const key = fitKey(text, count, w, h, fontSize);
      const known = cache.get(key);
      if (known !== undefined) {
        el.style.setProperty("--kivo-fit", String(known));
        el.dataset.fit = String(known);
        return;
      }
      let factor = 1;
      try {
        const fits = (f: number) => {
          el.style.setProperty("--kivo-fit", String(f));
          return el.scrollHeight <= h && el.scrollWidth <= w;
        };
        factor = bisectFit(fits);
      } catch {
        factor = 1;
      }
      el.style.setProperty("--kivo-fit", String(factor));
      el.dataset.fit = String(factor);
      el.dataset.measured = String(Number(el.dataset.measured ?? "0") + 1);
      cache.set(key, factor);
    };
    measure(true);
    if (typeof ResizeObserver === "undefined") return;
    const obs = new ResizeObserver(() => measure(false));
    obs.observe(parent);
    return () => obs.disconnect();
  }, [text, count, fontSize, showNumbers, verseNo(verse), referenceStyle.fontSize, cache]); // eslint-disable-line react-hooks/exhaustive-deps

  const numberOf = (v: VerseRecord, index: number) =>
    showNumbers && verseNo(v) !== undefined ? (
      <sup className="kivo-verse-number" style={{ ...NUMBER_STYLE, marginLeft: index === 0 ? 0 : "0.15em" }}>{verseNo(v)}</sup>
    ) : null;

  return (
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
  );
}
