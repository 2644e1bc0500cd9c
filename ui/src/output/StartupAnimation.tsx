// The start-up animation: the product name over a progress bar that fills in the first part of
// the run, then one completion report.
import { useEffect, useRef } from "react";

export interface StartupAnimationProps {
  mode?: "startup";
  /** Called once, when the animation has played. */
  onComplete?(): void;
  /** Length of the whole animation and of its progress bar, in ms. */
  durationMs?: number;
  progressMs?: number;
}

export const STARTUP_ANIMATION_MS = 3500;
export const STARTUP_PROGRESS_MS = 3000;

const KEYFRAMES = `
@keyframes kivoStartupProgress { from { width: 0%; } to { width: 100%; } }
@keyframes kivoStartupGlow { 0%, 100% { opacity: 0.55; } 50% { opacity: 1; } }
`;

export function StartupAnimation({ mode = "startup", onComplete, durationMs = STARTUP_ANIMATION_MS, progressMs = STARTUP_PROGRESS_MS }: StartupAnimationProps) {
  const reported = useRef(false);
  const callback = useRef(onComplete);
  callback.current = onComplete;
  useEffect(() => {
    const id = setTimeout(() => {
      if (reported.current) return;
      reported.current = true;
      callback.current?.();
    }, durationMs);
    return () => clearTimeout(id);
  }, [durationMs]);
  const bar = Math.min(progressMs, durationMs);
  return (
    <div
      className="kivo-startup"
      data-mode={mode}
      style={{ position: "fixed", inset: 0, background: "#000", color: "#fff", display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 24 }}
    >
      <style>{KEYFRAMES}</style>
      <div style={{ fontSize: 34, fontWeight: 800, letterSpacing: "0.4em", animation: "kivoStartupGlow 1.8s ease-in-out infinite" }}>KIVODEX</div>
      <div style={{ width: 260, height: 3, background: "rgba(255,255,255,0.12)", borderRadius: 2, overflow: "hidden" }}>
        <div className="kivo-startup-progress" style={{ height: "100%", width: "100%", background: "#fff", animation: `kivoStartupProgress ${bar}ms linear forwards` }} />
      </div>
      <div className="kivo-startup-caption" style={{ fontSize: 11, letterSpacing: "0.25em", opacity: 0.7 }}>Kivo System Initializing...</div>
    </div>
  );
}
