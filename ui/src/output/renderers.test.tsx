import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { LiveSnapshot } from "../live/types";
import { OutputStore } from "./outputStore";
import { ProjectionView } from "./ProjectionView";
import { outputTypeOf, selectOutputRenderer } from "./renderers";
import type { ContentRecord } from "../content/audience";

afterEach(cleanup);

const SONG = { type: "songs", song: { id: "s1", title: "Grace", lyrics: ["one", "two"] }, slide: 1 } satisfies ContentRecord;
const VERSE = { type: "bible", verse: { id: "v", book: "John", chapter: 3, verse: 16, text: "For God so loved", version: "KJV", translation: "KJV" } } satisfies ContentRecord;

function snapshot(patch: Partial<LiveSnapshot>): LiveSnapshot {
  const m = new OutputStore({ type: "main" });
  m.update({ projectorStyle: { backgroundColor: "#102030" }, ...patch });
  return m.getSnapshot();
}

function shown(type: ReturnType<typeof outputTypeOf>, patch: Partial<LiveSnapshot>) {
  const R = type === "main" ? ProjectionView : selectOutputRenderer(type);
  const { container } = render(<R s={snapshot(patch)} />);
  return {
    text: container.querySelector(".kivo-output-text")?.textContent ?? null,
    background: container.querySelector(".kivo-projection-view")?.getAttribute("data-page-colour") ?? null,
  };
}

describe("output renderers", () => {
  it.each([
    ["#projection?type=stage", "stage"],
    ["#projection?type=lowerthird", "lowerthird"],
    ["#projection?type=main", "main"],
    ["#projection", "main"],
  ])("%s is the %s output", (hash, type) => expect(outputTypeOf(hash)).toBe(type));

  it.each<[string, Partial<LiveSnapshot>, { text: string | null; background: string | null }]>([
    ["live song slide over the style's colour", { resolvedContent: SONG, liveSlide: 1 }, { text: "two", background: "#102030" }],
    ["the live colour wins", { resolvedContent: VERSE, liveBgColor: "#ff0000" }, { text: "16For God so loved", background: "#ff0000" }],
    ["the override text wins", { resolvedContent: SONG, liveOverrideText: "edited" }, { text: "edited", background: "#102030" }],
    ["clear hides the content, keeps the background", { resolvedContent: SONG, isClear: true }, { text: null, background: "#102030" }],
    ["blackout hides everything", { resolvedContent: SONG, isBlackout: true }, { text: null, background: null }],
  ])("audience: %s", (_name, patch, want) => expect(shown("main", patch)).toEqual(want));

  it("a note's markup passes the allow-list; a phone's note is shown as the text it is", () => {
    const { container } = render(<ProjectionView s={snapshot({ liveTab: "notes", resolvedContent: { type: "notes", note: { content: '<p>Hello <b>all</b><img src="x" onerror="window.__hit=1"><script>window.__hit=2</script></p>' } } })} />);
    const text = container.querySelector(".kivo-output-text")!;
    expect(text.innerHTML).toBe("<p>Hello <b>all</b></p>");
    cleanup();
    const phone = render(<ProjectionView s={snapshot({ liveTab: "notes", liveSlide: 0, resolvedContent: { type: "notes", note: { content: "<b>1 < 2</b>\n\nsecond", isPlainText: true } } })} />);
    expect(phone.container.querySelector(".kivo-output-text")!.textContent).toBe("<b>1 < 2</b>");
    expect(phone.container.querySelector(".kivo-output-text b")).toBeNull();
  });

  it("the stage display shows the preview while the console previews, else the live feed", () => {
    expect(shown("stage", { resolvedContent: SONG, previewItem: "v", previewSlide: 16, previewResolvedContent: VERSE }).text).toBe("16For God so loved");
    expect(shown("stage", { resolvedContent: SONG }).text).toBe("two");
  });
});
