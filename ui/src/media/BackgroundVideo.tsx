// The looping, muted background video of the outputs, the console's monitors and the library's
// previews: it starts at once, shows the poster cached under its key until the first frame plays,
// keeps a poster of it, and reloads itself when loading fails or stalls.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { realClock, type Clock, type TimerId } from "../core/clock";
import { backgroundPosterCache, captureVideoFrame, markBackgroundLive, mediaThumbCache, releaseMediaElement, thumbCacheGet, thumbCachePut } from "./thumbs";

export { releaseMediaElement };

export const RETRY_DELAYS_MS = [200, 600, 1500] as const;
export const STALL_MS = 3000;
const POSTER_TRIES = 4;
const POSTER_RETRY_MS = 900;

export interface BackgroundVideoProps {
  /** An address the page loads as it is ("" loads nothing). */
  src: string;
  /** Class, placement and data-role of the video; the poster is laid over it in the same place. */
  className?: string;
  style?: CSSProperties;
  "data-role"?: string;
  /** The key its poster is cached under: the address by default; none for a blob address, which lasts only as long as its page. */
  posterKey?: string;
  showSpinner?: boolean;
  /** The surface this video reports to the background timing probe when it goes live itself. */
  liveSurface?: string;
  onFirstFrame?: () => void;
  /** Called once, when the video is seen playing. */
  onPlaying?: () => void;
  clock?: Clock;
}

function lookupPoster(key: string | undefined): string {
  if (!key) return "";
  return thumbCacheGet(backgroundPosterCache, key) || thumbCacheGet(mediaThumbCache, key);
}

const whenIdle = (fn: () => void, clock: Clock) =>
  typeof requestIdleCallback === "function" ? void requestIdleCallback(() => fn()) : void clock.setTimeout(fn, 50);

export function BackgroundVideo(props: BackgroundVideoProps) {
  const { src, className, style, "data-role": role, posterKey, showSpinner = true, liveSurface, onFirstFrame, onPlaying, clock = realClock } = props;
  const keyed = posterKey || src;
  const key = keyed && !keyed.startsWith("blob:") ? keyed : undefined;
  const ref = useRef<HTMLVideoElement>(null);
  const [started, setStarted] = useState(false);
  const [poster, setPoster] = useState(() => lookupPoster(key));
  const [held, setHeld] = useState("");
  const callbacks = useRef({ onFirstFrame, onPlaying, liveSurface });
  callbacks.current = { onFirstFrame, onPlaying, liveSurface };

  useEffect(() => {
    const video = ref.current;
    if (!video || !src) return;
    setHeld((h) => poster || h);
    setPoster(lookupPoster(key));
    setStarted(false);
    let gone = false;
    let first = false;
    let playingSeen = false;
    let retries = 0;
    let stall: TimerId | null = null;
    let retry: TimerId | null = null;
    const timers = new Set<TimerId>();
    const later = (fn: () => void, ms: number) => {
      const t = clock.setTimeout(() => {
        timers.delete(t);
        fn();
      }, ms);
      timers.add(t);
    };
    const stopTimers = () => {
      clock.clearTimeout(stall);
      clock.clearTimeout(retry);
      for (const t of timers) clock.clearTimeout(t);
      timers.clear();
    };
    const play = () => void video.play?.()?.catch?.(() => {});
    const armStall = () => {
      clock.clearTimeout(stall);
      stall = clock.setTimeout(recover, STALL_MS);
    };
    const recover = () => {
      if (first || retry !== null) return;
      clock.clearTimeout(stall);
      if (retries >= RETRY_DELAYS_MS.length) {
        first = true; // gives up waiting: the video is shown as it is
        setStarted(true);
        setHeld("");
        return;
      }
      retry = clock.setTimeout(() => {
        retry = null;
        video.load();
        play();
        armStall();
      }, RETRY_DELAYS_MS[retries++]);
    };
    const grabPoster = (tries: number) => {
      if (gone || !key || lookupPoster(key)) return;
      const frame = captureVideoFrame(video, backgroundPosterCache.width);
      if (frame.dataUrl && !frame.dark) {
        thumbCachePut(backgroundPosterCache, key, frame.dataUrl);
        setPoster(frame.dataUrl);
      } else if (tries + 1 < POSTER_TRIES) later(() => grabPoster(tries + 1), POSTER_RETRY_MS);
    };
    const firstFrame = () => {
      if (first) return;
      first = true;
      stopTimers();
      setStarted(true);
      setHeld("");
      callbacks.current.onFirstFrame?.();
      const surface = callbacks.current.liveSurface;
      if (surface) markBackgroundLive("video", src, surface);
      whenIdle(() => grabPoster(0), clock);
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
      [video, "error", recover],
      [window, "focus", play],
      [document, "visibilitychange", onVisible],
    ];
    for (const [t, e, f] of listeners) t.addEventListener(e, f);
    play();
    armStall();
    if (video.readyState >= 2) firstFrame();
    return () => {
      gone = true;
      for (const [t, e, f] of listeners) t.removeEventListener(e, f);
      stopTimers();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [src, key, clock]);

  useEffect(() => {
    const video = ref.current;
    return () => releaseMediaElement(video);
  }, []);

  const still = started ? "" : held || poster;
  const fit = style?.objectFit ?? "cover";
  const place: CSSProperties = { width: "100%", height: "100%", ...style, objectFit: fit };
  return (
    <>
      <video
        ref={ref}
        className={className}
        data-role={role}
        src={src || undefined}
        poster={poster || undefined}
        autoPlay
        loop
        muted
        playsInline
        preload="auto"
        style={place}
      />
      {still && <img src={still} alt="" style={{ position: "absolute", inset: 0, ...place }} />}
      {showSpinner && !started && !still && <div className="kivo-bg-video-spinner" role="status" aria-label="Loading video" />}
    </>
  );
}
