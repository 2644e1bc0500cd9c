// The animated start-up screen: soft colour blobs that grow out of the dark centre. The console
// shows it while it opens; the audience output shows it as its idle standby.
import { useEffect, useRef, useState } from "react";
import { realClock, type Clock } from "../../core/clock";

export const DEFAULT_SPLASH_MS = 3000;
export const STANDBY_RUN_MS = 18000;
const BG = "#030208";
const CYCLE: readonly [number, number, number][] = [[0, 150, 255], [0, 255, 100], [255, 50, 50], [180, 50, 255], [14, 58, 51]];
const CYCLE_MS = 1000;

/** The build's splash length, 3000 ms when unset or unreadable. */
export function splashDuration(env: Record<string, unknown> | undefined = import.meta.env): number {
  const n = Number(env?.VITE_SPLASH_DURATION);
  return Number.isFinite(n) && n >= 0 && String(env?.VITE_SPLASH_DURATION ?? "").trim() !== "" ? n : DEFAULT_SPLASH_MS;
}

/** How long the screen runs before it reports completion. */
export const startupRunMs = (mode: "startup" | "standby", splashMs: number) => (mode === "startup" ? splashMs + 500 : STANDBY_RUN_MS);

/** Intro progress (eased) after `elapsed` ms. */
export function introProgress(elapsed: number, mode: "startup" | "standby"): number {
  const c = Math.min(Math.max(elapsed, 0) / (mode === "startup" ? 2000 : 5000), 1);
  return 1 - (1 - c) ** 3;
}

/** The cycle colour at time t. */
export function cycleColour(t: number): [number, number, number] {
  const pos = (Math.max(0, t) / CYCLE_MS) % CYCLE.length;
  const i = Math.floor(pos);
  const f = pos - i;
  const a = CYCLE[i];
  const b = CYCLE[(i + 1) % CYCLE.length];
  return [0, 1, 2].map((k) => a[k] + (b[k] - a[k]) * f) as [number, number, number];
}

interface Blob {
  base: number;
  phase: number;
  rotation: number;
  speed: number;
}

function makeBlobs(): Blob[] {
  return Array.from({ length: 8 }, (_, i) => ({ base: 130 + 15 * i, phase: Math.random() * Math.PI * 2, rotation: (i / 8) * Math.PI * 2, speed: 0.0015 + 0.0004 * i }));
}

function drawFrame(ctx: CanvasRenderingContext2D, w: number, h: number, t: number, blobs: Blob[], mode: "startup" | "standby") {
  const c = introProgress(t, mode);
  const [r, g, b] = cycleColour(t);
  ctx.globalCompositeOperation = "source-over";
  ctx.fillStyle = BG;
  ctx.fillRect(0, 0, w, h);
  const cx = w / 2;
  const cy = h / 2;
  ctx.globalCompositeOperation = "screen";
  blobs.forEach((blob, i) => {
    const radius = (blob.base + 12 * Math.sin(t * blob.speed + blob.phase)) * c;
    const turn = blob.rotation + t * blob.speed * 0.15;
    const shade = (20 * i) / 8;
    const colour = `${Math.max(0, Math.round(r - shade))}, ${Math.max(0, Math.round(g - shade))}, ${Math.max(0, Math.round(b - shade))}`;
    const alpha = 0.14 - (0.06 * i) / 8;
    ctx.beginPath();
    for (let p = 0; p <= 24; p++) {
      const a = (p / 24) * Math.PI * 2;
      const d = radius + 6 * Math.sin(4 * a + 0.001 * t) + 4 * Math.cos(6 * a + 0.0012 * t);
      const x = cx + Math.cos(a + turn) * d;
      const y = cy + Math.sin(a + turn) * d;
      if (p === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.closePath();
    ctx.fillStyle = `rgba(${colour}, ${alpha})`;
    ctx.fill();
    ctx.strokeStyle = `rgba(${colour}, ${alpha * 2})`;
    ctx.lineWidth = 1;
    ctx.stroke();
  });
  ctx.globalCompositeOperation = "source-over";
  const grad = ctx.createRadialGradient(cx, cy, 0, cx, cy, Math.max(0.001, 110 * c));
  grad.addColorStop(0, BG);
  grad.addColorStop(0.85, "rgba(3, 2, 8, 0.8)");
  grad.addColorStop(1, "rgba(3, 2, 8, 0)");
  ctx.fillStyle = grad;
  ctx.beginPath();
  ctx.arc(cx, cy, 120 * c, 0, Math.PI * 2);
  ctx.fill();
}

export interface StartupScreenProps {
  mode?: "startup" | "standby";
  onComplete?(): void;
  backgroundImage?: string;
  backgroundVideo?: string;
  backgroundAudio?: string;
  /** The splash length; the build setting when absent. */
  splashMs?: number;
  clock?: Clock;
}

const NOISE =
  "url(\"data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='200' height='200'><filter id='n'><feTurbulence type='fractalNoise' baseFrequency='0.65' numOctaves='3' stitchTiles='stitch'/></filter><rect width='100%25' height='100%25' filter='url(%23n)'/></svg>\")";

export function StartupScreen({ mode = "standby", onComplete, backgroundImage, backgroundVideo, backgroundAudio, splashMs, clock = realClock }: StartupScreenProps) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const done = useRef(onComplete);
  done.current = onComplete;
  const splash = splashMs ?? splashDuration();
  const run = startupRunMs(mode, splash);
  const [finished, setFinished] = useState(false);
  const bar = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const start = clock.now();
    let reported = false;
    const timer = clock.setTimeout(() => {
      if (reported) return;
      reported = true;
      setFinished(true);
      done.current?.();
    }, run);
    const el = canvas.current;
    const ctx = el?.getContext?.("2d") ?? null;
    let blobs = makeBlobs();
    const size = () => {
      if (!el) return;
      el.width = window.innerWidth;
      el.height = window.innerHeight;
      blobs = makeBlobs();
    };
    size();
    window.addEventListener("resize", size);
    let frame = 0;
    const paint = () => {
      const t = clock.now() - start;
      if (ctx && el) drawFrame(ctx, el.width, el.height, t, blobs, mode);
      if (bar.current) bar.current.style.width = `${Math.min(100, splash > 0 ? (t / splash) * 100 : 100)}%`;
      // The drawing stops on its last frame when the time is up.
      if (t < run) frame = requestAnimationFrame(paint);
    };
    if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(paint);
    return () => {
      clock.clearTimeout(timer);
      if (frame) cancelAnimationFrame(frame);
      window.removeEventListener("resize", size);
    };
  }, [mode, run, splash, clock]);

  return (
    <div className="kivo-startup" data-mode={mode} data-finished={String(finished)} style={{ position: "fixed", inset: 0, zIndex: 200, background: BG, overflow: "hidden" }}>
      {backgroundImage && !backgroundVideo && <img src={backgroundImage} alt="" className="kivo-startup-image" style={{ position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "cover", opacity: 0.4, animation: "kivo-startup-fade 1.2s ease-out" }} />}
      {backgroundVideo && <video src={backgroundVideo} className="kivo-startup-video" autoPlay loop muted playsInline style={{ position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "cover", opacity: 0.4, animation: "kivo-startup-fade 1.2s ease-out" }} />}
      {backgroundAudio && <audio src={backgroundAudio} autoPlay loop />}
      <canvas ref={canvas} style={{ position: "absolute", inset: 0, width: "100%", height: "100%" }} />
      <div style={{ position: "absolute", inset: 0, opacity: 0.1, backgroundImage: NOISE, pointerEvents: "none" }} />
      <style>{"@keyframes kivo-startup-fade { from { opacity: 0; } to { opacity: 0.4; } } @keyframes kivo-startup-pulse { 0%, 100% { opacity: 0.45; } 50% { opacity: 1; } }"}</style>
      {mode === "startup" && (
        <div style={{ position: "absolute", left: 0, right: 0, bottom: "12%", display: "flex", flexDirection: "column", alignItems: "center", gap: 14 }}>
          <div style={{ width: "min(500px, 70vw)", height: 2, background: "rgba(255,255,255,0.08)", borderRadius: 1, overflow: "hidden" }}>
            <div ref={bar} className="kivo-startup-progress" style={{ width: "0%", height: "100%", background: "rgba(255,255,255,0.7)" }} />
          </div>
          <div className="kivo-startup-caption" style={{ color: "rgba(255,255,255,0.6)", fontSize: 9, letterSpacing: "0.5em", textTransform: "uppercase", animation: "kivo-startup-pulse 2s steps(3, jump-none) 4" }}>
            Kivo System Initializing...
          </div>
        </div>
      )}
    </div>
  );
}
