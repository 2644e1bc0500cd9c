// The looping, muted background video used on outputs and previews: shows a still until the first
// frame plays, keeps a poster of it, and reloads itself when loading fails or stalls.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { toDisplayUrl } from "./location";
import { backgroundPosterCache, captureVideoFrame, markBackgroundLive, mediaThumbCache, thumbCacheGet, thumbCachePut } from "./thumbs";

export const RETRY_DELAYS_MS = [200, 600, 1500];
export const STALL_MS = 3000;
const POSTER_TRIES = 4;
const POSTER_RETRY_MS = 900;

export interface BackgroundVideoProps {
  src: string;
  className?: string;
  posterKey?: string;
  showSpinner?: boolean;
  onFirstFrame?: () => void;
  onPlaying?: () => void;
  /** Placement of the whole element (its object fit applies to the video). */
  style?: CSSProperties;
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

export function playableSource(src: string): string {
  return /^(blob:|data:|asset:|http:\/\/|https:\/\/)/.test(src) ? src : toDisplayUrl(src);
}

function lookupPoster(key: string | undefined): string {
  if (!key) return "";
  return thumbCacheGet(backgroundPosterCache, key) || thumbCacheGet(mediaThumbCache, key);
}

const whenIdle = (fn: () => void) =>
  typeof requestIdleCallback === "function" ? requestIdleCallback(() => fn()) : window.setTimeout(fn, 50);

export function BackgroundVideo({ src, className, posterKey, showSpinner = true, onFirstFrame, onPlaying, style, "data-role": role }: BackgroundVideoProps) {
  const source = playableSource(src);
  const key = posterKey || (source.startsWith("blob:") ? undefined : source);
  const ref = useRef<HTMLVideoElement>(null);
  const [started, setStarted] = useState(false);
  const [poster, setPoster] = useState(() => lookupPoster(key));
  const [held, setHeld] = useState("");
  const callbacks = useRef({ onFirstFrame, onPlaying });
  callbacks.current = { onFirstFrame, onPlaying };

  useEffect(() => {
    const video = ref.current;
    if (!video) return;
    setHeld((h) => poster || h);
    setPoster(lookupPoster(key));
    setStarted(false);
    const timers = new Set<number>();
    const later = (fn: () => void, ms: number) => {
      const t = window.setTimeout(() => {
        timers.delete(t);
        fn();
      }, ms);
      timers.add(t);
    };
    let first = false;
    let playingSeen = false;
    let retries = 0;
    let stall = 0;
    const play = () => void video.play?.()?.catch?.(() => {});
    const armStall = () => {
      window.clearTimeout(stall);
      stall = window.setTimeout(retry, STALL_MS);
    };
    const retry = () => {
      if (first) return;
      window.clearTimeout(stall);
      if (retries >= RETRY_DELAYS_MS.length) {
        first = true; // gives up waiting: the video is shown as it is
        setStarted(true);
        setHeld("");
        return;
      }
      later(() => {
        video.load();
        play();
        armStall();
      }, RETRY_DELAYS_MS[retries++]);
    };
    const grabPoster = (tries: number) => {
      if (!key || thumbCacheGet(backgroundPosterCache, key) || thumbCacheGet(mediaThumbCache, key)) return;
      const frame = captureVideoFrame(video, backgroundPosterCache.width);
      if (frame.dataUrl && !frame.dark) {
        thumbCachePut(backgroundPosterCache, key, frame.dataUrl);
        setPoster(frame.dataUrl);
      } else if (tries + 1 < POSTER_TRIES) later(() => grabPoster(tries + 1), POSTER_RETRY_MS);
    };
    const firstFrame = () => {
      if (first) return;
      first = true;
      window.clearTimeout(stall);
      for (const t of timers) window.clearTimeout(t);
      timers.clear();
      setStarted(true);
      setHeld("");
      callbacks.current.onFirstFrame?.();
      markBackgroundLive("video", source, className || "background-video");
      whenIdle(() => grabPoster(0));
    };
    const progress = () => {
      if (playingSeen) return;
      if (video.currentTime > 0 || video.readyState >= 3) {
        playingSeen = true;
        callbacks.current.onPlaying?.();
      }
    };
    const onData = () => {
      play();
      firstFrame();
    };
    const onVisible = () => document.visibilityState === "visible" && play();
    const listeners: [EventTarget, string, EventListener][] = [
      [video, "loadeddata", onData],
      [video, "canplay", onData],
      [video, "playing", firstFrame],
      [video, "playing", progress],
      [video, "timeupdate", progress],
      [video, "error", retry],
      [window, "focus", play],
      [document, "visibilitychange", onVisible],
    ];
    for (const [t, e, f] of listeners) t.addEventListener(e, f);
    play();
    armStall();
    if (video.readyState >= 2) firstFrame();
    return () => {
      for (const [t, e, f] of listeners) t.removeEventListener(e, f);
      window.clearTimeout(stall);
      for (const t of timers) window.clearTimeout(t);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [source, key]);

  useEffect(() => {
    const video = ref.current;
    return () => releaseMediaElement(video);
  }, []);

  const still = started ? "" : held || poster;
  const fit = style?.objectFit ?? "cover";
  return (
    <div className={className} data-role={role} style={{ position: "relative", width: "100%", height: "100%", ...style }}>
      <video
        ref={ref}
        src={source}
        poster={poster || undefined}
        autoPlay
        loop
        muted
        playsInline
        preload="auto"
        style={{ width: "100%", height: "100%", objectFit: fit }}
      />
      {still && <img src={still} alt="" style={{ position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: fit }} />}
      {showSpinner && !started && !still && <div className="kivo-bg-video-spinner" role="status" aria-label="Loading video" />}
    </div>
  );
}
