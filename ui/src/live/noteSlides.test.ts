// The console steps through a note by the same slides the outputs draw: slide N is the same part
// of the note on both sides, also where headings and lists group paragraphs.
import { describe, expect, test } from "vitest";
import { splitNoteSlidesPlain } from "../content/noteSlides";
import { slideText, splitNoteSlides } from "../content/noteSlides";

describe("note slides on the console and on the outputs", () => {
  test.each([
    ["plain paragraphs", "<p>One</p><p>Two</p><p>Three</p>", ["One", "Two", "Three"]],
    ["a heading keeps what follows it", "<h2>Point one</h2><p>Grace</p><p>Mercy.</p>", ["Point one\nGrace\nMercy."]],
    ["a heading ends at a blank line", "<h2>Point one</h2><p>Grace</p><p></p><p>Mercy.</p>", ["Point one\nGrace", "Mercy."]],
    ["a bold line is a heading", "<p><b>Welcome</b></p><p>Notices</p>", ["Welcome\nNotices"]],
    ["a list stays together", "<p>Bring:</p><ul><li>Bible</li><li>Pen</li></ul><p>Done.</p>", null],
    ["blank lines in plain text", "first\n\nsecond", ["first", "second"]],
    ["nothing", "", []],
  ])("%s", (_name, content, expected) => {
    const console = splitNoteSlidesPlain(content);
    const outputs = splitNoteSlides(content);
    expect(console).toEqual(outputs.map((s) => slideText(s)));
    if (expected) expect(console).toEqual(expected);
  });
});
