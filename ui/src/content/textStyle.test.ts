import { describe, expect, test } from "vitest";
import { defaultProjectorStyle } from "../settings/defaults";
import {
  autoTextSize, bibleReferenceStyle, bibleTextStyle, countWords, genericTextStyle, layeredTextShadow, normalizeContentType,
  noteTextStyle, resolveAlignment, resolveOffset, resolveTransition, scaleFactor, songTextStyle, stripBackgrounds,
} from "./textStyle";

const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(" ");

describe("automatic size", () => {
  test.each([
    [0, "80px", "45px"], [10, "80px", "45px"], [11, "70px", "38px"], [28, "70px", "38px"], [29, "65px", "30px"],
    [42, "60px", "26px"], [50, "55px", "24px"], [65, "45px", "20px"], [66, "40px", "20px"], [75, "40px", "20px"],
    [76, "40px", "18px"], [80, "40px", "18px"], [100, "35px", "18px"], [101, "30px", "18px"],
  ])("%i words: %s full size, %s in a panel", (n, full, panel) => {
    expect(autoTextSize(words(n)).textSize).toBe(full);
    expect(autoTextSize(words(n), false).textSize).toBe(panel);
  });

  test("markup is not counted; references, margins and padding come with the row", () => {
    expect(countWords("<p>one <b>two</b></p><br>three")).toBe(3);
    expect(autoTextSize(words(5), false)).toEqual({ textSize: "45px", refSize: "30px", marginTop: "1rem", horizontalPadding: "0px" });
    expect(autoTextSize(words(200))).toEqual({ textSize: "30px", refSize: "30px", marginTop: "0.65rem", horizontalPadding: "0px" });
  });

  test.each([[30, 0.5], [146, 2], [73, 1], [0, 1], [undefined, 1], [100, 100 / 73]])("configured %s scales by %d", (size, factor) =>
    expect(scaleFactor(size)).toBeCloseTo(factor));
});

describe("sizes by resolver", () => {
  const style = { ...defaultProjectorStyle(), fontSize: 146 };
  test.each([
    ["Bible text, scaled at full size", () => bibleTextStyle(style, words(10)).fontSize, "160px"],
    ["Bible text in a panel is never scaled", () => bibleTextStyle(style, words(10), null, false).fontSize, "45px"],
    ["Bible floor 0.5", () => bibleTextStyle({ fontSize: 30 }, words(28)).fontSize, "35px"],
    ["override on an output", () => bibleTextStyle(style, words(10), { fontSize: 75 }).fontSize, "75px"],
    ["override in a panel is halved", () => songTextStyle(style, { fontSize: 75 }, false, "x").fontSize, "38px"],
    ["song text by the song size", () => songTextStyle({ songStyle: { fontSize: 146 } }, null, true, words(3)).fontSize, "160px"],
    ["song without text: its size", () => songTextStyle({ songStyle: { fontSize: 90 } }).fontSize, "90px"],
    ["song without text or size", () => songTextStyle({}).fontSize, "120px"],
    ["song without text in a panel: half", () => songTextStyle({ songStyle: { fontSize: 90 } }, null, false).fontSize, "45px"],
    ["note's own size wins over the table", () => noteTextStyle(style, null, true, words(3), 64).fontSize, "64px"],
    ["note's own size halved in a panel", () => noteTextStyle(style, null, false, words(3), 64).fontSize, "32px"],
    ["note without text", () => noteTextStyle({ noteStyle: {} }).fontSize, "100px"],
    ["note without text in a panel: base size", () => noteTextStyle({ fontSize: 50, noteStyle: {} }, null, false).fontSize, "50px"],
    ["generic with text: the table unscaled", () => genericTextStyle(style, null, true, words(3)).fontSize, "80px"],
    ["generic without text", () => genericTextStyle(style).fontSize, "120px"],
    ["generic without text in a panel", () => genericTextStyle(style, null, false).fontSize, "146px"],
    ["reference set: its size", () => bibleReferenceStyle({ refFontSize: 61 }, words(3), null, false).fontSize, "31px"],
    ["reference unset: the table's, scaled", () => bibleReferenceStyle({ fontSize: 146 }, words(12)).fontSize, "140px"],
  ])("%s", (_name, got, want) => expect(got()).toBe(want));
});

describe("transitions", () => {
  test.each([
    ["base defaults", {}, "bible", { inTransition: "fadeIn", outTransition: "fadeOut", transitionDuration: 500 }],
    ["a type record's 0 ms stays 0", { bibleTransition: { transitionDuration: 0 } }, "bible", { inTransition: "fadeIn", outTransition: "fadeOut", transitionDuration: 0 }],
    ["an empty type name falls back", { inTransition: "zoomIn", songStyle: { transition: { inTransition: "", outTransition: "bounceOut" } } }, "song", { inTransition: "zoomIn", outTransition: "bounceOut", transitionDuration: 500 }],
    ["notes", { noteStyle: { transition: { inTransition: "slideInUp", transitionDuration: 900 } } }, "note", { inTransition: "slideInUp", outTransition: "fadeOut", transitionDuration: 900 }],
    ["slides", { slideTransition: { outTransition: "none" } }, "powerpoint", { inTransition: "fadeIn", outTransition: "none", transitionDuration: 500 }],
    ["other types get the base", { transitionDuration: 0, bibleTransition: { transitionDuration: 800 } }, "media", { inTransition: "fadeIn", outTransition: "fadeOut", transitionDuration: 0 }],
  ])("%s", (_n, style, type, want) => expect(resolveTransition(style, type)).toEqual(want));

  test("content types", () => {
    expect(["bible", "song", "songs", "note", "notes", "powerpoint", "media", undefined].map(normalizeContentType)).toEqual([
      "bible", "songs", "songs", "notes", "notes", "powerpoint", undefined, undefined,
    ]);
  });
});

describe("placement", () => {
  test.each([
    ["override wins", { hAlign: "left", songStyle: { hAlign: "right" } }, { hAlign: "center" }, "songs", "center", "center", "middle"],
    ["song's own", { hAlign: "left", songStyle: { hAlign: "right", vAlign: "bottom" } }, {}, "song", "right", "flex-end", "bottom"],
    ["Bible ignores the song record", { hAlign: "left", vAlign: "top", songStyle: { hAlign: "right" } }, {}, "bible", "left", "flex-start", "top"],
    ["nothing set: justified, centred", {}, {}, "bible", "justify", "stretch", "middle"],
    ["notes end in centre and middle", {}, {}, "notes", "center", "center", "middle"],
  ])("%s", (_n, style, ov, type, h, block, v) => {
    const a = resolveAlignment(style, ov, type);
    expect([a.hAlign, a.vAlign]).toEqual([h, v]);
    expect(a.container.alignItems).toBe(block);
  });

  test("drag offsets move both ways in panels, only vertically on the outputs", () => {
    const style = { songStyle: { offsetX: 10, offsetY: -5 }, offsetX: 3 };
    expect(resolveOffset(style, true)).toEqual({ position: "relative", top: "-5%", left: "10%" });
    expect(songTextStyle(style, null, false, "a")).toMatchObject({ position: "relative", top: "-5%", left: "10%" });
    expect(songTextStyle(style, null, true, "a")).toMatchObject({ position: "relative", top: "-5%" });
    expect(songTextStyle(style, null, true, "a").left).toBeUndefined();
    expect(resolveOffset({ offsetX: 0, offsetY: 0 }, false)).toEqual({});
    expect(noteTextStyle({ offsetY: 20 }).top).toBeUndefined();
  });
});

describe("shadows and outlines", () => {
  test.each([
    [0.5, "#0f0", "2px 2px 0px rgba(0, 255, 0, 0.50), 4px 4px 8px rgba(0, 255, 0, 0.50), 8px 8px 16px rgba(0, 255, 0, 0.30), 0px 0px 30px rgba(0, 255, 0, 0.20)"],
    [1, "336699", "2px 2px 0px rgba(51, 102, 153, 1.00), 4px 4px 8px rgba(51, 102, 153, 1.00), 8px 8px 16px rgba(51, 102, 153, 0.60), 0px 0px 30px rgba(51, 102, 153, 0.40)"],
    [1, "rgba(10, 20, 30, 0.1)", "2px 2px 0px rgba(10, 20, 30, 1.00), 4px 4px 8px rgba(10, 20, 30, 1.00), 8px 8px 16px rgba(10, 20, 30, 0.60), 0px 0px 30px rgba(10, 20, 30, 0.40)"],
    [1, "green", "2px 2px 0px rgba(0, 0, 0, 1.00), 4px 4px 8px rgba(0, 0, 0, 1.00), 8px 8px 16px rgba(0, 0, 0, 0.60), 0px 0px 30px rgba(0, 0, 0, 0.40)"],
    [0, "#fff", "none"],
    [-1, "#fff", "none"],
  ])("intensity %d in %s", (k, colour, want) => expect(layeredTextShadow(k, colour)).toBe(want));

  test("a highlight puts a box behind the text and turns the shadow off", () => {
    const s = bibleTextStyle({ shadowIntensity: 100 }, "x", { highlightColor: "#111111" });
    expect(s.backgroundColor).toBe("#111111");
    expect(s.textShadow).toBe("none");
    expect(songTextStyle({}).backgroundColor).toBe("transparent");
  });

  test("intensity 0 and outline width 0 in an override count as set", () => {
    const style = { shadowIntensity: 100, outlineWidth: 4, outlineColor: "#ff0000", noteStyle: { shadowIntensity: 80 } };
    expect(noteTextStyle(style, { shadowIntensity: 0 }).textShadow).toBe("none");
    expect(noteTextStyle(style).textShadow).toContain("0.80)");
    expect(noteTextStyle(style).WebkitTextStroke).toBe("4px #ff0000");
    expect(noteTextStyle(style).paintOrder).toBe("stroke fill");
    expect(noteTextStyle(style, { outlineWidth: 0 }).WebkitTextStroke).toBeUndefined();
    expect(bibleTextStyle({ outlineWidth: 2 }, "x").WebkitTextStroke).toBe("2px #000000");
  });
});

describe("the rest of each resolver", () => {
  const style = { ...defaultProjectorStyle(), fontName: "Base", refFontName: "", songStyle: { ...defaultProjectorStyle().songStyle, fontName: "Song", fontColor: "", lineSpacing: 1.4 } };
  test("Bible text and reference", () => {
    const t = bibleTextStyle(style, "In the beginning");
    expect(t).toMatchObject({ fontFamily: "Base", fontWeight: "bold", color: "#FFFFFF", whiteSpace: "normal", textAlign: "center", width: "100%" });
    const r = bibleReferenceStyle({ ...style, refPosition: "top" }, "x");
    expect(r).toMatchObject({ fontFamily: "Base", color: "#FACC15", order: -1, marginTop: 0, marginBottom: "calc(1.2rem + 20px)", textTransform: "capitalize", whiteSpace: "nowrap" });
    expect(bibleReferenceStyle({}, "x", { hAlign: "justify" }).textAlign).toBe("center");
    expect(bibleReferenceStyle({}, "x", { hAlign: "right", fontColor: "#123456" })).toMatchObject({ textAlign: "right", color: "#FACC15" });
  });
  test("song: its own font, the base colour when its own is empty, pre-wrapped lines", () => {
    const t = songTextStyle(style, { fontWeight: 300 }, true, "a");
    expect(t).toMatchObject({ fontFamily: "Song", color: "#FFFFFF", lineHeight: 1.4, whiteSpace: "pre-wrap", fontWeight: "300" });
    expect(t.textJustify).toBeUndefined();
  });
  test("note weight: 800 with a text, else the note style's", () => {
    expect(noteTextStyle({ noteStyle: { fontWeight: "300" } }, null, true, "a").fontWeight).toBe("800");
    expect(noteTextStyle({ noteStyle: { fontWeight: "300" } }).fontWeight).toBe("300");
    expect(noteTextStyle({}).fontWeight).toBe("normal");
    expect(noteTextStyle({}).textAlign).toBe("justify");
    expect(noteTextStyle({}).textAlignLast).toBe("center");
  });
  test("generic: weight by type and justification details", () => {
    expect(genericTextStyle(style, null, true, "", "songs").fontWeight).toBe("800");
    expect(genericTextStyle({ noteStyle: {} }, null, true, "", "notes")).toMatchObject({ fontWeight: "normal", textAlign: "center" });
    expect(genericTextStyle({ fontWeight: "300" })).toMatchObject({ fontWeight: "300", textAlign: "justify", textJustify: "inter-word", textAlignLast: "center" });
    expect(genericTextStyle({ fontWeight: "300", hAlign: "left" }, null, true, "a")).toMatchObject({ fontWeight: "800", textAlignLast: "left", paddingLeft: "0px" });
  });
});

describe("background clean-up of note HTML", () => {
  test.each([
    ['<span style="background-color: yellow; color: red">a</span>', '<span style="color: red;">a</span>'],
    ["<b style='BACKGROUND: blue'>b</b>", "<b>b</b>"],
    ['<p style="color: red">kept as written</p>', '<p style="color: red">kept as written</p>'],
    ['<i style="background:#fff;background-color:#000;font-weight:bold">c</i>', '<i style="font-weight:bold;">c</i>'],
    ['<u style="background-image: url(x)">d</u>', '<u style="background-image: url(x)">d</u>'],
    ["", ""],
  ])("%s", (html, want) => expect(stripBackgrounds(html)).toBe(want));
});
