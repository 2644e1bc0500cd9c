// Text that shrinks to fit its box on the stage display, never below a readable size. The search
// runs while the page lays the new text out, before it is drawn: each step sets the probe's size on
// the text and reads its laid-out size, so the text shows at its fitted size from the first frame.
import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { realClock, type Clock, type TimerId } from "../../core/clock";
import { FitHistory, growthFrom, guidedSearch, stepsAround, type FitProbe } from "../render/fitSearch";
import { clearTwin, placeTwin, readTwin, TWIN_BOX } from "../render/fitTwin";
import { RichText } from "../render/RichText";
import { baseSizePx, FIT_RETRIES, FIT_RETRY_MS, FitSearch, scaledFontSize, type FitMeasure } from "./stageModel";

export interface AutoFit {
  outer: React.RefObject<HTMLDivElement | null>;
  inner: React.RefObject<HTMLDivElement | null>;
  /** The box beside the text where its twin is laid out at a second size. */
  twin: React.RefObject<HTMLDivElement | null>;
  scale: number;
  overflowing: boolean;
}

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

/** Runs the fit search for a content and base size; again on a window resize. */
export function useAutoFitSearch(content: string, basePx: number, size: CSSProperties["fontSize"], clock: Clock = realClock, history = stageFitHistory): AutoFit {
  const outer = useRef<HTMLDivElement | null>(null);
  const inner = useRef<HTMLDivElement | null>(null);
  const twin = useRef<HTMLDivElement | null>(null);
  const [state, setState] = useState({ scale: 1, overflowing: false });
  const drawn = useRef(state.scale);
  drawn.current = state.scale;
  const [resizes, setResizes] = useState(0);

  useLayoutEffect(() => {
    const onResize = () => setResizes((n) => n + 1);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  useLayoutEffect(() => {
    let timer: TimerId | null = null;
    let tries = 0;
    const place = `${basePx}|${String(size)}`;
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
      const guess = history.guess(place, content.length) ?? drawn.current;
      const search = (fits: (scale: number) => boolean) => stageFit(basePx, fits);
      const { below, above } = stepsAround(search, guess);
      const pair = below !== -Infinity && above !== Infinity;
      const start = pair ? below : above !== Infinity ? above : below;
      const sizeAt = (scale: number) => String(scaledFontSize(size, scale) ?? "");
      text.style.fontSize = sizeAt(start);
      const copy = pair ? placeTwin(twin.current, i, (c) => {
        const t = c.firstElementChild as HTMLElement | null;
        if (t) t.style.fontSize = sizeAt(above);
      }) : null;
      const w = o.clientWidth;
      const h = o.clientHeight;
      if (!w || !h || !i.scrollWidth || !i.scrollHeight) {
        // A box that is not laid out yet (a hidden window) is measured again a while.
        text.style.fontSize = sizeAt(drawn.current);
        clearTwin(twin.current);
        if (tries++ < FIT_RETRIES) timer = clock.setTimeout(measure, FIT_RETRY_MS);
        else setState({ scale: 1, overflowing: false });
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
      if (twinSize) known.set(above, seen(above, twinSize.width, twinSize.height));
      const r = guidedSearch(search, probe, { measure: start, guess, known });
      // The drawing that follows sets the same size; a search that ended on another probe puts it back.
      text.style.fontSize = sizeAt(r.scale);
      history.note(place, content.length, r.scale);
      setState((s) => (s.scale === r.scale && s.overflowing === r.overflowing ? s : r));
    };
    measure();
    return () => clock.clearTimeout(timer);
  }, [content, basePx, size, resizes, clock]); // eslint-disable-line react-hooks/exhaustive-deps

  return { outer, inner, twin, scale: state.scale, overflowing: state.overflowing };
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
  const fit = useAutoFitSearch(content, base, style.fontSize, clock);
  const placed = fit.overflowing ? "top" : vAlign;
  const justify = placed === "top" ? "flex-start" : placed === "bottom" ? "flex-end" : "center";
  const drawn: CSSProperties = { ...style, fontSize: scaledFontSize(style.fontSize, fit.scale), paddingLeft: 0, paddingRight: 0, whiteSpace: "pre-wrap" };
  return (
    <div ref={fit.outer} className={`kivo-fit-text${className ? ` ${className}` : ""}`} data-scale={fit.scale.toFixed(3)} data-overflowing={String(fit.overflowing)}
      style={{ position: "relative", flex: 1, minHeight: 0, width: "100%", overflow: "hidden", display: "flex", flexDirection: "column", justifyContent: justify }}>
      <div ref={fit.inner} style={{ width: "100%" }}>
        {html !== undefined ? <RichText className="kivo-output-text" html={html} style={drawn} /> : <div className="kivo-output-text" style={drawn}>{text}</div>}
      </div>
      <div ref={fit.twin} className="kivo-fit-twin" aria-hidden style={TWIN_BOX} />
    </div>
  );
}
