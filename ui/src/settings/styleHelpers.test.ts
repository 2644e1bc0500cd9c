import { beforeEach, expect, test } from "vitest";
import {
  categoryForSection, cssFontWeight, durationToMinutes, loadSectionOrder, minutesToDuration, parseStepperInput,
  resolveSectionOrder, saveSectionOrder, simulatorClock, songAlignment, STYLE_SECTION_DEFAULTS,
} from "./styleHelpers";

beforeEach(() => localStorage.clear());

test.each([
  ["nothing stored", null, STYLE_SECTION_DEFAULTS.global],
  ["a list lacking verse_ref gets it appended", ["transitions", "typography", "color_align", "stroke_shadow", "edge_effects"],
    ["transitions", "typography", "color_align", "stroke_shadow", "edge_effects", "verse_ref"]],
  ["unknown and repeated ids are dropped", ["gone", "edge_effects", "edge_effects"],
    ["edge_effects", "typography", "color_align", "verse_ref", "stroke_shadow", "transitions"]],
  ["not a list", "typography", STYLE_SECTION_DEFAULTS.global],
])("global section order: %s", (_n, stored, expected) => expect(resolveSectionOrder("global", stored)).toEqual(expected));

test("section orders are kept per category; an unreadable entry gives the default", () => {
  saveSectionOrder("song", ["song_transitions", "song_typography"]);
  expect(loadSectionOrder("song").slice(0, 2)).toEqual(["song_transitions", "song_typography"]);
  expect(loadSectionOrder("song")).toHaveLength(6);
  expect(loadSectionOrder("note")).toEqual(STYLE_SECTION_DEFAULTS.note);
  localStorage.setItem("kivo_style_sections_countdown", "{broken");
  expect(loadSectionOrder("countdown")).toEqual(STYLE_SECTION_DEFAULTS.countdown);
});

test.each([
  ["song", "song"], ["teleprompter", "song"], ["note", "note"], ["slides", "slides"],
  ["countdown", "countdown"], ["bible", "global"], [undefined, "global"],
])("opening section %s → %s", (section, category) => expect(categoryForSection(section)).toBe(category));

test.each([
  [600, 10], [90, 2], [undefined, 5], [300, 5],
])("duration %s s shows %s min", (seconds, minutes) => expect(durationToMinutes(seconds)).toBe(minutes));

test("minutes are stored as seconds", () => expect(minutesToDuration(10)).toBe(600));

test("the teleprompter locks the song to the centre", () => {
  expect(songAlignment("left", true)).toEqual({ shown: "center", disabled: ["left", "right"], note: "* Center-locked for Teleprompter" });
  expect(songAlignment("left", false)).toEqual({ shown: "left", disabled: [], note: null });
  expect(songAlignment(undefined, false).shown).toBe("center");
});

test.each([
  ["medium", "500"], ["semibold", "600"], ["black", "900"], ["normal", "normal"], ["bold", "bold"],
  ["800", "800"], ["700", "700"], [undefined, "bold"],
])("weight %s is rendered as %s", (stored, css) => expect(cssFontWeight(stored, "bold")).toBe(css));

test.each([
  ["1.37", 0.5, 3, 0.05, 1.37], ["7", 0.5, 3, 0.05, 3], ["12.7", 12, 200, 1, 12], ["abc", 0, 10, 1, undefined], ["500", 12, 200, 1, 200],
])("stepper input %j", (text, min, max, step, expected) => expect(parseStepperInput(text, min, max, step)).toBe(expected));

test("simulator clock", () => {
  expect(simulatorClock(new Date(2026, 0, 1, 0, 5, 9))).toBe("12:05:09 AM");
  expect(simulatorClock(new Date(2026, 0, 1, 13, 0, 0))).toBe("1:00:00 PM");
});
