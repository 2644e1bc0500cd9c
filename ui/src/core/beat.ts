// The beat of the pulses that run for as long as something stays so (a LIVE badge, a Go Live that
// is ready): each element that holds the beat carries the attribute `data-beat` for one second and
// not the next, and a pulse is a style of `[data-beat]`: one small repaint a second, and only the
// element's own style is looked at again. A CSS animation that never ends keeps the engine
// resolving the page's animations at the display's rate, whatever its steps, and so costs a share
// of a core for as long as it runs. The beat flips half-way between the seconds clocks' ticks: the
// engine paints the bounding box of all that changed in one frame, so a badge and a clock far apart
// changing together would repaint most of the window. The beat runs only while something holds it.
import { useEffect, type RefObject } from "react";
import { msToNextSecond, realClock, type Clock, type TimerId } from "./clock";

export const BEAT_ATTRIBUTE = "data-beat";

interface Beat {
  clock: Clock;
  elements: Set<Element>;
  timer: TimerId | null;
}
const beats = new Map<Clock, Beat>();

const HALF = 500; // ms after the clocks' tick
const odd = (clock: Clock) => Math.floor((clock.now() - HALF) / 1000) % 2 === 1;

function flip(beat: Beat): void {
  const on = odd(beat.clock);
  for (const el of beat.elements) el.toggleAttribute(BEAT_ATTRIBUTE, on);
  beat.timer = beat.clock.setTimeout(() => flip(beat), msToNextSecond(beat.clock.now() - HALF));
}

/** `el` beats until the function returned is called (the beat's timer stops with its last element). */
export function holdBeat(el: Element, clock: Clock = realClock): () => void {
  let beat = beats.get(clock);
  if (!beat) beats.set(clock, (beat = { clock, elements: new Set(), timer: null }));
  const held = beat;
  held.elements.add(el);
  if (held.timer === null) flip(held);
  else el.toggleAttribute(BEAT_ATTRIBUTE, odd(clock));
  return () => {
    if (!held.elements.delete(el)) return;
    el.removeAttribute(BEAT_ATTRIBUTE);
    if (held.elements.size > 0) return;
    clock.clearTimeout(held.timer);
    held.timer = null;
    beats.delete(clock);
  };
}

/** The element of `ref` beats while `on` and the component is mounted. */
export function useBeat(ref: RefObject<Element | null>, on = true, clock: Clock = realClock): void {
  useEffect(() => {
    const el = ref.current;
    return on && el ? holdBeat(el, clock) : undefined;
  }, [ref, on, clock]);
}
