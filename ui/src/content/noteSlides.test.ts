import { afterEach, describe, expect, test } from "vitest";
import { splitNoteSlides, slideText } from "./noteSlides";
import { continueNumberedList, formatNumberMarker, parseNumberedLine, removeNumberMarker, setNumberMarker, toggleNumbering } from "./numbering";

const text = (slides: string[]) => slides.map(slideText);

describe("note slides", () => {
  test.each([
    ["a capitals heading keeps its sentences up to the blank line",
      "<p>THE GOOD NEWS</p><p>First sentence.</p><p>Second sentence.</p><br><br><p>Fourth paragraph</p>",
      ["THE GOOD NEWS\nFirst sentence.\nSecond sentence.", "Fourth paragraph"]],
    ["plain paragraphs stand alone", "<p>one.</p><p>two.</p><p>three.</p>", ["one.", "two.", "three."]],
    ["a list stays with the paragraphs around it", "<p>Before.</p><ul><li>a</li><li>b</li></ul><p>After.</p>", ["Before.\na\nb\nAfter."]],
    ["marker lines join each other", "<p>1. one</p><p>2. two</p><p>Plain.</p><p>Next.</p>", ["1. one\n2. two\nPlain.", "Next."]],
    ["a bold line is a heading; the next heading starts a slide", "<p><b>Point one</b></p><p>text.</p><h2>Point two</h2><p>more.</p>", ["Point one\ntext.", "Point two\nmore."]],
    ["two headings in a row stay together", "<h1>A</h1><h2>B</h2><p>c.</p>", ["A\nB\nc."]],
    ["loose text and two line breaks", "first line<br><br>second line", ["first line", "second line"]],
    ["blank lines in the source split", "<div>a.</div>\n\n<div>b.</div>", ["a.", "b."]],
    ["a bold line ending in a full stop is not a heading", "<p><b>Said so.</b></p><p>then.</p>", ["Said so.", "then."]],
  ])("%s", (_n, html, want) => expect(text(splitNoteSlides(html))).toEqual(want));

  test("backgrounds go before splitting; white space only gives the cleaned HTML; empty gives none", () => {
    expect(splitNoteSlides('<p style="background: red">x.</p>')).toEqual(["<p>x.</p>"]);
    expect(splitNoteSlides('<p style="background-color: red">&nbsp; </p>')).toEqual(["<p>&nbsp; </p>"]);
    expect(splitNoteSlides("")).toEqual([]);
  });

  test("without a document the split is textual", () => {
    expect(text(splitNoteSlides("<p>one.</p><p>two.</p>a<br><br>b", undefined))).toEqual(["one.", "two.", "a", "b"]);
  });
});

describe("numbered lines", () => {
  test.each([
    ["  3. text", { prefix: "  ", num: 3, delimiter: ".", format: "dot", remainder: "text" }],
    ["(12) twelve", { prefix: "", num: 12, delimiter: ")", format: "parens", remainder: "twelve" }],
    ["[4] four", { prefix: "", num: 4, delimiter: "]", format: "brackets", remainder: "four" }],
    ["5) five\nnext", { prefix: "", num: 5, delimiter: ")", format: "paren_right", remainder: "five" }],
    ["6] six", { prefix: "", num: 6, delimiter: "]", format: "dot", remainder: "six" }],
    ["3)", { prefix: "", num: 3, delimiter: ")", format: "paren_right", remainder: "" }],
    ["1.5 litres", undefined],
    ["a. letter", undefined],
  ])("%j", (line, want) => expect(parseNumberedLine(line)).toEqual(want));

  test.each<[[number, string?, string?], string]>([
    [[4, "parens"], "(4) "], [[4, "brackets"], "[4] "], [[4, "paren_right"], "4) "], [[4, "dot", "]"], "4] "], [[4], "4. "],
  ])("marker %j", (args, want) => expect(formatNumberMarker(...args)).toBe(want));

  test("markers come off and go on the first text of an element", () => {
    const p = document.createElement("p");
    p.innerHTML = "<b> </b>2) text";
    expect(removeNumberMarker(p)).toBe(true);
    expect(p.textContent).toBe(" text");
    setNumberMarker(p, "7. ");
    expect(p.textContent).toBe(" 7. text");
    const empty = document.createElement("p");
    setNumberMarker(empty, "1. ");
    expect(empty.textContent).toBe("1. ");
    expect(removeNumberMarker(document.createElement("p"))).toBe(false);
  });
});

describe("editor numbering", () => {
  let root: HTMLDivElement;
  const editor = (html: string) => {
    root = document.createElement("div");
    root.contentEditable = "true";
    root.innerHTML = html;
    document.body.appendChild(root);
    return root;
  };
  const select = (node: Node, start: number, endNode: Node = node, end = start) => {
    const r = document.createRange();
    r.setStart(node, start);
    r.setEnd(endNode, end);
    const sel = document.getSelection()!;
    sel.removeAllRanges();
    sel.addRange(r);
  };
  const enter = () => {
    let prevented = false;
    return { ev: { key: "Enter", shiftKey: false, preventDefault: () => { prevented = true; } }, prevented: () => prevented };
  };
  afterEach(() => root?.remove());

  test("Enter on a line holding only its marker ends the list", () => {
    const r = editor("<p>1) one</p><p>3) </p>");
    select(r.children[1].firstChild!, 3);
    const e = enter();
    expect(continueNumberedList(e.ev, r)).toBe(true);
    expect(e.prevented()).toBe(true);
    expect(r.children[1].innerHTML).toBe("<br>");
  });

  test("Enter on a plain line, or with Shift, is left alone", () => {
    const r = editor("<p>plain</p>");
    select(r.firstChild!.firstChild!, 2);
    expect(continueNumberedList(enter().ev, r)).toBe(false);
    expect(continueNumberedList({ key: "Enter", shiftKey: true, preventDefault: () => {} }, r)).toBe(false);
  });

  test("toggling selected plain lines removes their markers and counts every line", () => {
    const r = editor("1. first<br><br>2. second");
    select(r.firstChild!, 0, r.lastChild!, (r.lastChild as Text).length);
    expect(toggleNumbering(r)).toEqual({ count: 3, mode: "removed" });
    expect(r.innerHTML).toBe("first<br><br>second");
  });

  test("toggling paragraphs numbers them after a numbered one before them, then takes the numbers off", () => {
    const r = editor("<p>4. done</p><p>alpha</p><p>beta</p>");
    select(r.children[1].firstChild!, 0, r.children[2].firstChild!, 2);
    expect(toggleNumbering(r)).toEqual({ count: 2, mode: "added" });
    expect([...r.children].map((c) => c.textContent)).toEqual(["4. done", "5. alpha", "6. beta"]);
    document.getSelection()!.collapseToStart();
    expect(toggleNumbering(r, "all")).toEqual({ count: 3, mode: "removed" });
    expect([...r.children].map((c) => c.textContent)).toEqual(["done", "alpha", "beta"]);
  });

  test("a paragraph with line breaks becomes one paragraph per line", () => {
    const r = editor("<p>one<br>two<br><br>three</p>");
    select(r.firstChild!.firstChild!, 1);
    expect(toggleNumbering(r)).toEqual({ count: 3, mode: "added" });
    expect(r.innerHTML).toBe("<p>1. one</p><p>2. two</p><p>3. three</p>");
  });
});
