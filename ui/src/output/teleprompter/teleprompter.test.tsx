import { cleanup, render, fireEvent } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { ManualClock } from "../../core/clock";
import { AutoAdvance } from "./autoAdvance";
import {
  activeLineIndex, anchorTranslate, characterAnimation, flattenLyrics, focusCurve, isPlaceholder, lineAnchor, panelDuration, presetName,
  projectorDuration, simulatorStepMs, transitionLengthText,
} from "./teleprompterModel";
import { TeleprompterView } from "./TeleprompterView";
import { TeleprompterSettingsDialog, stepperValue } from "./TeleprompterSettingsDialog";

afterEach(cleanup);

describe("durations", () => {
  test.each([
    [{ transitionSpeed: 0 }, 0, 0], [{ transitionSpeed: 2000 }, 2000, 2700], [{}, 850, 1200], [{ transitionDuration: 1000 }, 1000, 1350],
    [{ transitionSpeed: -5 }, 0, 0], [{ transitionSpeed: 900000 }, 600000, 810000],
  ])("%j: panel %i ms, output %i ms", (t, panel, out) => {
    expect(panelDuration(t)).toBe(panel);
    expect(projectorDuration(t)).toBe(out);
  });

  test.each([[0, "0 ms (Instant)"], [850, "850 ms"], [2000, "2,000 ms (2s)"], [2500, "2,500 ms (2.5s)"], [60000, "60,000 ms (1m)"], [90000, "90,000 ms (1m 30s)"]])(
    "%i ms is written %s", (ms, want) => expect(transitionLengthText(ms, "en-US")).toBe(want));

  test.each([[undefined, 1800], [1, 1400], [8, 3200], [4, 2400]])("simulator step for %s s", (s, want) => expect(simulatorStepMs(s)).toBe(want));
});

describe("lines", () => {
  test("slides flatten to trimmed non-empty lines, numbered over the song", () => {
    const lines = flattenLyrics(["Amazing grace", "two words\r\n\n   second line  ", "", 42, "last"]);
    expect(lines).toEqual([
      { text: "Amazing grace", originalSlideIndex: 0, flatIndex: 0 },
      { text: "two words", originalSlideIndex: 1, flatIndex: 1 },
      { text: "second line", originalSlideIndex: 1, flatIndex: 2 },
      { text: "last", originalSlideIndex: 4, flatIndex: 3 },
    ]);
    expect(activeLineIndex(lines, 1)).toBe(1);
    expect(activeLineIndex(lines, 4)).toBe(3);
    expect(activeLineIndex(flattenLyrics(["a\nb\nc"]), 7)).toBe(2);
    expect(activeLineIndex([], 3)).toBe(0);
  });

  test.each([
    ["top", 1000, 300, 50, 120 - 300], ["bottom", 1000, 300, 50, 1000 - 120 - 50 - 300], ["middle", 1000, 300, 50, 500 - 325],
    ["top", 200, 0, 20, 40], ["top", 500, 0, 20, 60],
  ] as const)("anchor %s in %i px", (anchor, h, top, lh, want) => expect(anchorTranslate(anchor, h, top, lh)).toBeCloseTo(want));

  test("the anchor: override, then the song's, then the base", () => {
    expect(lineAnchor({ vAlign: "top", songStyle: { vAlign: "bottom" } }, { vAlign: "middle" })).toBe("middle");
    expect(lineAnchor({ vAlign: "top", songStyle: { vAlign: "bottom" } })).toBe("bottom");
    expect(lineAnchor({ vAlign: "top" })).toBe("top");
    expect(lineAnchor({})).toBe("middle");
  });
});

describe("focus curve", () => {
  test("the active line", () => {
    expect(focusCurve(0, 75, { activeScale: 1.2 })).toEqual({ opacity: 1, scale: 1.2, fontSizePx: 90, fontWeight: 800, marginVerticalEm: 0.65, blurPx: 0 });
    expect(focusCurve(0, 20, { isProjector: false }).marginVerticalEm).toBe(0.4);
  });
  test.each([[3, 2], [0.2, 0.5]])("active scale %d is treated as %d", (given, used) => expect(focusCurve(0, 100, { activeScale: given }).scale).toBe(used));

  test("strong fading on the output runs from 0.58 to 0.03; lines past the context take the floor", () => {
    const curve = (d: number) => focusCurve(d, 75, { fadeIntensity: 1, maxDistance: 4 });
    expect(curve(0.0001).opacity).toBeCloseTo(0.58, 2);
    expect(curve(4).opacity).toBe(0.03);
    expect(curve(4)).toEqual({ opacity: 0.03, scale: 0.2, fontSizePx: 22, fontWeight: 400, marginVerticalEm: 1, blurPx: 1.5 });
    expect(focusCurve(3, 75, { maxDistance: 2 })).toEqual(focusCurve(4, 75, { maxDistance: 2 }));
  });

  test("panel lines: no blur, their own floors", () => {
    const far = focusCurve(-9, 14, { isProjector: false, fadeIntensity: 0.6 });
    expect(far).toEqual({ opacity: 0.152, scale: 0.34, fontSizePx: 9, fontWeight: 400, marginVerticalEm: 0.6, blurPx: 0 });
    const near = focusCurve(1, 14, { isProjector: false, maxDistance: 4 });
    expect(near.opacity).toBeLessThan(0.66);
    expect(near.fontWeight).toBe(663);
  });

  test.each([
    [5, 2, "middle", true], [4, 2, "middle", false], [-1, 4, "top", true], [1, 4, "top", false], [1, 4, "bottom", true], [2, 0, "middle", false], [3, 0, "middle", true],
  ] as const)("distance %i with %i context lines at %s: placeholder %s", (d, ctx, anchor, want) => expect(isPlaceholder(d, ctx, anchor)).toBe(want));
});

describe("character animation", () => {
  test("the active line of a character preset splits into words of delayed characters; white space stays", () => {
    const pieces = characterAnimation("Go  on", "char-typewriter", true, 3);
    expect(pieces).toEqual([
      { kind: "word", chars: [{ char: "G", className: "animate-char-typewriter", delayMs: 0 }, { char: "o", className: "animate-char-typewriter", delayMs: 22 }] },
      { kind: "space", text: "  " },
      { kind: "word", chars: [{ char: "o", className: "animate-char-typewriter", delayMs: 44 }, { char: "n", className: "animate-char-typewriter", delayMs: 66 }] },
    ]);
  });
  test.each([
    ["charFlip3D", "animate-char-flip-3d", 30], ["char-something-new", "animate-char-wave", 28], ["char-font-spectrum", "animate-char-font-spectrum", 32],
  ])("%s uses %s every %i ms", (preset, cls, stagger) => {
    const [, second] = (characterAnimation("ab", preset, true) as { kind: "word"; chars: { className: string; delayMs: number }[] }[])[0].chars;
    expect([second.className, second.delayMs]).toEqual([cls, stagger]);
  });
  test("other presets and inactive lines keep their text; code points stay whole", () => {
    expect(characterAnimation("text", "bounce", true)).toBe("text");
    expect(characterAnimation("text", "char-wave", false)).toBe("text");
    expect((characterAnimation("a😀", "char-wave", true) as { chars: unknown[] }[])[0].chars).toHaveLength(2);
    expect(presetName("scrollZoomInFadeOut")).toBe("on-scroll-zoom-in-fade-out");
  });
});

describe("the view", () => {
  const style = (t: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({ songStyle: { teleprompter: { enabled: true, ...t }, ...extra } });
  test("lines past the context are kept as placeholders; the active line carries its preset and replays on activation", () => {
    const lyrics = ["one", "two", "three", "four", "five", "six", "seven", "eight"];
    const v = render(<TeleprompterView lyrics={lyrics} activeIndex={0} styleSettings={style({ contextLines: 2, animationMode: "tada" })} isProjector />);
    const line = (i: number) => v.container.querySelector<HTMLElement>(`[data-flat="${i}"]`)!;
    expect(line(0).className).toContain("animate-teleprompter-tada");
    expect(line(4).style.visibility).toBe("visible");
    expect(line(5).dataset.placeholder).toBe("true");
    const first = line(1);
    v.rerender(<TeleprompterView lyrics={lyrics} activeIndex={1} styleSettings={style({ contextLines: 2, animationMode: "tada" })} isProjector />);
    expect(line(1)).not.toBe(first);
    expect(line(1).className).toContain("kivo-tp-active");
  });

  test("anchored at the top, the lines above the active one are invisible but keep their place", () => {
    const v = render(<TeleprompterView lyrics={["a", "b", "c"]} activeIndex={2} styleSettings={style({}, { vAlign: "top" })} />);
    const above = v.container.querySelector<HTMLElement>('[data-flat="0"]')!;
    expect(above.dataset.placeholder).toBe("true");
    expect(above.textContent).toBe("a");
  });

  test("panel mode: a wheel turn is a manual interaction; the resume button ends a hold", () => {
    let manual = 0;
    let resumed = 0;
    const v = render(<TeleprompterView lyrics={["a", "b"]} activeIndex={0} styleSettings={style({})} onManualInteraction={() => manual++} autoAdvanceHeld onResume={() => resumed++} />);
    fireEvent.wheel(v.container.querySelector(".kivo-teleprompter")!, { deltaY: 40 });
    fireEvent.click(v.getByText("Resume auto-scroll"));
    expect([manual, resumed]).toEqual([1, 1]);
    expect(v.container.querySelector<HTMLElement>(".kivo-tp-progress > div")!.style.width).toBe("50%");
  });
});

describe("auto-advance", () => {
  const tele = { enabled: true, autoScroll: true, secondsPerLyric: 2 };
  const setup = () => {
    const clock = new ManualClock();
    const slides: number[] = [];
    const held: boolean[] = [];
    let slide = 0;
    const input = () => ({ settings: tele, liveTab: "songs", slideCount: 4, liveSlide: slide, canChange: true });
    const a = new AutoAdvance((n) => { slides.push(n); slide = n; a.update(input()); }, (h) => held.push(h), clock);
    a.update(input());
    return { clock, slides, held, a, move: (n: number) => { slide = n; a.update(input()); } };
  };

  test("one slide per interval, stopping at the last", () => {
    const { clock, slides } = setup();
    clock.advance(1999);
    expect(slides).toEqual([]);
    clock.advance(1);
    expect(slides).toEqual([1]);
    clock.advance(10_000);
    expect(slides).toEqual([1, 2, 3]);
  });

  test("a manual interaction holds for 10 s; resume ends the hold at once", () => {
    const { clock, slides, held, a } = setup();
    clock.advance(1000);
    a.manual();
    clock.advance(9999);
    expect(slides).toEqual([]);
    expect(a.held).toBe(true);
    clock.advance(1);
    expect(held).toEqual([true, false]);
    clock.advance(2000);
    expect(slides).toEqual([1]);
    a.manual();
    a.resume();
    clock.advance(2000);
    expect(slides).toEqual([1, 2]);
  });

  test("a slide change from elsewhere holds it too; its own steps do not", () => {
    const { clock, slides, a, move } = setup();
    clock.advance(2000);
    expect(a.held).toBe(false);
    move(0);
    expect(a.held).toBe(true);
    clock.advance(11_999);
    expect(slides).toEqual([1]);
    clock.advance(1);
    expect(slides).toEqual([1, 1]);
  });

  test("off unless the teleprompter, the timer, a song and the panel's control all allow it", () => {
    const clock = new ManualClock();
    const moved: number[] = [];
    const a = new AutoAdvance((n) => moved.push(n), () => {}, clock);
    for (const input of [
      { settings: { ...tele, autoScroll: false }, liveTab: "songs", slideCount: 3, liveSlide: 0, canChange: true },
      { settings: { ...tele, enabled: false }, liveTab: "songs", slideCount: 3, liveSlide: 0, canChange: true },
      { settings: tele, liveTab: "bible", slideCount: 3, liveSlide: 0, canChange: true },
      { settings: tele, liveTab: "songs", slideCount: 0, liveSlide: 0, canChange: true },
      { settings: tele, liveTab: "songs", slideCount: 3, liveSlide: 0, canChange: false },
    ]) {
      a.update(input);
      clock.advance(10_000);
    }
    expect(moved).toEqual([]);
  });
});

describe("settings dialog", () => {
  test.each([["12", 1, 60, 12], ["0", 1, 60, 1], ["99", 1, 60, 60], ["7.9", 1, 60, 7], ["abc", 1, 60, undefined]])("typed %j", (t, lo, hi, want) =>
    expect(stepperValue(t, lo, hi)).toBe(want));

  test("edits a copy; 'Active Only' stores 0; Save hands back the whole style", () => {
    const saved: Record<string, any>[] = [];
    const given = { fontSize: 73, songStyle: { fontSize: 73, teleprompter: { enabled: true, contextLines: 4 } } };
    const v = render(<TeleprompterSettingsDialog open onClose={() => {}} settings={given} onSave={(s) => saved.push(s)} clock={new ManualClock()} />);
    fireEvent.change(v.getByLabelText("Context Depth"), { target: { value: "0" } });
    fireEvent.click(v.getByText("Top"));
    fireEvent.click(v.getByText("Smooth (2s)"));
    expect(v.container.ownerDocument.querySelector(".kivo-tp-length")!.textContent).toBe(transitionLengthText(2000));
    fireEvent.click(v.getByText("Save Changes"));
    expect(given.songStyle.teleprompter.contextLines).toBe(4);
    expect(saved[0]).toMatchObject({ fontSize: 73, songStyle: { vAlign: "top", teleprompter: { contextLines: 0, transitionSpeed: 2000, enabled: true } } });
  });
});

