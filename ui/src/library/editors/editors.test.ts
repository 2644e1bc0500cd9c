import { describe, expect, it } from "vitest";
import { autoSplit, bringTextIn, cleanLyrics, isAllCaps, sentenceCase, splitLyrics } from "./lyricsText";
import { linkAddress, noteMetrics, plainParagraphs, savedNoteContent } from "./noteText";
import { songChanged } from "./SongStudio";

const empty = { title: "", artist: "", lyrics: "" };

describe("song editor text", () => {
  it.each([
    ["one blank line stays inside a slide, two part slides", "A\n\nB\n\n\nC", ["A\n\nB", "C"]],
    ["four or more breaks make one break", "A\n\n\n\n\nB", ["A", "B"]],
    ["CRLF counts as one break", "A\r\n\r\n\r\nB\r\nB2", ["A", "B\nB2"]],
    ["blank text", "  \n ", []],
  ])("splits: %s", (_, text, slides) => expect(splitLyrics(text)).toEqual(slides));

  it.each([
    [2, "a\nb\n\nc\n d \ne", "a\nb\n\n\nc\nd\n\n\ne"],
    [4, "x", "x"],
    [3, "   ", ""],
  ])("auto-splits %i lines a slide", (n, text, out) => expect(autoSplit(text, n)).toBe(out));

  it("cleans tags, entities, trailing spaces and long runs of breaks", () => {
    expect(cleanLyrics("<p>Rock &amp; Roll&nbsp;</p>  \n\n\n\n\n<b>&quot;Hi&quot; &#39;x&#39; &lt;y&gt;</b>")).toBe("Rock & Roll\n\n\n\"Hi\" 'x' <y>");
  });

  const five = "Amazing Grace\nJohn Newton\nAmazing grace how sweet\nThat saved a wretch\nI once was lost";
  it.each([
    ["five lines into an empty editor", five, empty, { title: "Amazing Grace", artist: "John Newton", lyrics: "Amazing grace how sweet\n\n\nThat saved a wretch\n\n\nI once was lost" }, "Imported: Amazing Grace"],
    ["the same into an editor with a title and lyrics", five, { title: "T", artist: "A", lyrics: "L" }, { title: "T", artist: "A", lyrics: five }, "Lyrics updated from clipboard"],
    ["three lines: the title only", "Title\nA long enough second line\nThird", empty, { title: "Title", artist: "", lyrics: "A long enough second line\n\n\nThird" }, "Pasted with Title"],
    ["a second line of 50 characters leaves the artist empty", `T\n${"x".repeat(50)}\nc\nd`, empty, { title: "T", artist: "", lyrics: `${"x".repeat(50)}\n\n\nc\n\n\nd` }, "Pasted with Title"],
    ["two lines go in unchanged", "one\n\ntwo", empty, { title: "", artist: "", lyrics: "one\n\ntwo" }, "Pasted into lyrics"],
  ])("brings text in: %s", (_, text, fields, out, toast) => {
    expect(bringTextIn(text, fields)).toEqual({ fields: out, toast });
  });

  it("ignores blank text, turns capitals to sentence case, and tells a change from what opened", () => {
    expect(bringTextIn("  \n", empty)).toBeNull();
    expect(isAllCaps("AMAZING GRACE\nHOW SWEET")).toBe(true);
    expect(isAllCaps("123")).toBe(false);
    expect(sentenceCase("AMAZING GRACE\n\nHOW SWEET")).toBe("Amazing grace\n\nHow sweet");
    const opened = { title: "T", artist: "", category: "worship", lyrics: "a\r\nb" };
    expect(songChanged({ ...opened, lyrics: "a\nb\n" }, opened)).toBe(false);
    expect(songChanged({ ...opened, category: "hymn" }, opened)).toBe(true);
  });
});

describe("note editor text", () => {
  it.each([
    ["ten words", "one two three four five six seven eight nine ten", 10, "1 min read"],
    ["401 words", Array(401).fill("w").join(" "), 401, "3 min read"],
    ["nothing", "  ", 0, "1 min read"],
  ])("metrics of %s", (_, text, words, read) => {
    expect(noteMetrics(text)).toMatchObject({ words, readTime: read });
  });

  it.each([["example.org", "https://example.org"], ["mailto:a@b.c", "mailto:a@b.c"], ["TEL:+1555", "TEL:+1555"], ["http://x", "http://x"], ["javascript:alert(1)", "https://javascript:alert(1)"]])(
    "a link typed as %j", (typed, out) => expect(linkAddress(typed)).toBe(out),
  );

  it("saves without backgrounds or scripts, keeps alignment, and counts blank content as empty", () => {
    expect(savedNoteContent('<p style="text-align: center; background-color: rgb(254, 240, 138)">Hi<script>x()</script></p>')).toBe('<p style="text-align: center;">Hi</p>');
    expect(savedNoteContent("<p><br></p><p>&nbsp;</p>")).toBe("");
    expect(plainParagraphs(" a \n b\n\n\n<c>")).toBe("<p>a<br>b</p><p>&lt;c&gt;</p>");
    expect(plainParagraphs("")).toBe("<p><br></p>");
  });
});
