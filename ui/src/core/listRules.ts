// The click and key rules the console's lists share: the double-click window, the live-on-second
// click of the library lists, the live-instead-of-preview click of the content cards, the deferred
// click of presentation and bookmark entries, and the arrow and Enter keys of result lists.
import { realClock, type Clock, type TimerId } from "./clock";

export const DOUBLE_CLICK_MS = 300;
export const DEFERRED_CLICK_MS = 260;

/**
 * What a click handler knows of the click: the browser's count of clicks in a row on one spot
 * (`MouseEvent.detail`).
 */
export interface ClickInput {
  detail?: number;
}

/**
 * The browser counts a double click when the clicks happen, while a handler measures time when it
 * runs: on a loaded console the first click's preview can delay the second click's handler past the
 * window. A click the browser itself counts as the second in a row is therefore a double click too.
 */
const secondInRow = (input?: ClickInput) => (input?.detail ?? 0) >= 2;

/**
 * Tells a click from a double-click by time: a second click on the same key within the window
 * (or one the browser counts as the second in a row) is a double-click. A double-click resets the
 * tracker, so a third click starts over.
 */
export class ClickTracker {
  private lastKey: string | null = null;
  private lastAt = -Infinity;
  constructor(
    private readonly now: () => number = () => realClock.now(),
    private readonly windowMs = DOUBLE_CLICK_MS,
  ) {}

  /** True when this click completes a double-click. */
  click(key: string, input?: ClickInput): boolean {
    const t = this.now();
    const isDouble = this.lastKey === key && (t - this.lastAt <= this.windowMs || secondInRow(input));
    if (isDouble) {
      this.lastKey = null;
      this.lastAt = -Infinity;
    } else {
      this.lastKey = key;
      this.lastAt = t;
    }
    return isDouble;
  }
}

/**
 * The library lists' rule: every click previews at once, and a second click on the same item within
 * the window puts it live as well.
 */
export function listClick(tracker: ClickTracker, id: string, preview: () => void, live: () => void, input?: ClickInput): void {
  preview();
  if (tracker.click(id, input)) live();
}

/** The content cards' rule: the first click previews, a second one within the window goes live instead. */
export function cardClick(tracker: ClickTracker, id: string, preview: () => void, live: () => void, input?: ClickInput): void {
  if (tracker.click(id, input)) live();
  else preview();
}

/**
 * Presentation and bookmark entries: a click previews after a short wait; a second click on the
 * same target before then goes live without previewing; so does one the browser counts as the
 * second in a row on the target just previewed, when a loaded page ran the preview first. A click
 * on another target drops the pending preview and starts over.
 */
export class DeferredClick {
  private pending: { target: string; timer: TimerId } | null = null;
  constructor(
    private readonly clock: Clock = realClock,
    private readonly waitMs = DEFERRED_CLICK_MS,
  ) {}

  private previewed: string | null = null;

  click(target: string, preview: () => void, live: () => void, input?: ClickInput): void {
    const p = this.pending;
    const previewed = this.previewed;
    this.previewed = null;
    if (p) {
      this.clock.clearTimeout(p.timer);
      this.pending = null;
      if (p.target === target) {
        live();
        return;
      }
    } else if (previewed === target && secondInRow(input)) {
      live();
      return;
    }
    const timer = this.clock.setTimeout(() => {
      this.pending = null;
      this.previewed = target;
      preview();
    }, this.waitMs);
    this.pending = { target, timer };
  }

  dispose(): void {
    if (this.pending) this.clock.clearTimeout(this.pending.timer);
    this.pending = null;
    this.previewed = null;
  }
}

/**
 * Arrow keys move the highlight through a result list (wrapping round) and Enter takes the
 * highlighted result. Answers whether the key was one of these.
 */
export function resultListKey(
  e: { key: string; preventDefault(): void },
  count: number,
  setHighlighted: (f: (h: number) => number) => void,
  take: () => void,
): boolean {
  if (count === 0) return false;
  if (e.key === "ArrowDown") setHighlighted((h) => (h + 1) % count);
  else if (e.key === "ArrowUp") setHighlighted((h) => (h - 1 + count) % count);
  else if (e.key === "Enter") take();
  else return false;
  e.preventDefault();
  return true;
}
