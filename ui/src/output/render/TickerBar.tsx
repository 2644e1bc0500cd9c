// The scrolling announcement bar along the bottom of the audience output.
import { memo, type CSSProperties } from "react";

export interface MarqueeSettings {
  enabled?: boolean;
  text?: string;
  speed?: string;
  backgroundColor?: string;
  textColor?: string;
  fontSize?: number;
  opacity?: number;
}

/** Seconds one pass of the text takes. */
export const tickerPassSeconds = (speed: string | undefined) => (speed === "slow" ? 40 : speed === "fast" ? 15 : 25);

/** The bar's top rule: the text colour at 20% (hex colours), else white at 20%. */
export function tickerBorderColour(textColor: string | undefined): string {
  const c = (textColor ?? "").trim() || "#FFFFFF";
  return /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(c) ? `${c.length === 4 ? `#${[...c.slice(1)].map((x) => x + x).join("")}` : c}33` : "rgba(255, 255, 255, 0.2)";
}

const KEYFRAMES = "@keyframes kivo-ticker-pass { from { transform: translateX(0); } to { transform: translateX(-100%); } }";

/** Drawn again only when its settings change. */
export const TickerBar = memo(function TickerBar({ settings, className }: { settings: MarqueeSettings | null | undefined; className?: string }) {
  const m = settings ?? {};
  const text = typeof m.text === "string" ? m.text : "";
  if (!m.enabled || !text) return null;
  const colour = (m.textColor ?? "").trim() || "#FFFFFF";
  const size = typeof m.fontSize === "number" && m.fontSize > 0 ? m.fontSize : 18;
  const opacity = typeof m.opacity === "number" ? Math.min(100, Math.max(0, m.opacity)) / 100 : 0.85;
  const bar: CSSProperties = {
    position: "absolute",
    left: 0,
    right: 0,
    bottom: 0,
    zIndex: 40,
    height: size * 1.8,
    boxSizing: "border-box",
    background: m.backgroundColor || "#000000",
    opacity,
    borderTop: `2px solid ${tickerBorderColour(colour)}`,
    overflow: "hidden",
    whiteSpace: "nowrap",
    pointerEvents: "none",
    display: "flex",
    alignItems: "center",
  };
  const strip: CSSProperties = {
    display: "inline-flex",
    alignItems: "center",
    gap: "2rem",
    paddingLeft: "100%",
    color: colour,
    fontSize: size,
    fontWeight: 800,
    textTransform: "uppercase",
    letterSpacing: "0.15em",
    animation: `kivo-ticker-pass ${tickerPassSeconds(m.speed)}s linear infinite`,
  };
  const sep = <span style={{ opacity: 0.3 }}>|</span>;
  return (
    <div className={`kivo-ticker${className ? ` ${className}` : ""}`} style={bar} data-speed={m.speed ?? "normal"}>
      <style>{KEYFRAMES}</style>
      <div className="kivo-ticker-strip" style={strip}>
        <span>{text}</span>
        {sep}
        <span>{text}</span>
        {sep}
        <span>{text}</span>
      </div>
    </div>
  );
});
