// The guards every page key map shares: open dialogs and text fields keep their keys, and a key a
// panel on screen acted on is no page shortcut as well.
const DIALOG_SELECTOR = '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"], [aria-modal="true"]';

/** A dialog is open: a visible element of the dialog kinds that is not closed. */
export function isDialogOpen(doc: Document = document): boolean {
  for (const el of Array.from(doc.querySelectorAll<HTMLElement>(DIALOG_SELECTOR))) {
    if (el.getAttribute("data-state") === "closed") continue;
    if (el.hidden || el.closest("[hidden]") || el.getAttribute("aria-hidden") === "true") continue;
    return true;
  }
  return false;
}

const NOT_TYPED_INTO = new Set(["button", "checkbox", "radio", "range", "submit", "reset", "color", "file", "image", "hidden"]);

/** An element that takes typed keys: a text input, a text area, a choice list or an editable element. */
export function isTextField(target: EventTarget | null | undefined): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  const tag = el.tagName.toLowerCase();
  if (tag === "textarea" || tag === "select") return true;
  if (tag === "input") return !NOT_TYPED_INTO.has(((el as HTMLInputElement).type || "text").toLowerCase());
  if (el.isContentEditable) return true;
  const editable = el.closest?.("[contenteditable]");
  return !!editable && editable.getAttribute("contenteditable") !== "false";
}

/** The focused element, followed into open shadow roots and same-origin frames. */
export function focusedElement(doc: Document = document): Element | null {
  let el: Element | null = doc.activeElement;
  for (let depth = 0; el && depth < 16; depth++) {
    const inner = el.shadowRoot?.activeElement ?? frameFocus(el);
    if (!inner || inner === el) break;
    el = inner;
  }
  return el;
}

function frameFocus(el: Element): Element | null {
  if (el.tagName?.toLowerCase() !== "iframe") return null;
  try {
    return (el as HTMLIFrameElement).contentDocument?.activeElement ?? null;
  } catch {
    return null; // another origin's frame keeps its keys to itself
  }
}

export interface KeyOrigin {
  target?: EventTarget | null;
  composedPath?: () => EventTarget[];
}

/**
 * The one check of every page shortcut: the key is being typed into a text field. It looks at
 * where the key began (inside a shadow root too) and at the element that has the focus.
 */
export function typingInField(e: KeyOrigin, doc: Document = document): boolean {
  const origin = e.composedPath?.()[0] ?? e.target;
  if (isTextField(origin)) return true;
  return isTextField(focusedElement(doc));
}

const taken = new WeakSet<object>();

/**
 * A panel on screen acted on this key press (a console game's key, the browser's Ctrl+L): the
 * page's own shortcuts leave it alone. Panels take their keys in the capture phase, before the
 * shortcuts see them.
 */
export function takeKey(e: object): void {
  taken.add(e);
}

/** Whether a panel acted on this key press. */
export function keyTaken(e: object): boolean {
  return taken.has(e);
}
