import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { nextShownPercent, progressStore } from "./progressStore";

export { progressStore, nextShownPercent } from "./progressStore";
export type { ProgressState } from "./progressStore";

const swallow = (e: { preventDefault(): void; stopPropagation(): void }) => {
  e.preventDefault();
  e.stopPropagation();
};

/** The blocking progress view; exists only while the overlay is visible. */
function ProgressOverlayView() {
  const state = useSyncExternalStore(progressStore.subscribe, progressStore.get, progressStore.get);
  const [shown, setShown] = useState(0);
  const target = useRef(state.percent);
  target.current = state.percent;

  useEffect(() => {
    if (!state.visible) {
      setShown(0);
      return;
    }
    const id = window.setInterval(() => setShown((s) => nextShownPercent(s, target.current)), 120);
    return () => window.clearInterval(id);
  }, [state.visible]);

  // A report raises the figure at once; it never falls.
  useEffect(() => {
    if (state.visible && state.percent !== undefined) setShown((s) => Math.max(s, state.percent ?? 0));
  }, [state.visible, state.percent]);

  useEffect(() => {
    if (!state.visible) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKey, true);
    };
  }, [state.visible]);

  if (!state.visible) return null;
  // The creeping figure only fills the wait for a first report: a reported percent shows at once,
  // so a finished job reads 100 % however late the next step of the creep would come.
  const at = Math.max(shown, state.percent ?? 0);
  const pct = Math.round(at);
  return (
    <div
      role="alertdialog"
      aria-modal="true"
      aria-busy="true"
      aria-label={state.label}
      onMouseDown={swallow}
      onClick={swallow}
      style={{
        position: "fixed",
        inset: 0,
        zIndex: 2147483000,
        background: "rgba(0,0,0,0.7)",
        backdropFilter: "blur(2px)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      <div
        style={{
          width: 340,
          maxWidth: "86vw",
          background: "var(--card, #252526)",
          border: "1px solid var(--border, #2a2a2a)",
          color: "var(--foreground, #d4d4d4)",
          padding: 20,
          display: "flex",
          flexDirection: "column",
          gap: 12,
        }}
      >
        <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
          <span className="kivo-progress-spinner" aria-hidden="true" />
          <span style={{ fontSize: 13, fontWeight: 600 }}>{state.label}</span>
        </div>
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={pct}
          style={{ height: 4, background: "var(--muted, #2a2a2a)", overflow: "hidden" }}
        >
          <div style={{ width: `${at}%`, height: "100%", background: "var(--primary, #ffffff)", transition: "width 120ms linear" }} />
        </div>
        <div style={{ display: "flex", justifyContent: "space-between", fontSize: 11, color: "var(--muted-foreground, #9e9e9e)" }}>
          <span>Please wait — do not close the app</span>
          <span data-testid="progress-percent">{pct}%</span>
        </div>
      </div>
    </div>
  );
}

export const ProgressOverlay = Object.assign(ProgressOverlayView, {
  show: (label: string) => progressStore.show(label),
  update: (percent: number) => progressStore.update(percent),
  hide: () => progressStore.hide(),
});

export default ProgressOverlay;
