import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { ManualClock, type Clock } from "../../core/clock";
import { guidedSearch } from "../render/fitSearch";
import { stageFit } from "./FitText";
import { StageDisplay } from "./StageDisplay";
import {
  baseSizePx, countdownEnd, countdownText, findFollowingVerse, FitSearch, remainingSeconds, scaledFontSize, secondsToTarget, wallClock, type VerseLike, type VerseSource,
} from "./stageModel";

afterEach(cleanup);

describe("auto-fit search", () => {
  const fitsBelow = (limit: number) => (scale: number) => ({ boxWidth: 1000, boxHeight: 500, contentWidth: 1000, contentHeight: 500 * (scale / limit) });
  const run = (base: number, shape: (scale: number) => { boxWidth: number; boxHeight: number; contentWidth: number; contentHeight: number }) => {
    const search = new FitSearch(base);
    let scale = 1;
    let measurements = 0;
    for (;;) {
      measurements++;
      const r = search.step(shape(scale));
      if (r.kind === "probe") scale = r.scale;
      else return { ...r, measurements };
    }
  };

  test("a lyric that fits at full size stops after one measurement", () => expect(run(120, fitsBelow(2))).toEqual({ kind: "done", scale: 1, overflowing: false, measurements: 1 }));

  test("a lyric that fits at 0.6 settles just under it within eleven measurements", () => {
    const r = run(120, fitsBelow(0.6));
    if (r.kind === "retry") throw new Error("the search did not settle");
    expect(r.scale).toBeLessThanOrEqual(0.6);
    expect(r.scale).toBeGreaterThan(0.59);
    expect(r.overflowing).toBe(false);
    expect(r.measurements).toBeLessThanOrEqual(11);
  });

  test("a very long lyric at 120 px stops at 24 px and overflows", () => expect(run(120, fitsBelow(0.05))).toMatchObject({ kind: "done", scale: 0.2, overflowing: true }));

  test("measured from where the last text fitted, the search reaches the answer it reaches from full size", () => {
    for (const base of [20, 72, 120, 0])
      for (const t of [0.05, 0.2, 0.21, 0.33, 0.5, 0.6, 0.777, 0.99, 1, 1.5]) {
        const plain = stageFit(base, (x) => x <= t);
        for (const start of [1, 0.25, 0.6, t, t * 1.05]) {
          let tries = 0;
          const probe = (x: number) => (tries++, { fits: x <= t, guess: t });
          expect(guidedSearch((fits) => stageFit(base, fits), probe, { measure: start }), `base ${base}, threshold ${t}, start ${start}`).toEqual(plain);
          expect(tries).toBeLessThanOrEqual(3);
        }
      }
    // The search alone, as the step-by-step search takes it.
    expect(run(120, fitsBelow(0.6))).toMatchObject(stageFit(120, (x) => x <= 0.6));
    expect(stageFit(120, () => false)).toEqual({ scale: 0.2, overflowing: true });
  });

  test.each([[20, 1], [120, 0.2], [0, 0.35]])("base %i px floors at %d", (base, floor) => expect(new FitSearch(base).floor).toBeCloseTo(floor));

  test("a hidden window is measured again 40 times, then the search gives up", () => {
    const search = new FitSearch(120);
    const none = { boxWidth: 0, boxHeight: 0, contentWidth: 0, contentHeight: 0 };
    for (let i = 0; i < 40; i++) expect(search.step(none).kind).toBe("retry");
    expect(search.step(none)).toEqual({ kind: "gave-up", scale: 1, overflowing: false });
  });

  test.each([
    [120, 1, 120], ["96px", 1, 96], ["96", 1, 96], ["4vw", 1, 0], [undefined, 1, 0],
  ])("base size of %j", (size, _s, want) => expect(baseSizePx(size)).toBe(want));

  test.each([
    [120, 0.5, "60px"], ["85px", 0.33, "28px"], ["4vw", 0.3337, "1.335vw"], ["2.5rem", 0.5, "1.25rem"], ["12", 0.5, "6px"], ["large", 0.5, "large"],
  ])("%j at %d is %s", (size, scale, want) => expect(scaledFontSize(size, scale)).toBe(want));
});

describe("countdown", () => {
  test.each([
    [300, {}, "05:00"], [300, { showHours: true }, "00:05:00"], [300, { showSeconds: false }, "05"], [3725, {}, "01:02:05"],
    [3725, { showSeconds: false }, "01:02"], [0, {}, "00:00"], [0, { completedMessage: "Service Starting Soon" }, "Service Starting Soon"],
  ])("%i s with %j shows %s", (s, c, want) => expect(countdownText(s, c)).toBe(want));

  test("a target time already passed counts to tomorrow", () => {
    expect(secondsToTarget("09:30:00", new Date(2026, 2, 1, 10, 0, 0))).toBe(84600);
    expect(countdownText(84600, {})).toBe("23:30:00");
    expect(secondsToTarget("10:15", new Date(2026, 2, 1, 10, 0, 0))).toBe(900);
  });

  test("the remaining time follows a fixed end instant, so a late tick shows the right time", () => {
    const start = 1_000_000;
    const end = countdownEnd({ duration: 300 }, start);
    expect(remainingSeconds(end, start)).toBe(300);
    expect(remainingSeconds(end, start + 1000)).toBe(299);
    expect(remainingSeconds(end, start + 61_000)).toBe(239);
    expect(remainingSeconds(end, start + 299_600)).toBe(0);
    expect(remainingSeconds(end, start + 400_000)).toBe(0);
    expect(countdownEnd({ duration: 0 }, start)).toBe(start + 300_000);
  });

  test("on the stage: a throttled window catches up at its next tick; a settings change restarts", () => {
    // A clock whose timers fire only when told: one tick may come long after the last.
    let now = 50_000;
    const ticks = new Map<number, () => void>();
    let id = 0;
    const clock = {
      now: () => now,
      setTimeout: (fn: () => void) => (ticks.set(++id, fn), id),
      clearTimeout: (i: number | null | undefined) => void ticks.delete(i as number),
      setInterval: (fn: () => void) => (ticks.set(++id, fn), id),
      clearInterval: (i: number | null | undefined) => void ticks.delete(i as number),
    };
    const tick = (ms: number) =>
      act(() => {
        now += ms;
        const due = [...ticks];
        ticks.clear();
        due.forEach(([, fn]) => fn());
      });
    const style = { countdown: { mode: "duration", duration: 120, completedMessage: "Go" } };
    const view = render(<StageDisplay activeTab="bible" currentItem="" currentSlide={0} resolvedContent={null} styleSettings={style} clock={clock as Clock} />);
    const shown = () => view.container.querySelector(".kivo-stage-countdown-time")!.textContent;
    expect(shown()).toBe("02:00");
    tick(1000);
    expect(shown()).toBe("01:59");
    tick(41_000);
    expect(shown()).toBe("01:18");
    tick(200_000);
    expect(shown()).toBe("Go");
    view.rerender(<StageDisplay activeTab="bible" currentItem="" currentSlide={0} resolvedContent={null} styleSettings={{ countdown: { ...style.countdown, duration: 60 } }} clock={clock as Clock} />);
    expect(shown()).toBe("01:00");
  });

  test("the wall clock is 24-hour", () => expect(wallClock(new Date(2026, 0, 1, 21, 5, 9))).toBe("21:05:09"));
});

describe("the following verse", () => {
  const source = (verses: Record<string, VerseLike>, next: Record<string, string> = {}): VerseSource & { asked: string[] } => {
    const asked: string[] = [];
    return {
      asked,
      getVerse: async (v, b, c, n) => (asked.push(`${v}:${b}:${c}:${n}`), verses[`${v}:${b}:${c}:${n}`] ?? null),
      getNextVerse: async (id) => (asked.push(`next ${id}`), next[id] ?? null),
      getVerseById: async (id) => verses[id] ?? null,
    };
  };
  test.each([
    ["the next number in the chapter", { book: "John", chapter: 3, verse: 16, version: "KJV" }, { "KJV:John:3:17": { id: "KJV:John:3:17" } }, {}, "KJV:John:3:17"],
    ["after a range, the verse after its end", { book: "John", chapter: 3, verse: 16, verseEnd: 18, translation: "NIV" }, { "NIV:John:3:19": { id: "NIV:John:3:19" } }, {}, "NIV:John:3:19"],
    ["the last of a chapter: verse 1 of the next", { book: "John", chapter: 3, verse: 36 }, { "KJV:John:4:1": { id: "KJV:John:4:1" } }, {}, "KJV:John:4:1"],
    ["the last of a book: the Bible's next", { book: "Malachi", chapter: 4, verse: 6 }, { "KJV:Matthew:1:1": { id: "KJV:Matthew:1:1" } }, { "KJV:Malachi:4:6": "KJV:Matthew:1:1" }, "KJV:Matthew:1:1"],
    ["the end of the Bible: none", { book: "Revelation", chapter: 22, verse: 21 }, {}, {}, undefined],
  ])("%s", async (_n, verse, verses, next, want) => expect((await findFollowingVerse(verse, source(verses, next)))?.id).toBe(want));
});

describe("stage content", () => {
  const bible: VerseSource = { getVerse: async () => null, getNextVerse: async () => null, getVerseById: async () => null };
  const stage = (extra: Record<string, unknown>) =>
    render(<StageDisplay activeTab="songs" currentItem="Morning" currentSlide={0} resolvedContent={null} styleSettings={{}} bible={bible} clock={new ManualClock()} {...extra} />);

  test.each([
    ["song: the upcoming lyric's first line", { resolvedContent: { type: "songs", song: { lyrics: ["one\ntwo", "three\nfour"] } } }, ".kivo-stage-next-lyric", "Upcoming Lyricthree..."],
    ["note: the next point without tags", { activeTab: "notes", resolvedContent: { type: "notes", note: { title: "Hope", content: "<p>First point.</p><p><b>Second</b> point.</p>" } } }, ".kivo-stage-next-note", "Next PointSecond point."],
  ])("%s", (_n, extra, selector, want) => {
    const v = stage(extra);
    expect(v.container.innerHTML).toContain(selector.slice(1));
    expect(v.container.querySelector(selector)!.textContent).toBe(want);
  });

  test("the last lyric has no next box; nothing live is the standby; the footer names the feed and slide", () => {
    const v = stage({ currentSlide: 1, resolvedContent: { type: "songs", song: { lyrics: ["one", "two"] } }, feedSource: "preview" });
    expect(v.container.querySelector(".kivo-stage-next")).toBeNull();
    expect(v.container.querySelector(".kivo-stage-feed")!.textContent).toBe("Preview Feed");
    expect(v.container.querySelector(".kivo-stage-kind")!.textContent).toBe("Song / Lyrics");
    expect(v.container.querySelector(".kivo-stage-slide")!.textContent).toBe("SLIDE 2");
    cleanup();
    // Nothing live (the console's tab and slide as a fresh start has them): no kind and no slide named.
    const idle = stage({ activeTab: "bible", currentSlide: 1 });
    expect(idle.container.querySelector(".kivo-stage-hint")!.textContent).toBe("Waiting for content...");
    expect(idle.container.querySelector("footer")!.textContent).toMatch(/^\d\d:\d\d(:\d\d)?\s*\d\d:\d\d:\d\dLive Feed$/);
    expect(idle.container.querySelector(".kivo-stage-kind")!.textContent).toBe("");
    expect(idle.container.querySelector(".kivo-stage-slide")).toBeNull();
    cleanup();
    const custom = stage({ activeTab: "x-custom", resolvedContent: { type: "x-custom" } });
    expect(custom.container.querySelector(".kivo-stage-kind")!.textContent).toBe("x-custom");
  });

  // [content, the footer's title] — the item's id, also passed in, never shows.
  test.each([
    [{ type: "songs", song: { id: "s_grace_va", title: "Amazing Grace", lyrics: ["one"] } }, "Amazing Grace"],
    [{ type: "bible", verse: { id: "KJV:John:3:16", book: "John", chapter: 3, verse: 16, text: "For God" } }, "John 3:16 (KJV)"],
    [{ type: "notes", note: { id: "n1", title: "Order of Service", content: "Welcome" } }, "Order of Service"],
    [{ type: "media_player", mediaItem: { id: "/home/a/MediaPlayer/clip.mp4", name: "clip.mp4" } }, "clip.mp4"],
    [{ type: "media", mediaItem: { id: "m-123", name: "Sunrise" } }, "Sunrise"],
    [{ type: "powerpoint", slideHtml: "asset://slide.png" }, ""],
    [{ type: "games" }, ""],
    [null, ""],
  ])("the footer names %o as %j", (content, want) => {
    const v = stage({ currentItem: "internal-id-42", resolvedContent: content });
    expect(v.container.querySelector(".kivo-stage-title")!.textContent).toBe(want);
    expect(v.container.querySelector("footer")!.textContent).not.toContain("internal-id-42");
  });

  test("a failed verse lookup leaves no next box and is logged", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const failing: VerseSource = { getVerse: async () => { throw new Error("gone"); }, getNextVerse: async () => null, getVerseById: async () => null };
    const v = stage({ activeTab: "bible", bible: failing, resolvedContent: { type: "bible", verse: { book: "John", chapter: 3, verse: 16, text: "For God" } } });
    await act(async () => {});
    expect(v.container.querySelector(".kivo-stage-next")).toBeNull();
    expect(error.mock.calls[0][0]).toBe("[StageDisplay] Failed to fetch next Bible verse:");
    error.mockRestore();
  });
});
