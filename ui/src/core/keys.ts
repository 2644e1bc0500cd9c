// The guards every page key map shares: open dialogs and text fields keep their keys.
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

export function isTextField(target: EventTarget | null | undefined): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  const tag = el.tagName.toLowerCase();
  if (tag === "textarea" || tag === "select") return tag === "textarea";
  if (tag === "input") {
    const type = ((el as HTMLInputElement).type || "text").toLowerCase();
    return !["button", "checkbox", "radio", "range", "submit", "reset", "color", "file", "image"].includes(type);
  }
  return el.isContentEditable || el.getAttribute?.("contenteditable") === "true";
}
