// A note's rich text in slides: a heading keeps what follows it up to the next blank line or
// heading, plain paragraphs stand alone, and a list stays with the paragraphs around it. The index
// into the result is the note's slide number everywhere (live slide, stage, lower third, phones).
import { stripBackgrounds } from "./richText";

const BLANK_LINE_CLASS = "kivo-blank-line";
const BLANK_MARKER = `<div class="${BLANK_LINE_CLASS}"></div>`;
const BLOCK_TAGS = new Set(["DIV", "P", "UL", "OL", "LI", "BLOCKQUOTE", "H1", "H2", "H3", "H4", "H5", "H6", "PRE", "SECTION", "ARTICLE"]);

const LABEL = String.raw`(?:\d+|[A-Za-z]|[ivxlcdmIVXLCDM]+)`;
/** A bullet, or an item label such as "1.", "b)", "iv]", "(2)" or "[c]" at the start of a line. */
export const LIST_MARKER = new RegExp(String.raw`^\s*(?:[•\-*◦▪▫✦✓–]|${LABEL}[.)\]]|\(${LABEL}\)|\[${LABEL}\])`);

const nbsp = (s: string) => s.replace(/&nbsp;/gi, " ").replace(/\u00a0/g, " ");
const textOf = (html: string) => nbsp(html.replace(/<[^>]*>/g, ""));
const isBlank = (html: string) => textOf(html).trim() === "";

interface Block {
  html: string;
  text: string;
  isList: boolean;
  isHeading: boolean;
  isEmpty: boolean;
}

const upperCaseHeading = (text: string) => /[A-Za-z]/.test(text) && text.length <= 150 && text === text.toUpperCase();

function isEmphasised(el: Element): boolean {
  if (el.querySelector("b, strong, u")) return true;
  for (const node of [el, ...el.querySelectorAll("[style]")]) {
    const style = node.getAttribute("style") ?? "";
    const w = /font-weight\s*:\s*([a-z0-9]+)/i.exec(style)?.[1]?.toLowerCase();
    if (w && (w === "bold" || w === "bolder" || (/^\d+$/.test(w) && Number(w) >= 600))) return true;
    if (/text-decoration[a-z-]*\s*:[^;]*underline/i.test(style)) return true;
  }
  return ["B", "STRONG", "U"].includes(el.tagName);
}

function blockOf(el: Element): Block {
  const text = nbsp(el.textContent ?? "").trim();
  const tag = el.tagName;
  const marker = el.classList.contains(BLANK_LINE_CLASS);
  const isList = tag === "UL" || tag === "OL" || tag === "LI" || LIST_MARKER.test(text);
  const isHeading =
    !isList &&
    (/^H[1-6]$/.test(tag) || upperCaseHeading(text) || (isEmphasised(el) && text.length >= 1 && text.length <= 120 && !text.endsWith(".")));
  return { html: el.outerHTML, text, isList, isHeading, isEmpty: marker || (text === "" && !el.querySelector("img, iframe, video")) };
}

function inlineBlock(nodes: Node[], doc: Document): Block | null {
  const holder = doc.createElement("div");
  for (const n of nodes) holder.appendChild(n.cloneNode(true));
  const html = holder.innerHTML;
  const text = nbsp(holder.textContent ?? "");
  if (html.trim() === "" && text.trim() === "") return null;
  const trimmed = text.trim();
  return { html, text: trimmed, isEmpty: trimmed === "", isList: LIST_MARKER.test(trimmed), isHeading: upperCaseHeading(trimmed) };
}

function parsedBlocks(html: string, doc: Document): Block[] {
  const marked = html.replace(/(?:<br\s*\/?>\s*){2,}/gi, BLANK_MARKER).replace(/\n{2,}/g, BLANK_MARKER);
  const container = doc.createElement("div");
  container.innerHTML = marked;
  const blocks: Block[] = [];
  let pending: Node[] = [];
  const flush = () => {
    const b = pending.length ? inlineBlock(pending, doc) : null;
    if (b) blocks.push(b);
    pending = [];
  };
  for (const node of [...container.childNodes]) {
    if (node.nodeType === 1 && BLOCK_TAGS.has((node as Element).tagName)) {
      flush();
      blocks.push(blockOf(node as Element));
    } else {
      pending.push(node);
    }
  }
  flush();
  return blocks;
}

function groupSlides(blocks: Block[]): string[] {
  const slides: string[] = [];
  let current: string[] = [];
  let inHeadingGroup = false;
  let prevHeading = false;
  let prevList = false;
  const close = () => {
    if (current.length) slides.push(current.join(""));
    current = [];
  };
  for (const b of blocks) {
    if (b.isEmpty) {
      close();
      inHeadingGroup = prevHeading = prevList = false;
      continue;
    }
    if (current.length) {
      if (b.isHeading && !prevHeading) {
        close();
        inHeadingGroup = false;
      } else if (inHeadingGroup || (b.isList && prevList)) {
        // stays on this slide
      } else if (!b.isList && !b.isHeading && !prevList) {
        close();
      }
    }
    current.push(b.html);
    if (b.isHeading) inHeadingGroup = true;
    prevHeading = b.isHeading;
    prevList = b.isList;
  }
  close();
  return slides;
}

function textualSlides(html: string): string[] {
  return html
    .replace(/<\/div>\s*(?=<div)/gi, "</div>\n\n")
    .replace(/<\/p>\s*(?=<p)/gi, "</p>\n\n")
    .replace(/(?:<br\s*\/?>\s*){2,}/gi, "<br><br>\n\n")
    .split(/\n\s*\n/)
    .filter((piece) => !isBlank(piece));
}

let inert: Document | undefined;
/** A document without a window: markup parsed into it loads nothing and runs no handler. */
function inertDocument(): Document | undefined {
  if (typeof document === "undefined") return undefined;
  return (inert ??= document.implementation.createHTMLDocument(""));
}

/** A note's content as its slides; a note with no visible text is one slide of its cleaned HTML. */
export function splitNoteSlides(html: string, doc: Document | undefined = inertDocument()): string[] {
  if (!html) return [];
  const clean = stripBackgrounds(html);
  const slides = (doc ? groupSlides(parsedBlocks(clean, doc)) : textualSlides(clean)).filter((s) => !isBlank(s));
  return slides.length ? slides : [clean];
}

/** A slide's text without its markup, for next-point boxes and the lower third. */
export function slideText(html: string): string {
  return textOf(
    String(html ?? "")
      .replace(/<br\s*\/?>/gi, "\n")
      .replace(/<\/(p|div|li|h[1-6]|blockquote|pre)>/gi, "\n"),
  )
    .replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, "&")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

/**
 * A note's slides as plain text: the outputs' own slide rule, so that slide N on the console, on
 * the phones and on every output is the same part of the note.
 */
export function splitNoteSlidesPlain(content: string): string[] {
  return splitNoteSlides(content ?? "").map((slide) => slideText(slide));
}
