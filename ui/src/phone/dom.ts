// Small DOM helpers the phone's views share.
export const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;

export function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls?: string, text?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

/** Scrolls `scroller` just enough to show `target` inside its padding. */
export function scrollWithin(scroller: HTMLElement, target: HTMLElement, behavior: ScrollBehavior) {
  const s = scroller.getBoundingClientRect();
  const t = target.getBoundingClientRect();
  const style = getComputedStyle(scroller);
  const top = s.top + parseFloat(style.paddingTop || "0");
  const bottom = s.bottom - parseFloat(style.paddingBottom || "0");
  let delta = 0;
  if (t.bottom > bottom) delta = t.bottom - bottom;
  if (t.top - delta < top) delta = t.top - top;
  if (delta !== 0) scroller.scrollBy({ top: delta, behavior });
}
