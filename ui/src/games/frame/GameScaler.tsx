// The fixed game canvas, scaled as a whole about its centre to fit its parent. While the game rests
// (`still`) the canvas carries `data-still`, and its looping decorations pause (games.css).
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { BASE_HEIGHT, BASE_WIDTH, gameScale } from "./scale";
import type { GameMode } from "./sync";
import "./games.css";

export interface GameScalerProps {
  mode: GameMode;
  baseWidth?: number;
  baseHeight?: number;
  /** The game rests: nobody has played for a while (see `useStill`). */
  still?: boolean;
  children?: ReactNode;
}

export function GameScaler({ mode, baseWidth = BASE_WIDTH, baseHeight = BASE_HEIGHT, still = false, children }: GameScalerProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const [scale, setScale] = useState(1);
  useLayoutEffect(() => {
    const el = box.current;
    const measure = () => {
      const parent = el?.parentElement;
      const rect = parent ? { width: parent.clientWidth, height: parent.clientHeight } : null;
      setScale((last) => gameScale(rect, mode, last, baseWidth, baseHeight));
    };
    measure();
    const parent = el?.parentElement;
    const observer = typeof ResizeObserver === "function" && parent ? new ResizeObserver(measure) : null;
    if (observer && parent) observer.observe(parent);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [mode, baseWidth, baseHeight]);
  return (
    <div ref={box} className="game-scaler" data-scale={scale.toFixed(4)} data-still={still || undefined}
      style={{ position: "relative", width: baseWidth, height: baseHeight, flexShrink: 0, transform: `scale(${scale})`, transformOrigin: "center center" }}>
      {children}
    </div>
  );
}
