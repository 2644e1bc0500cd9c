// The watch over playback the engine left waiting. The engine's fault (a dropped "buffering done")
// cannot be brought about on demand, so a scripted element stands in for it: an element meant to
// play, waiting, whose time stands still.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { STALL_MS, keepPlaying } from "./playback";

class Stalled extends EventTarget {
  paused = false;
  ended = false;
  error: MediaError | null = null;
  readyState = 2;
  duration = 9.6;
  /** What was done to it: "load", "play" and the times it was set to. */
  done: Array<string | number> = [];
  held: Array<[number, number]> = [[0, 9.6]];
  private time = 0.08;
  get currentTime() {
    return this.time;
  }
  set currentTime(t: number) {
    this.time = t;
    this.done.push(t);
  }
  get buffered() {
    const held = this.held;
    return { length: held.length, start: (i: number) => held[i][0], end: (i: number) => held[i][1] };
  }
  load() {
    this.done.push("load");
    this.time = 0;
  }
  play() {
    this.done.push("play");
    return Promise.resolve();
  }
  /** Time moves on, as when playback runs. */
  advance(s: number) {
    this.time += s;
  }
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const watch = (el: Stalled) => keepPlaying(el as unknown as HTMLMediaElement, globalThis as never);

describe("an element the engine left waiting", () => {
  test("with its whole file held and its time still, it is loaded again and played on from where it stood", () => {
    const el = new Stalled();
    watch(el);
    el.advance(5);
    el.dispatchEvent(new Event("waiting"));
    vi.advanceTimersByTime(STALL_MS - 500);
    expect(el.done).toEqual([]);
    vi.advanceTimersByTime(500);
    expect(el.done).toEqual(["load", "play"]);
    // The new pipeline plays from the start; it is sent back where it stood, once.
    el.dispatchEvent(new Event("playing"));
    expect(el.done).toEqual(["load", "play", 5.08]);
    el.dispatchEvent(new Event("playing"));
    expect(el.done).toHaveLength(3);
    // Once is enough until it waits again; stuck again, it is loaded again.
    vi.advanceTimersByTime(STALL_MS * 3);
    expect(el.done).toHaveLength(3);
    el.dispatchEvent(new Event("waiting"));
    vi.advanceTimersByTime(STALL_MS);
    expect(el.done).toEqual(["load", "play", 5.08, "load", "play"]);
  });

  test("stuck right at its start it simply plays again; paused meanwhile, it is not sent anywhere", () => {
    const el = new Stalled();
    watch(el);
    el.dispatchEvent(new Event("waiting"));
    vi.advanceTimersByTime(STALL_MS);
    el.dispatchEvent(new Event("playing"));
    expect(el.done).toEqual(["load", "play"]);
    const other = new Stalled();
    watch(other);
    other.advance(5);
    other.dispatchEvent(new Event("waiting"));
    vi.advanceTimersByTime(STALL_MS);
    other.paused = true;
    other.dispatchEvent(new Event("playing"));
    expect(other.done).toEqual(["load", "play"]);
  });

  test.each([
    ["its file still coming (a real wait for data)", (el: Stalled) => void (el.held = [[0, 1.2]])],
    ["paused by the operator", (el: Stalled) => void (el.paused = true)],
    ["failed", (el: Stalled) => void (el.error = { code: 2 } as MediaError)],
    ["a stream without an end", (el: Stalled) => void (el.duration = Infinity)],
    ["playing on by itself", (el: Stalled) => void setTimeout(() => void (el.readyState = 4), STALL_MS / 2)],
    ["its time moving", (el: Stalled) => void setInterval(() => el.advance(0.25), 250)],
  ])("is left alone when %s", (_what, make) => {
    const el = new Stalled();
    watch(el);
    make(el);
    el.dispatchEvent(new Event("waiting"));
    vi.advanceTimersByTime(STALL_MS * 4);
    expect(el.done).toEqual([]);
  });

  test("one watch per element, however often a view hands it over, and none once let go", () => {
    const el = new Stalled();
    const first = watch(el);
    expect(watch(el)).toBe(first);
    el.dispatchEvent(new Event("waiting"));
    el.dispatchEvent(new Event("waiting"));
    vi.advanceTimersByTime(STALL_MS);
    expect(el.done.filter((x) => x === "load")).toHaveLength(1);
    el.dispatchEvent(new Event("waiting"));
    el.dispatchEvent(new Event("emptied"));
    vi.advanceTimersByTime(STALL_MS * 3);
    expect(el.done.filter((x) => x === "load")).toHaveLength(1);
    first();
    el.dispatchEvent(new Event("waiting"));
    vi.advanceTimersByTime(STALL_MS * 3);
    expect(el.done.filter((x) => x === "load")).toHaveLength(1);
  });
});
