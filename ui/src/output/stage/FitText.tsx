// Text that shrinks to fit its box on the stage display, never below a readable size. The search
// runs while the page lays the new text out, before it is drawn: each step sets the probe's size on
// the text and reads its laid-out size, so the text shows at its fitted size from the first frame.
// The search owns what it finds on the page (the text's size, the box's scale, overflow and
// placement): a drawing of React's after it would write them again and lay the page out again.
import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { realClock, type Clock, type TimerId } from "../../core/clock";
import { firstSizes, FitHistory, growthFrom, guidedSearch, type FitProbe } from "../render/fitSearch";
import { clearTwin, placeTwin, readTwin, TWIN_BOX } from "../render/fitTwin";
import { RichText } from "../render/RichText";
import { baseSizePx, FIT_RETRIES, FIT_RETRY_MS, FitSearch, scaledFontSize, type FitMeasure } from "./stageModel";

export interface AutoFit {
  outer: React.RefObject<HTMLDivElement | null>;
  inner: React.RefObject<HTMLDivElement | null>;
  /** The box beside the text where its twin is laid out at a second size. */
  twin: React.RefObject<HTMLDivElement | null>;
}

/** Where a box's text sits: "top", "middle" or "bottom". */
const justifyOf = (placed: string) => (placed === "top" ? "flex-start" : placed === "bottom" ? "flex-end" : "center");

const FITS: FitMeasure = { boxWidth: 1, boxHeight: 1, contentWidth: 1, contentHeight: 1 };
const OVERFLOWS: FitMeasure = { boxWidth: 1, boxHeight: 1, contentWidth: 1, contentHeight: 3 };

/** The stage's fit search from full size down, asking `fits` for each probe: its scale and whether the text overflows there. */
export function stageFit(basePx: number, fits: (scale: number) => boolean): { scale: number; overflowing: boolean } {
  const search = new FitSearch(basePx);
  let probe = 1;
  for (;;) {
    const r = search.step(fits(probe) ? FITS : OVERFLOWS);
    if (r.kind === "probe") probe = r.scale;
    else if (r.kind === "done" || r.kind === "gave-up") return { scale: r.scale, overflowing: r.overflowing };
  }
}

/** The last fit of each base size on this page: where the next text's search starts. */
export const stageFitHistory = new FitHistory();

/**
 * Runs the fit search for a content and base size, again on a window resize, and puts what it
 * found on the page: the text's font size, and on the box `data-scale`, `data-overflowing` and the
 * placement (the top while the text overflows, else `vAlign`).
 */
export function useAutoFitSearch(content: string, basePx: number, size: CSSProperties["fontSize"], vAlign: string, clock: Clock = realClock, history = stageFitHistory): AutoFit {
  const outer = useRef<HTMLDivElement | null>(null);
  const inner = useRef<HTMLDivElement | null>(null);
  const twin = useRef<HTMLDivElement | null>(null);
  // The scale the text is drawn at.
  const drawn = useRef(1);
  const [resizes, setResizes] = useState(0);

  useLayoutEffect(() => {
    const onResize = () => setResizes((n) => n + 1);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  useLayoutEffect(() => {
    let timer: TimerId | null = null;
    let tries = 0;
    const slot = `${basePx}|${String(size)}`;
    const sizeAt = (scale: number) => String(scaledFontSize(size, scale) ?? "");
    // Each value is written only when it changed: a write after the search's layout lays out again.
    const place = (overflowing: boolean) => {
      const o = outer.current;
      const justify = justifyOf(overflowing ? "top" : vAlign);
      if (o && o.style.justifyContent !== justify) o.style.justifyContent = justify;
    };
    const show = (r: { scale: number; overflowing: boolean }) => {
      drawn.current = r.scale;
      const o = outer.current;
      const t = inner.current?.firstElementChild as HTMLElement | null | undefined;
      if (t && t.style.fontSize !== sizeAt(r.scale)) t.style.fontSize = sizeAt(r.scale);
      if (!o) return;
      const scale = r.scale.toFixed(3);
      if (o.dataset.scale !== scale) o.dataset.scale = scale;
      if (o.dataset.overflowing !== String(r.overflowing)) o.dataset.overflowing = String(r.overflowing);
      place(r.overflowing);
    };
    const measure = () => {
      const o = outer.current;
      const i = inner.current;
      const text = i?.firstElementChild as HTMLElement | null | undefined;
      if (!o || !i || !text) return;
      // The text is laid out at the two steps of the search around where it should fit (where the
      // last text of about its length fitted, else the size drawn): the text itself at the step
      // below, the likely answer, and its twin at the step above, both read from the one layout
      // that gives the box's size. When the step below fits and the one above does not, that is the
      // answer and nothing more is laid out.
      const guess = history.guess(slot, content.length) ?? drawn.current;
      const search = (fits: (scale: number) => boolean) => stageFit(basePx, fits);
      const floor = stageFit(basePx, () => false);
      const { text: start, twin: above } = firstSizes(search, guess, floor.scale);
      text.style.fontSize = sizeAt(start);
      // Where the text sits does not change its size: it is placed before the layout as the search
      // should find it (at the top when it lands on a floor under full size and overflows there).
      place(start === floor.scale && floor.scale < 1);
      const copy = above === undefined ? null : placeTwin(twin.current, i, (c) => {
        const t = c.firstElementChild as HTMLElement | null;
        if (t) t.style.fontSize = sizeAt(above);
      });
      const w = o.clientWidth;
      const h = o.clientHeight;
      if (!w || !h || !i.scrollWidth || !i.scrollHeight) {
        // A box that is not laid out yet (a hidden window) is measured again a while.
        text.style.fontSize = sizeAt(drawn.current);
        clearTwin(twin.current);
        if (tries++ < FIT_RETRIES) timer = clock.setTimeout(measure, FIT_RETRY_MS);
        else show({ scale: 1, overflowing: false });
        return;
      }
      const seen = (scale: number, cw: number, ch: number): FitProbe => {
        const g = growthFrom(cw, ch, w, h);
        return { fits: ch <= h + 1 && cw <= w + 1, guess: g === undefined ? undefined : scale * g };
      };
      const probe = (scale: number) => {
        const at = sizeAt(scale);
        if (text.style.fontSize !== at) text.style.fontSize = at;
        return seen(scale, i.scrollWidth, i.scrollHeight);
      };
      const twinSize = readTwin(twin.current, copy, w, h);
      const known = new Map<number, FitProbe>();
      if (twinSize && above !== undefined) known.set(above, seen(above, twinSize.width, twinSize.height));
      const r = guidedSearch(search, probe, { measure: start, guess, known });
      // A search that ended on another probe puts the answer back.
      show(r);
      history.note(slot, content.length, r.scale);
    };
    measure();
    return () => clock.clearTimeout(timer);
  }, [content, basePx, size, vAlign, resizes, clock]); // eslint-disable-line react-hooks/exhaustive-deps

  return { outer, inner, twin };
}

export interface FitTextProps {
  text?: string;
  html?: string;
  style: CSSProperties;
  /** Vertical placement: "top", "middle" or "bottom". */
  vAlign?: string;
  className?: string;
  clock?: Clock;
}

export function FitText({ text, html, style, vAlign = "middle", className, clock }: FitTextProps) {
  const content = html ?? text ?? "";
  const base = baseSizePx(style.fontSize);
  const fit = useAutoFitSearch(content, base, style.fontSize, vAlign, clock);
  // The text's size is the search's to set (it runs before the page is drawn), and so is its
  // placement while it overflows.
  const { fontSize: _size, ...rest } = style;
  const drawn: CSSProperties = { ...rest, paddingLeft: 0, paddingRight: 0, whiteSpace: "pre-wrap" };
  return (
    <div ref={fit.outer} className={`kivo-fit-text${className ? ` ${className}` : ""}`} data-base={base}
      style={{ position: "relative", flex: 1, minHeight: 0, width: "100%", overflow: "hidden", display: "flex", flexDirection: "column", justifyContent: justifyOf(vAlign) }}>
      <div ref={fit.inner} style={{ width: "100%" }}>
        {html !== undefined ? <RichText className="kivo-output-text" html={html} style={drawn} /> : <div className="kivo-output-text" style={drawn}>{text}</div>}
      </div>
      <div ref={fit.twin} className="kivo-fit-twin" aria-hidden style={TWIN_BOX} />
    </div>
  );
}
