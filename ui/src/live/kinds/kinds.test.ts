// The live rows stand beside the content kinds' rows, and a tab's rules decide what opening it does.
import { describe, expect, test } from "vitest";
import { CONTENT_KINDS, LIVE_KINDS } from ".";
import { KINDS } from "../../content/kinds";
import type { LiveSnapshot } from "../types";
import { makeModel } from "../test/fixture";

describe("live kinds", () => {
  test("every content kind has its live row under the same name, with its type as the row's tab", () => {
    expect(Object.keys(LIVE_KINDS).sort()).toEqual(Object.keys(KINDS).sort());
    for (const [name, row] of Object.entries(KINDS)) {
      expect(LIVE_KINDS[name as keyof typeof KINDS].id).toBe(row.type);
      expect(CONTENT_KINDS[row.type]).toBe(LIVE_KINDS[name as keyof typeof KINDS]);
    }
    expect(Object.keys(CONTENT_KINDS).filter((tab) => !Object.values(KINDS).some((r) => r.type === tab))).toEqual(["bookmarks"]);
  });

  // Opening a tab over a remembered context: [tab, remembered contexts, what the tab then shows, browser hidden].
  const opened: [string, Partial<LiveSnapshot["tabContexts"]>, Partial<LiveSnapshot>, boolean][] = [
    ["bible", { bible: "John|3" }, { previewSlide: 1, selectedContextId: "John|3" }, true],
    ["bible", { bible: "nonsense" }, { previewSlide: 1, selectedContextId: "Genesis|1", tabContexts: { bible: "Genesis|1", songs: "", notes: "", powerpoint: "" } }, true],
    ["songs", { songs: "s2" }, { previewSlide: 0, selectedContextId: "s1" }, true],
    ["notes", { notes: "" }, { previewSlide: 0, selectedContextId: "n1" }, true],
    ["notes", { notes: "n9" }, { previewSlide: 0, selectedContextId: "n9" }, true],
    ["powerpoint", { powerpoint: "p1" }, { previewSlide: 0, selectedContextId: "p1" }, true],
    ["media", {}, { previewSlide: 0, selectedContextId: "kept" }, true],
    ["browser", {}, { previewSlide: 0, selectedContextId: "kept" }, false],
  ];
  test.each(opened)("opening %s over %j", async (tab, remembered, shown, hides) => {
    const { model, services } = await makeModel();
    model.applyWorkspace({ activeTab: "bookmarks", selectedContextId: "kept", tabContexts: { ...model.getSnapshot().tabContexts, ...remembered } });
    services.outputs.calls.length = 0;
    model.selectTab(tab);
    await model.idle();
    expect(model.getSnapshot()).toMatchObject({ activeTab: tab, ...shown });
    expect(services.outputs.calls.includes("hide-browser")).toBe(hides);
  });

  test("a context is remembered only where the tab keeps one it takes", async () => {
    const { model } = await makeModel();
    for (const [tab, context] of [["bible", "Psalms|23"], ["bible", "Psalms"], ["notes", "n1"], ["media", "m1"]]) {
      model.selectTab(tab, true);
      model.setContext(context);
    }
    expect(model.getSnapshot().tabContexts).toEqual({ bible: "Psalms|23", songs: "", notes: "n1", powerpoint: "" });
  });
});
