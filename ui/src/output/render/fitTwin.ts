// A fit search lays a text out at one size after another, and each size read is a layout of the
// page. A twin is a hidden copy of the text in a box of the text's own size, set beside it: given a
// second size before anything is read, it is laid out in the same layout as the text, so the two
// sizes that decide a search (the step below the guess and the step above it) cost one layout.
// The copy stays in its box until the next search replaces it: taking it out would lay the page
// out again.
import type { CSSProperties } from "react";

/**
 * The twin's box: the content box of its positioned parent (its padding is the parent's), out of
 * the flow, never drawn, and laid out apart from the rest of the page.
 */
export const TWIN_BOX: CSSProperties = {
  position: "absolute",
  inset: 0,
  padding: "inherit",
  boxSizing: "border-box",
  visibility: "hidden",
  overflow: "hidden",
  pointerEvents: "none",
  contain: "strict",
};

/** Puts a copy of `source` in the twin's box, set by `set` to the size it is to be measured at. */
export function placeTwin(box: HTMLElement | null, source: HTMLElement, set: (copy: HTMLElement) => void): HTMLElement | null {
  if (!box) return null;
  const copy = source.cloneNode(true) as HTMLElement;
  copy.removeAttribute("id");
  set(copy);
  box.replaceChildren(copy);
  return copy;
}

/**
 * The copy's laid-out size, read from the layout the text's own measurement made; null when its
 * box is not the text's box (`width` × `height`), so the copy measures nothing the text would.
 */
export function readTwin(box: HTMLElement | null, copy: HTMLElement | null, width: number, height: number): { width: number; height: number } | null {
  if (!box || !copy || copy.parentNode !== box) return null;
  const cs = getComputedStyle(box);
  const w = box.clientWidth - parseFloat(cs.paddingLeft || "0") - parseFloat(cs.paddingRight || "0");
  const h = box.clientHeight - parseFloat(cs.paddingTop || "0") - parseFloat(cs.paddingBottom || "0");
  if (Math.abs(w - width) > 0.5 || Math.abs(h - height) > 0.5) return null;
  return { width: copy.scrollWidth, height: copy.scrollHeight };
}

/** Empties the twin's box (a text that was not measured leaves no copy behind). */
export function clearTwin(box: HTMLElement | null): void {
  if (box?.firstChild) box.replaceChildren();
}
