import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { BackgroundVideo } from "./BackgroundVideo";
import { backgroundPosterCache, resetStillCacheMemory, thumbCachePut } from "./thumbs";

// jsdom has no media pipeline: loading and playing are recorded, events are sent by the test.
let loads = 0;
beforeEach(() => {
  loads = 0;
  localStorage.clear();
  resetStillCacheMemory();
  vi.useFakeTimers();
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => void loads++);
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("BackgroundVideo", () => {
  test("a source that fails retries after 200, 600 and 1500 ms, then gives up: poster and spinner go", () => {
    thumbCachePut(backgroundPosterCache, "https://h/clip.mp4", "data:image/jpeg;poster");
    const { container } = render(<BackgroundVideo src="https://h/clip.mp4" />);
    const video = container.querySelector("video")!;
    expect(container.querySelector("img")!.getAttribute("src")).toBe("data:image/jpeg;poster");
    const at: number[] = [];
    for (const wait of [200, 600, 1500]) {
      act(() => void video.dispatchEvent(new Event("error")));
      act(() => void vi.advanceTimersByTime(wait - 1));
      const before = loads;
      act(() => void vi.advanceTimersByTime(1));
      at.push(loads - before);
    }
    expect(at).toEqual([1, 1, 1]);
    act(() => void video.dispatchEvent(new Event("error")));
    act(() => void vi.advanceTimersByTime(10_000));
    expect(loads).toBe(3);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector('[role="status"]')).toBeNull();
  });

  test("a stall without a first frame retries after 3000 ms; the first frame ends waiting and calls back once", () => {
    const first = vi.fn();
    const { container } = render(<BackgroundVideo src="https://h/b.webm" onFirstFrame={first} />);
    const video = container.querySelector("video")!;
    expect(container.querySelector('[role="status"]')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(3000 + 200));
    expect(loads).toBe(1);
    act(() => void video.dispatchEvent(new Event("canplay")));
    act(() => void video.dispatchEvent(new Event("playing")));
    expect(first).toHaveBeenCalledTimes(1);
    expect(container.querySelector('[role="status"]')).toBeNull();
    act(() => void vi.advanceTimersByTime(20_000));
    expect(loads).toBe(1);
  });
});
