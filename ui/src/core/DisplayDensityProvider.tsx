import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { EVENTS, ipc } from "../bridge";
import {
  DEFAULT_DENSITY,
  computeDensity,
  detectOs,
  initialDensity,
  sameDensity,
  type DisplayDensity,
} from "./density";

const DensityContext = createContext<DisplayDensity>(DEFAULT_DENSITY);

export const useDisplayDensity = (): DisplayDensity => useContext(DensityContext);

const isOutputPage = () => window.location.hash.startsWith("#projection");

const currentOs = () => detectOs(navigator.userAgent ?? "", navigator.platform ?? "");

function setAttr(el: HTMLElement, name: string, value: string): void {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

function setVar(el: HTMLElement, name: string, value: string): void {
  if (el.style.getPropertyValue(name) !== value) el.style.setProperty(name, value);
}

function applyToRoot(d: DisplayDensity): void {
  const root = document.documentElement;
  setAttr(root, "data-os", d.os);
  setAttr(root, "data-density", d.density);
  setAttr(root, "data-screen", d.screenSize);
  setAttr(root, "data-height", d.heightTier);
  setVar(root, "--window-width", `${d.windowWidth}px`);
  setVar(root, "--window-height", `${d.windowHeight}px`);
  setVar(root, "--effective-height", `${d.effectiveHeight}px`);
  setVar(root, "--ui-zoom", String(d.zoom));
}

const raf = (fn: () => void): number =>
  typeof window.requestAnimationFrame === "function"
    ? window.requestAnimationFrame(fn)
    : (window.setTimeout(fn, 16) as unknown as number);
const cancelRaf = (id: number): void =>
  typeof window.cancelAnimationFrame === "function" ? window.cancelAnimationFrame(id) : clearTimeout(id);

export function DisplayDensityProvider({ children }: { children?: ReactNode }) {
  const [density, setDensity] = useState<DisplayDensity>(() =>
    initialDensity(currentOs(), window.innerWidth, window.innerHeight),
  );

  useEffect(() => {
    if (isOutputPage()) return;
    const os = currentOs();
    let appliedZoom = 1;
    let frame: number | null = null;
    let disposed = false;

    const recompute = () => {
      if (disposed) return;
      const next = computeDensity(os, window.innerWidth, window.innerHeight, appliedZoom);
      applyToRoot(next);
      setDensity((prev) => (sameDensity(prev, next) ? prev : next));
      if (Math.abs(next.zoom - appliedZoom) > 0.005) {
        appliedZoom = next.zoom;
        ipc()
          ?.window_set_zoom({ zoomFactor: next.zoom })
          .catch(() => {});
      }
    };

    const schedule = () => {
      if (frame !== null) cancelRaf(frame);
      frame = raf(() => {
        frame = null;
        recompute();
      });
    };

    // Device pixel ratio: watch a query on the current resolution, re-armed after each change.
    let ratio = window.devicePixelRatio || 1;
    let query: MediaQueryList | null = null;
    const onRatio = () => {
      const now = window.devicePixelRatio || 1;
      const changed = now !== ratio;
      ratio = now;
      arm();
      if (changed) recompute();
    };
    const arm = () => {
      query?.removeEventListener("change", onRatio);
      query = typeof window.matchMedia === "function" ? window.matchMedia(`(resolution: ${ratio}dppx)`) : null;
      query?.addEventListener?.("change", onRatio);
    };
    arm();

    recompute();
    window.addEventListener("resize", schedule);
    window.addEventListener("orientationchange", schedule);
    const offDisplay = ipc()?.on(EVENTS.window_display_changed, recompute);

    return () => {
      disposed = true;
      window.removeEventListener("resize", schedule);
      window.removeEventListener("orientationchange", schedule);
      query?.removeEventListener("change", onRatio);
      offDisplay?.();
      if (frame !== null) cancelRaf(frame);
    };
  }, []);

  return <DensityContext.Provider value={density}>{children}</DensityContext.Provider>;
}
