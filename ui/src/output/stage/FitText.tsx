// Text that shrinks to fit its box on the stage display, never below a readable size. Each step of
// the search waits for the page to lay out the probe, so the text settles within a few frames.
import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { realClock, type Clock, type TimerId } from "../../core/clock";
import { RichText } from "../render/RichText";
import { baseSizePx, FIT_RETRY_MS, FitSearch, scaledFontSize } from "./stageModel";

export interface AutoFit {
  outer: React.RefObject<HTMLDivElement | null>;
  inner: React.RefObject<HTMLDivElement | null>;
  scale: number;
  overflowing: boolean;
}

/** Runs the fit search for a content and base size; again on a window resize. */
export function useAutoFitSearch(content: string, basePx: number, clock: Clock = realClock): AutoFit {
  const outer = useRef<HTMLDivElement | null>(null);
  const inner = useRef<HTMLDivElement | null>(null);
  const [state, setState] = useState({ scale: 1, overflowing: false });
  const [resizes, setResizes] = useState(0);

  useLayoutEffect(() => {
    const onResize = () => setResizes((n) => n + 1);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  useLayoutEffect(() => {
    const search = new FitSearch(basePx);
    let timer: TimerId | null = null;
    let stopped = false;
    setState({ scale: 1, overflowing: false });
    const measure = () => {
      if (stopped) return;
      const o = outer.current;
      const i = inner.current;
      const r = search.step({ boxWidth: o?.clientWidth ?? 0, boxHeight: o?.clientHeight ?? 0, contentWidth: i?.scrollWidth ?? 0, contentHeight: i?.scrollHeight ?? 0 });
      if (r.kind === "retry") timer = clock.setTimeout(measure, FIT_RETRY_MS);
      else if (r.kind === "probe") {
        setState({ scale: r.scale, overflowing: false });
        timer = clock.setTimeout(measure, 0);
      } else setState({ scale: r.scale, overflowing: r.overflowing });
    };
    // The first step measures the content as drawn at full size.
    timer = clock.setTimeout(measure, 0);
    return () => {
      stopped = true;
      clock.clearTimeout(timer);
    };
  }, [content, basePx, resizes, clock]);

  return { outer, inner, scale: state.scale, overflowing: state.overflowing };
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
  const fit = useAutoFitSearch(content, base, clock);
  const placed = fit.overflowing ? "top" : vAlign;
  const justify = placed === "top" ? "flex-start" : placed === "bottom" ? "flex-end" : "center";
  const drawn: CSSProperties = { ...style, fontSize: scaledFontSize(style.fontSize, fit.scale), paddingLeft: 0, paddingRight: 0, whiteSpace: "pre-wrap" };
  return (
    <div ref={fit.outer} className={`kivo-fit-text${className ? ` ${className}` : ""}`} data-scale={fit.scale.toFixed(3)} data-overflowing={String(fit.overflowing)}
      style={{ flex: 1, minHeight: 0, width: "100%", overflow: "hidden", display: "flex", flexDirection: "column", justifyContent: justify }}>
      <div ref={fit.inner} style={{ width: "100%" }}>
        {html !== undefined ? <RichText className="kivo-output-text" html={html} style={drawn} /> : <div className="kivo-output-text" style={drawn}>{text}</div>}
      </div>
    </div>
  );
}
