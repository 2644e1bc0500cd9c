import { describe, expect, test } from "vitest";
import { ManualClock } from "./clock";
import { ClickTracker, DeferredClick } from "./listRules";

describe("a double click the browser counts, when the handler runs late", () => {
  test("the tracker takes the browser's second click in a row on the same key, whatever the handler's time", () => {
    let t = 0;
    const c = new ClickTracker(() => t);
    expect(c.click("a", { detail: 1 })).toBe(false);
    t = 900; // the first click's preview held the page
    expect(c.click("a", { detail: 2 })).toBe(true);
    t = 1000;
    expect(c.click("a", { detail: 3 })).toBe(false); // a double click starts over
    t = 2000;
    expect(c.click("b", { detail: 2 })).toBe(false); // the first click was not on this key
    t = 3000;
    expect(c.click("b", { detail: 1 })).toBe(false); // late, and the browser saw no pair
  });

  test("a deferred click goes live on the browser's second click after the preview already ran", () => {
    const clock = new ManualClock();
    const d = new DeferredClick(clock, 260);
    const log: string[] = [];
    const click = (target: string, detail: number) => d.click(target, () => log.push(`preview ${target}`), () => log.push(`live ${target}`), { detail });

    click("s1", 1);
    clock.advance(100);
    click("s1", 2); // in time: live without a preview
    clock.advance(1000);
    click("s1", 1);
    clock.advance(500); // the loaded page ran the preview first
    click("s1", 2);
    clock.advance(1000);
    click("s2", 1);
    clock.advance(500);
    click("s1", 2); // another target: a click of its own
    clock.advance(500);
    click("s1", 1);
    clock.advance(500);
    click("s1", 1); // late and no pair: a second preview
    clock.advance(500);
    expect(log).toEqual(["live s1", "preview s1", "live s1", "preview s2", "preview s1", "preview s1", "preview s1"]);
  });
});
