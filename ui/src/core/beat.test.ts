import { describe, expect, it } from "vitest";
import { BEAT_ATTRIBUTE, holdBeat } from "./beat";
import { ManualClock } from "./clock";

const beating = (el: Element) => el.hasAttribute(BEAT_ATTRIBUTE);

describe("the pulses' beat", () => {
  it("flips every holder just after each second turns, on one timer that stops with the last", () => {
    const clock = new ManualClock(10_900);
    const a = document.createElement("span");
    const b = document.createElement("span");
    const releaseA = holdBeat(a, clock);
    expect(beating(a)).toBe(false); // 10.9 s: its even second began at 10.5
    const seen: boolean[] = [];
    for (let i = 0; i < 4; i++) {
      clock.advance(1000);
      seen.push(beating(a));
    }
    expect(seen).toEqual([true, false, true, false]);
    // A second holder joins in step with the first, on the same timer; letting it go twice counts once.
    clock.advance(1000);
    const releaseB = holdBeat(b, clock);
    expect([beating(a), beating(b), clock.pending]).toEqual([true, true, 1]);
    releaseB();
    releaseB();
    expect(beating(b)).toBe(false);
    clock.advance(1000);
    expect([beating(a), beating(b)]).toEqual([false, false]);
    clock.advance(1000);
    releaseA();
    expect([beating(a), clock.pending]).toEqual([false, 0]);
    clock.advance(5000);
    expect(beating(a)).toBe(false);
  });

  it("flips half-way between the seconds clocks' ticks, never with them", () => {
    const clock = new ManualClock(21_000);
    const el = document.createElement("span");
    const release = holdBeat(el, clock);
    expect(beating(el)).toBe(false);
    clock.advance(10); // the clocks tick (5 ms after the second turns): the beat holds
    expect(beating(el)).toBe(false);
    clock.advance(490); // 21.500
    expect(beating(el)).toBe(false);
    clock.advance(10);
    expect(beating(el)).toBe(true);
    clock.advance(1000); // 22.510: off again, and 23.510 on
    expect(beating(el)).toBe(false);
    clock.advance(1000);
    expect(beating(el)).toBe(true);
    release();
  });
});
