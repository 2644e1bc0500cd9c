// A looping, muted background video that starts at once and recovers by itself when its load
// stalls. (The media library's element, with its cached poster frames, takes this place when it
// exists.)
import { useEffect, useRef, type CSSProperties } from "react";
import { realClock, type Clock, type TimerId } from "../../core/clock";

export const STALL_MS = 3000;
export const RETRY_DELAYS_MS = [200, 600, 1500] as const;

export interface BackgroundVideoProps {
  src: string;
  className?: string;
  style?: CSSProperties;
  posterKey?: string;
  onFirstFrame?(): void;
  onPlaying?(): void;
  clock?: Clock;
  "data-role"?: string;
}

/** Stops a media element and frees its decoder. */
export function releaseMediaElement(el: HTMLMediaElement | null | undefined): void {
  if (!el) return;
  try {
    el.pause();
    el.removeAttribute("src");
    el.load();
  } catch {
    // an element already torn down
  }
}

export function BackgroundVideo({ src, className, style, onFirstFrame, onPlaying, clock = realClock, "data-role": role }: BackgroundVideoProps) {
  const ref = useRef<HTMLVideoElement | null>(null);
  const callbacks = useRef({ onFirstFrame, onPlaying });
  callbacks.current = { onFirstFrame, onPlaying };

  useEffect(() => {
    const el = ref.current;
    if (!el || !src) return;
    let started = false;
    let retries = 0;
    let stall: TimerId | null = null;
    let retry: TimerId | null = null;
    const play = () => {
      const p = el.play();
      if (p && typeof p.catch === "function") p.catch(() => {});
    };
    const armStall = () => {
      clock.clearTimeout(stall);
      stall = clock.setTimeout(recover, STALL_MS);
    };
    const recover = () => {
      if (started || retry !== null) return;
      if (retries >= RETRY_DELAYS_MS.length) {
        started = true; // given up: shown as it is, no more retries
        return;
      }
      const wait = RETRY_DELAYS_MS[retries++];
      retry = clock.setTimeout(() => {
        retry = null;
        el.load();
        play();
        armStall();
      }, wait);
    };
    const firstFrame = () => {
      if (started) return;
      started = true;
      clock.clearTimeout(stall);
      clock.clearTimeout(retry);
      callbacks.current.onFirstFrame?.();
    };
    const playing = () => {
      firstFrame();
      callbacks.current.onPlaying?.();
    };
    const again = () => play();
    el.addEventListener("loadeddata", firstFrame);
    el.addEventListener("canplay", firstFrame);
    el.addEventListener("loadeddata", again);
    el.addEventListener("canplay", again);
    el.addEventListener("playing", playing);
    el.addEventListener("error", recover);
    play();
    armStall();
    if (el.readyState >= 2) firstFrame();
    return () => {
      clock.clearTimeout(stall);
      clock.clearTimeout(retry);
      el.removeEventListener("loadeddata", firstFrame);
      el.removeEventListener("canplay", firstFrame);
      el.removeEventListener("loadeddata", again);
      el.removeEventListener("canplay", again);
      el.removeEventListener("playing", playing);
      el.removeEventListener("error", recover);
    };
  }, [src, clock]);

  useEffect(() => {
    const el = ref.current;
    return () => releaseMediaElement(el);
  }, []);

  return <video ref={ref} className={className} style={style} data-role={role} src={src || undefined} autoPlay loop muted playsInline preload="auto" />;
}
