import { afterEach, describe, expect, test } from "vitest";
import { typingInField } from "./keys";

afterEach(() => {
  document.body.innerHTML = "";
});

/** Puts html into the page and answers the element marked data-at (inside a shadow root for "shadow:"). */
function place(html: string): HTMLElement {
  if (html.startsWith("shadow:")) {
    const host = document.createElement("div");
    document.body.appendChild(host);
    const root = host.attachShadow({ mode: "open" });
    root.innerHTML = html.slice("shadow:".length);
    return root.querySelector<HTMLElement>("[data-at]")!;
  }
  if (html.startsWith("frame:")) {
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    frame.contentDocument!.body.innerHTML = html.slice("frame:".length);
    return frame.contentDocument!.querySelector<HTMLElement>("[data-at]")!;
  }
  document.body.innerHTML = html;
  return document.querySelector<HTMLElement>("[data-at]")!;
}

describe("typing into a field", () => {
  // [case, html, typed into]
  test.each([
    ["a text input", '<input data-at>', true],
    ["a search input", '<input type="search" data-at>', true],
    ["a password input", '<input type="password" data-at>', true],
    ["a text area", "<textarea data-at></textarea>", true],
    ["a choice list", "<select data-at><option>a</option></select>", true],
    ["an editable element", '<div contenteditable="true" data-at></div>', true],
    ["a word inside an editable element", '<div contenteditable=""><b><span data-at>x</span></b></div>', true],
    ["a plain-text editable element", '<div contenteditable="plaintext-only" data-at></div>', true],
    ["a locked part of an editable element", '<div contenteditable="true"><span contenteditable="false" data-at>x</span></div>', false],
    ["a check box", '<input type="checkbox" data-at>', false],
    ["a range", '<input type="range" data-at>', false],
    ["a button", "<button data-at>x</button>", false],
    ["a plain block", '<div tabindex="0" data-at></div>', false],
    ["an input inside a shadow root", "shadow:<input data-at>", true],
    ["a button inside a shadow root", "shadow:<button data-at>x</button>", false],
  ] as const)("%s: %s", (_name, html, typed) => {
    const el = place(html);
    // Where the key began, as the event's composed path tells it (the target is the shadow host).
    expect(typingInField({ target: el.getRootNode() instanceof ShadowRoot ? (el.getRootNode() as ShadowRoot).host : el, composedPath: () => [el] })).toBe(typed);
  });

  test.each([
    ["an input", "<input data-at>", true],
    ["an input inside a shadow root", "shadow:<input data-at>", true],
    ["an input inside a frame", "frame:<input data-at>", true],
    ["a button inside a frame", "frame:<button data-at>x</button>", false],
  ] as const)("the focus in %s counts for a key the window hears", (_name, html, typed) => {
    const el = place(html);
    el.focus();
    expect(typingInField({ target: window })).toBe(typed);
  });
});
