// Still pictures of videos: the two local-storage caches, frame grabbing with its darkness test and
// the page-wide limit of two videos decoded at once, and the background go-live timing.
import { assetPrefixOf, toDisplayUrl } from "../content/mediaLocation";
import { Notices, relayToWindow } from "../content/notices";

export interface StillCache {
  key: string;
  limit: number;
  width: number;
}

export const backgroundPosterCache: StillCache = { key: "kivo:bg-video-posters:v1", limit: 8, width: 480 };
export const mediaThumbCache: StillCache = { key: "kivo:media-thumbs:v1", limit: 256, width: 256 };

const memory = new Map<string, Map<string, string>>();

function memoryOf(cache: StillCache): Map<string, string> {
  let m = memory.get(cache.key);
  if (!m) memory.set(cache.key, (m = new Map()));
  return m;
}

/** Forgets the in-memory copies (a fresh page). */
export function resetStillCacheMemory(): void {
  memory.clear();
}

export function normalizeCacheKey(location: string): string {
  if (!location) return "";
  let key = location;
  try {
    key = decodeURIComponent(key);
  } catch {
    // keeps the text as it is
  }
  key = key.replace(/\\/g, "/");
  const prefix = assetPrefixOf(key);
  if (prefix) key = key.slice(prefix.length);
  else key = key.replace(/^file:\/\/(localhost)?\/?/i, "");
  key = key.replace(/^\/{1,2}\?\//, "");
  const drive = /^\/?([A-Za-z]):(\/.*)?$/.exec(key);
  if (drive) return "/" + drive[1].toLowerCase() + ":" + (drive[2] ?? "");
  if (key.includes("/") && !key.startsWith("/") && !key.includes("://")) key = "/" + key;
  return key;
}

function readStored(cache: StillCache): Record<string, string> {
  try {
    const parsed = JSON.parse(localStorage.getItem(cache.key) ?? "{}");
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export function thumbCacheGet(cache: StillCache, key: string): string {
  if (!key) return "";
  const norm = normalizeCacheKey(key);
  const mem = memoryOf(cache);
  if (mem.has(norm)) return mem.get(norm)!;
  if (mem.has(key)) return mem.get(key)!;
  const stored = readStored(cache);
  const value = typeof stored[norm] === "string" ? stored[norm] : typeof stored[key] === "string" ? stored[key] : "";
  mem.set(norm, value);
  return value;
}

export function thumbCachePut(cache: StillCache, key: string, value: string): void {
  if (!key || !value) return;
  const norm = normalizeCacheKey(key);
  const mem = memoryOf(cache);
  mem.set(norm, value);
  const stored = readStored(cache);
  stored[norm] = value;
  const keys = Object.keys(stored);
  for (let i = 0; keys.length - i > cache.limit; i++) {
    delete stored[keys[i]];
    mem.delete(keys[i]);
  }
  try {
    localStorage.setItem(cache.key, JSON.stringify(stored));
  } catch {
    // a full quota: the memory copy keeps the value
  }
}

/** Whether the frame's mean brightness is below 12 of 255; an unreadable (tainted) frame is not dark. */
export function isDarkFrame(context: CanvasRenderingContext2D, width: number, height: number): boolean {
  let data: Uint8ClampedArray;
  try {
    data = context.getImageData(0, 0, width, height).data;
  } catch {
    return false;
  }
  const pixels = data.length / 4;
  if (pixels === 0) return false;
  let sum = 0;
  for (let i = 0; i < data.length; i += 4) sum += (data[i] + data[i + 1] + data[i + 2]) / 3;
  return sum / pixels < 12;
}

function frameCanvas(video: HTMLVideoElement, width: number): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = Math.max(1, Math.round((width * video.videoHeight) / video.videoWidth));
  return canvas;
}

export function captureVideoFrame(video: HTMLVideoElement, width: number): { dataUrl: string; dark: boolean } {
  if (!video.videoWidth || !video.videoHeight) return { dataUrl: "", dark: true };
  try {
    const canvas = frameCanvas(video, width);
    const ctx = canvas.getContext("2d");
    if (!ctx) return { dataUrl: "", dark: true };
    ctx.drawImage(video, 0, 0, canvas.width, canvas.height);
    return { dark: isDarkFrame(ctx, canvas.width, canvas.height), dataUrl: canvas.toDataURL("image/jpeg", 0.7) };
  } catch {
    return { dataUrl: "", dark: true };
  }
}

export type Release = () => void;

export interface SlotLimiter {
  acquire(): Promise<Release>;
  cancel(waiter: Promise<Release>): void;
  readonly pending: number;
  readonly inFlight: number;
}

export function createSlotLimiter(n: number): SlotLimiter {
  let inFlight = 0;
  const queue: { promise: Promise<Release>; grant: () => void }[] = [];
  const release = () => {
    let done = false;
    return () => {
      if (done) return;
      done = true;
      inFlight = Math.max(0, inFlight - 1);
      const next = queue.shift();
      if (next) next.grant();
    };
  };
  return {
    acquire() {
      if (inFlight < n) {
        inFlight++;
        return Promise.resolve(release());
      }
      let grant!: () => void;
      const promise = new Promise<Release>((resolve) => {
        grant = () => {
          inFlight++;
          resolve(release());
        };
      });
      queue.push({ promise, grant });
      return promise;
    },
    cancel(waiter) {
      const i = queue.findIndex((q) => q.promise === waiter);
      if (i >= 0) queue.splice(i, 1);
    },
    get pending() {
      return queue.length;
    },
    get inFlight() {
      return inFlight;
    },
  };
}

/** Shared by everything in the page that decodes a video to grab a frame. */
export const frameDecodeSlots = createSlotLimiter(2);

export const SEEK_FRACTIONS = [0.5, 0.75, 0.1];

/** Where a frame grab seeks: a fraction of the duration, never past 10 s; 0.1 s without a duration. */
export function seekTime(duration: number, fraction: number): number {
  return Number.isFinite(duration) && duration > 0 ? Math.min(duration * fraction, 10) : 0.1;
}

export interface SnapOptions {
  width?: number;
  quality?: number;
  seekFraction?: number;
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

export async function snapVideoFrame(source: string | HTMLVideoElement, options: number | SnapOptions = {}): Promise<string> {
  const opts = typeof options === "number" ? { width: options } : options;
  const width = opts.width ?? 320;
  const quality = opts.quality ?? 0.75;
  const fractions = [opts.seekFraction ?? 0.25, ...SEEK_FRACTIONS];
  if (typeof source !== "string") return captureVideoFrame(source, width).dataUrl;
  if (!source) return "";
  const src = source.startsWith("indexeddb://") ? source : toDisplayUrl(source);
  const release = await frameDecodeSlots.acquire();
  const video = document.createElement("video");
  try {
    return await new Promise<string>((resolve) => {
      let step = 0;
      let seeking = false;
      const timer = setTimeout(() => resolve(""), 1800);
      const finish = (v: string) => {
        clearTimeout(timer);
        resolve(v);
      };
      video.preload = "metadata";
      video.autoplay = false;
      video.muted = true;
      video.playsInline = true;
      if (!/^(blob:|data:)/.test(src)) video.crossOrigin = "anonymous";
      const seek = () => {
        seeking = true;
        video.currentTime = seekTime(video.duration, fractions[step]);
      };
      video.addEventListener("loadedmetadata", () => !seeking && seek());
      video.addEventListener("loadeddata", () => !seeking && seek());
      video.addEventListener("error", () => finish(""));
      video.addEventListener("seeked", () => {
        if (!video.videoWidth || !video.videoHeight) return finish("");
        try {
          const canvas = frameCanvas(video, width);
          const ctx = canvas.getContext("2d");
          if (!ctx) return finish("");
          ctx.drawImage(video, 0, 0, canvas.width, canvas.height);
          if (isDarkFrame(ctx, canvas.width, canvas.height) && step < fractions.length - 1) {
            step++;
            return seek();
          }
          finish(canvas.toDataURL("image/jpeg", quality));
        } catch (e) {
          console.warn("[snapVideoFrame] Failed to snap frame from canvas:", e);
          finish("");
        }
      });
      video.src = src;
    });
  } finally {
    releaseMediaElement(video);
    release();
  }
}

export function isVideoUrl(location: string): boolean {
  if (!location) return false;
  if (location.startsWith("data:video")) return true;
  if (location.startsWith("data:image")) return false;
  return /\.(mp4|mov|webm|m4v|ogv)([?#].*)?$/i.test(location);
}

interface Measurement {
  type: string;
  identifier: string;
  startTime: number;
}
let measurement: Measurement | null = null;

const now = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

export function markBackgroundStart(type: string, identifier: string): void {
  measurement = { type, identifier: identifier.trim(), startTime: now() };
  try {
    performance.mark("bg-start:" + type);
  } catch {
    // marks are optional
  }
}

/** A background that went live on a surface, with the time since the operator picked it. */
export type BackgroundLiveNotice = { kind: "live"; type: string; identifier: string; durationMs: number; surface: string };

const liveNotices = new Notices<BackgroundLiveNotice>("BackgroundTiming");

/** Hears every measured go-live once; answers the unsubscribe. */
export function subscribeBackgroundLive(listener: (notice: BackgroundLiveNotice) => void): () => void {
  return liveNotices.subscribe(listener);
}

relayToWindow({ subscribe: subscribeBackgroundLive }, ({ kind: _kind, ...detail }) => [{ name: "kivo:background-live", detail }]);

export function markBackgroundLive(
  type: string,
  identifier: string,
  surface = "viewport",
  log: (line: string) => void = (l) => console.info(l),
): number {
  if (!measurement) return 0;
  const durationMs = Math.max(0, Math.round((now() - measurement.startTime) * 10) / 10);
  log(`[BackgroundTiming] Go-Live: type=${type} surface=${surface} duration=${durationMs}ms id=${identifier.slice(0, 60)}`);
  try {
    performance.measure("bg-live:" + type, "bg-start:" + measurement.type);
  } catch {
    // the start mark may be gone
  }
  measurement = null;
  liveNotices.announce({ kind: "live", type, identifier, durationMs, surface });
  return durationMs;
}
