// Numbered lines in the rich-text editors (the note editor and the slide style editor): reading a
// line's number, writing markers, Enter that continues a list and the numbering toggle.

export type NumberFormat = "parens" | "brackets" | "paren_right" | "dot";

export interface NumberedLine {
  prefix: string;
  num: number;
  delimiter: string;
  format: NumberFormat;
  remainder: string;
}

const NUMBERED = /^([ \t\u00a0]*)(?:\((\d+)\)|\[(\d+)\]|(\d+)([.)\]]))(?:[ \t\u00a0]+|$)([^\r\n]*)/;
const LEADING_MARKER = /^(\s*)(?:\d+[.)\]]|\(\d+\)|\[\d+\])\s+/;

/** The number of a line such as "3. text", "(3) text", "[3] text", "3) text" or "3] text". */
export function parseNumberedLine(text: string): NumberedLine | undefined {
  const m = NUMBERED.exec(text ?? "");
  if (!m) return undefined;
  const [, prefix, parens, brackets, plain, delim, remainder] = m;
  if (parens !== undefined) return { prefix, num: Number(parens), delimiter: ")", format: "parens", remainder };
  if (brackets !== undefined) return { prefix, num: Number(brackets), delimiter: "]", format: "brackets", remainder };
  if (delim === ")") return { prefix, num: Number(plain), delimiter: ")", format: "paren_right", remainder };
  return { prefix, num: Number(plain), delimiter: delim, format: "dot", remainder };
}

export function formatNumberMarker(num: number, format: string = "dot", delimiter = "."): string {
  switch (format) {
    case "parens":
      return `(${num}) `;
    case "brackets":
      return `[${num}] `;
    case "paren_right":
      return `${num}) `;
    default:
      return `${num}${delimiter} `;
  }
}

function firstTextNode(el: Node): Text | null {
  const doc = el.ownerDocument ?? document;
  const walker = doc.createTreeWalker(el, 4 /* NodeFilter.SHOW_TEXT */);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if ((n.textContent ?? "").trim() !== "") return n as Text;
  return null;
}

/** Takes the number marker off the element's first line of text; true when it changed anything. */
export function removeNumberMarker(el: Node): boolean {
  const node = el.nodeType === 3 ? (el as Text) : firstTextNode(el);
  if (!node) return false;
  const value = node.data;
  const parsed = parseNumberedLine(value);
  if (parsed) {
    // Only the first line's marker goes; anything after its line break stays.
    const rest = value.slice((NUMBERED.exec(value)?.[0] ?? "").length);
    node.data = parsed.remainder + rest;
    return true;
  }
  const m = LEADING_MARKER.exec(value);
  if (!m) return false;
  node.data = m[1] + value.slice(m[0].length);
  return true;
}

/** Puts `marker` in front of the element's text, in place of any marker it had. */
export function setNumberMarker(el: Node, marker: string): void {
  removeNumberMarker(el);
  const node = el.nodeType === 3 ? (el as Text) : firstTextNode(el);
  if (node) {
    node.data = marker + node.data.replace(/^\s+/, "");
    return;
  }
  const doc = el.ownerDocument ?? document;
  el.insertBefore(doc.createTextNode(marker), el.firstChild);
}

/** The editor's direct child that holds `node`, if any. */
function childHolding(root: Element, node: Node | null, offset = 0): Node | null {
  if (!node) return null;
  if (node === root) return root.childNodes[Math.max(0, offset - 1)] ?? root.firstChild;
  let n: Node | null = node;
  while (n && n.parentNode !== root) n = n.parentNode;
  return n;
}

function placeCaretAtStart(node: Node): void {
  const doc = node.ownerDocument ?? document;
  const sel = doc.getSelection();
  if (!sel) return;
  const range = doc.createRange();
  range.setStart(node, 0);
  range.collapse(true);
  sel.removeAllRanges();
  sel.addRange(range);
}

/** Enter on a numbered line: the next number on a new line, or the end of the list on an empty one. */
export function continueNumberedList(event: Pick<KeyboardEvent, "key" | "shiftKey" | "preventDefault">, root: Element): boolean {
  if (event.key !== "Enter" || event.shiftKey) return false;
  const doc = root.ownerDocument;
  const sel = doc.getSelection();
  if (!sel || sel.rangeCount === 0 || !root.contains(sel.anchorNode)) return false;
  const child = childHolding(root, sel.anchorNode, sel.anchorOffset);
  if (!child) return false;
  const line = parseNumberedLine(child.textContent ?? "");
  if (!line) return false;
  event.preventDefault();
  if (line.remainder.trim() === "") {
    removeNumberMarker(child);
    if ((child.textContent ?? "").trim() === "" && child.nodeType === 1) (child as Element).innerHTML = "<br>";
    placeCaretAtStart(child);
    return true;
  }
  doc.execCommand("insertParagraph");
  doc.execCommand("insertText", false, formatNumberMarker(line.num + 1, line.format, line.delimiter));
  return true;
}

export interface NumberingResult {
  count: number;
  mode: "added" | "removed";
}

const isElement = (n: Node | null | undefined): n is Element => !!n && n.nodeType === 1;

/** Splits a target with line breaks into one paragraph (or list item) per non-blank line. */
function splitAtBreaks(target: Element): Element[] {
  if (!target.querySelector("br")) return [target];
  const doc = target.ownerDocument;
  const tag = target.tagName === "LI" ? "li" : "p";
  const pieces: Node[][] = [[]];
  for (const n of [...target.childNodes]) {
    if (isElement(n) && n.tagName === "BR") pieces.push([]);
    else pieces[pieces.length - 1].push(n);
  }
  const made: Element[] = [];
  for (const piece of pieces) {
    if (piece.every((n) => (n.textContent ?? "").trim() === "")) continue;
    const el = doc.createElement(tag);
    for (const n of piece) el.appendChild(n);
    made.push(el);
  }
  if (made.length === 0) return [target];
  target.replaceWith(...made);
  return made;
}

function targetsOf(root: Element, scope: "cursor" | "all"): Element[] {
  const sel = root.ownerDocument.getSelection();
  // Line breaks between plain lines are no lines of their own.
  const children = [...root.children].filter((c) => c.tagName !== "BR");
  if (sel && sel.rangeCount > 0 && !sel.isCollapsed) {
    const range = sel.getRangeAt(0);
    if (root.contains(range.commonAncestorContainer)) {
      const hit = children.filter((c) => range.intersectsNode(c));
      if (hit.length) return hit;
      const holder = childHolding(root, range.commonAncestorContainer);
      return isElement(holder) && holder.tagName !== "BR" ? [holder] : [];
    }
  }
  if (scope === "all") return children;
  const holder = sel && sel.rangeCount > 0 && root.contains(sel.anchorNode) ? childHolding(root, sel.anchorNode, sel.anchorOffset) : null;
  return isElement(holder) && holder.tagName !== "BR" ? [holder] : children;
}

const LINE_BLOCKS = new Set(["P", "DIV", "LI", "H1", "H2", "H3", "H4", "H5", "H6", "BLOCKQUOTE", "PRE"]);

/** The selected text as lines: line breaks and block ends separate them. */
function selectedLines(range: Range): string[] {
  const lines = [""];
  const walk = (n: Node) => {
    if (n.nodeType === 3) lines[lines.length - 1] += (n as Text).data;
    else if (isElement(n) && n.tagName === "BR") lines.push("");
    else {
      n.childNodes.forEach(walk);
      if (isElement(n) && LINE_BLOCKS.has(n.tagName)) lines.push("");
    }
  };
  range.cloneContents().childNodes.forEach(walk);
  if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

const stripMarker = (line: string) => {
  const p = parseNumberedLine(line);
  if (p) return p.prefix + p.remainder;
  const m = LEADING_MARKER.exec(line);
  return m ? m[1] + line.slice(m[0].length) : line;
};

/** The numbering buttons of the editors: numbers the lines in reach, or takes their numbers off. */
export function toggleNumbering(root: HTMLElement, scope: "cursor" | "all" = "cursor"): NumberingResult {
  const doc = root.ownerDocument;
  root.focus();
  if ((root.textContent ?? "").trim() === "") {
    doc.execCommand("insertText", false, "1. ");
    return { count: 1, mode: "added" };
  }
  const sel = doc.getSelection();
  let targets = targetsOf(root, scope);
  if (targets.length === 0) {
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed) {
      doc.execCommand("insertText", false, "1. ");
      return { count: 1, mode: "added" };
    }
    const range = sel.getRangeAt(0);
    const lines = selectedLines(range);
    const filled = lines.filter((l) => l.trim() !== "");
    const removing = filled.length > 0 && filled.every((l) => parseNumberedLine(l));
    let k = 0;
    const next = lines.map((l) => (l.trim() === "" ? l : removing ? parseNumberedLine(l)!.remainder : `${++k}. ${stripMarker(l).trimStart()}`));
    range.deleteContents();
    const frag = doc.createDocumentFragment();
    next.forEach((l, i) => {
      if (i > 0) frag.appendChild(doc.createElement("br"));
      frag.appendChild(doc.createTextNode(l));
    });
    range.insertNode(frag);
    return { count: lines.length, mode: removing ? "removed" : "added" };
  }
  targets = targets.flatMap(splitAtBreaks);
  const withText = targets.filter((t) => (t.textContent ?? "").trim() !== "");
  if (withText.length > 0 && withText.every((t) => parseNumberedLine(t.textContent ?? ""))) {
    for (const t of withText) removeNumberMarker(t);
    return { count: targets.length, mode: "removed" };
  }
  const before = targets[0].previousElementSibling;
  let n = (before && parseNumberedLine(before.textContent ?? "")?.num) ?? 0;
  n += 1;
  for (const t of withText) setNumberMarker(t, `${n++}. `);
  return { count: targets.length, mode: "added" };
}
