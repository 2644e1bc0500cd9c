// Playback that the desktop's media engine left waiting with the whole file in hand.
//
// The engine pauses an element's pipeline while it buffers and starts it again when it hears that
// buffering is done. When play() comes right after a file has loaded, on a busy machine, the
// load's own buffering notes can reach it after playback began: the first pauses the pipeline,
// and the "done" that follows arrives while the pipeline is still changing state and is dropped.
// The element then claims to play (not paused, no error) but waits for data it already has, and
// its time never moves again; a seek does not wake it (its "done" can be dropped the same way).
// So an element meant to play that has every byte of its file and whose time stands still for a
// while is loaded again and played on from where it stood, which gives it a new pipeline. One
// still receiving its file (a real wait for data) is left alone.

/** How long an element with its whole file may stand still while meant to play. */
export const STALL_MS = 2500;

/** `HTMLMediaElement.HAVE_FUTURE_DATA`: data for the current frame and some after it. */
const HAVE_FUTURE_DATA = 3;

interface Timers {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(id: unknown): void;
}

/** The element has its whole file from where it stands to its end. */
function wholeFileHeld(el: HTMLMediaElement): boolean {
  const d = el.duration;
  if (!Number.isFinite(d) || d <= 0) return false;
  const b = el.buffered;
  for (let i = 0; i < b.length; i++) {
    if (b.start(i) <= el.currentTime + 0.05 && b.end(i) >= d - 0.05) return true;
  }
  return false;
}

const watched = new WeakMap<HTMLMediaElement, () => void>();

/**
 * Watches `el` from each "waiting" until it plays on, is paused or is let go, and loads it again
 * where it stood once it stands still with its whole file held. Gives what stops the watch; an
 * element already watched keeps its one watch (a view may hand the same element over on every
 * draw).
 */
export function keepPlaying(el: HTMLMediaElement, timers: Timers = globalThis as unknown as Timers): () => void {
  const have = watched.get(el);
  if (have) return have;
  // A stand-in element that takes no listeners (a test's) is not watched.
  if (typeof el.addEventListener !== "function") return () => {};
  // A stand-in window without timers (a test's) uses the global ones.
  const t: Timers = typeof timers?.setInterval === "function" ? timers : (globalThis as unknown as Timers);
  let watch: unknown;
  let last = -1;
  let still = 0;
  let resumeAt: number | undefined;
  const step = STALL_MS / 5;
  const stop = () => {
    if (watch !== undefined) t.clearInterval(watch);
    watch = undefined;
  };
  const look = () => {
    if (el.paused || el.ended || el.error || el.readyState >= HAVE_FUTURE_DATA) {
      stop();
      return;
    }
    if (el.currentTime !== last) {
      last = el.currentTime;
      still = 0;
      return;
    }
    still += step;
    if (still < STALL_MS || !wholeFileHeld(el)) return;
    stop();
    // Played again at once (so that a pause the page asks for meanwhile still holds), and sent
    // back where it stood once it plays: a seek before the new pipeline is ready can leave the
    // play waiting for good.
    resumeAt = el.currentTime;
    try {
      el.load();
      void el.play()?.catch(() => {});
    } catch {
      // an element let go meanwhile: nothing to play on
    }
  };
  const playing = () => {
    const at = resumeAt;
    resumeAt = undefined;
    if (at !== undefined && !el.paused && at > el.currentTime + 0.25) el.currentTime = at;
  };
  const waiting = () => {
    if (watch !== undefined) return;
    last = el.currentTime;
    still = 0;
    watch = t.setInterval(look, step);
  };
  el.addEventListener("waiting", waiting);
  el.addEventListener("emptied", stop);
  el.addEventListener("playing", playing);
  const unwatch = () => {
    stop();
    el.removeEventListener("waiting", waiting);
    el.removeEventListener("emptied", stop);
    el.removeEventListener("playing", playing);
    watched.delete(el);
  };
  watched.set(el, unwatch);
  return unwatch;
}
