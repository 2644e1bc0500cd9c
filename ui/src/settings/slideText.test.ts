import { expect, test } from "vitest";
import {
  applyCase, canvasScale, continueNumberedLine, sanitizeSlideHtml, sizeDown, sizeUp, stripBackgroundColors,
  textShadowFor, toggledCase, toggleNumberingLines, typedSize,
} from "./slideText";

test.each([
  ['<img src=x onerror="window.__pwned=1">Hi', "Hi"],
  ["<script>window.__pwned=1</script><b>Bold</b>", "<b>Bold</b>"],
  ['<span style="color: red" onclick="x()">a</span>', '<span style="color: red">a</span>'],
  ['<a href="javascript:alert(1)">link</a>', "link"],
  ['<a href="https://example.org/" onclick="x()">web</a>', "web"],
  ['<iframe src="https://example.org/"></iframe><object data="x"></object>f', "f"],
  ['<div>one</div><div><i>two</i><br></div>', '<div>one</div><div><i>two</i><br></div>'],
  ['<svg><animate onbegin="x()"/></svg>t', "t"],
])("sanitised %j", (html, expected) => expect(sanitizeSlideHtml(html)).toBe(expected));

test("background declarations go; the rest of the style stays", () => {
  expect(stripBackgroundColors('<span style="background-color: yellow; color: red">a</span><b style="background: blue">b</b>'))
    .toBe('<span style="color: red;">a</span><b>b</b>');
});

test.each([
  [["Alpha", "", "Beta"], ["1. Alpha", "", "2. Beta"]],
  [["1. Alpha", "2) Beta", "(3) C", "[4] D"], ["Alpha", "Beta", "C", "D"]],
  [["1. Alpha", "Beta"], ["1. 1. Alpha", "2. Beta"]],
  [[""], ["1. "]],
])("numbering %j", (lines, expected) => expect(toggleNumberingLines(lines)).toEqual(expected));

test.each([
  ["1. Alpha", { insert: "2. " }],
  ["2) b", { insert: "3) " }],
  ["(9) x", { insert: "(10) " }],
  ["[1] x", { insert: "[2] " }],
  ["3. ", { clear: true }],
  ["plain", null],
])("Enter on %j", (line, expected) => expect(continueNumberedLine(line)).toEqual(expected));

test("case toggle", () => {
  expect(applyCase("Hello", toggledCase("Hello"))).toBe("HELLO");
  expect(applyCase("HELLO", toggledCase("HELLO"))).toBe("hello");
  expect(toggledCase("123")).toBe("upper");
});

test("size steps and typed sizes", () => {
  expect(sizeUp(undefined)).toBe(85);
  expect(sizeDown(12)).toBe(10);
  expect(sizeUp(298)).toBe(300);
  expect(typedSize("abc")).toBe(80);
  expect(typedSize("0")).toBe(1);
  expect(typedSize("120")).toBe(120);
});

test("canvas scale", () => {
  expect(canvasScale(0, 500)).toBeUndefined();
  expect(canvasScale(960, 1080)).toBeCloseTo((960 * 0.97) / 1920);
  expect(canvasScale(4000, 3000)).toBe(1);
});

test("text shadow rule", () => {
  expect(textShadowFor(0, "#fff")).toBe("none");
  expect(textShadowFor(0.5, "#fff")).toBe(
    "2px 2px 0px rgba(255, 255, 255, 0.50), 4px 4px 8px rgba(255, 255, 255, 0.50), 8px 8px 16px rgba(255, 255, 255, 0.30), 0px 0px 30px rgba(255, 255, 255, 0.20)",
  );
  expect(textShadowFor(1, "nonsense")).toContain("rgba(0, 0, 0, 1.00)");
});
