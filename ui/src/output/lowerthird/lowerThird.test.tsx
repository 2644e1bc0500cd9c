import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { ManualClock } from "../../core/clock";
import { defaultLowerThird } from "../../settings/defaults";
import { bandColour, bandHeightPercent, fitScale, leadingVerseNumber, lowerThirdFeed, modeRecord, SAMPLE_SPEAKER_NAME, SAMPLE_SPEAKER_TITLE } from "./lowerThirdModel";
import { LowerThirdView } from "./LowerThirdView";
import { LowerThirdPage } from "./LowerThirdPage";
import type { ContentRecord } from "../../content/shown";

afterEach(cleanup);

describe("band", () => {
  test.each([
    ["#000000", 85, "#000000d9"], ["#000000", 0, "#00000000"], ["#1A1D24", 100, "#1A1D24ff"], [undefined, undefined, "#000000d9"], ["#111111", 50, "#11111180"],
  ])("colour %s at %s", (c, o, want) => expect(bandColour(c, o)).toBe(want));

  test.each([["compact", 16], ["normal", 24], ["tall", 32], [undefined, 24], ["huge", 24]])("height %s is %i percent", (h, pct) => expect(bandHeightPercent(h)).toBe(pct));

  test.each([
    ["content twice the band in a window", 100, 200, "window", 0.5],
    ["three times in a preview: the larger of 0.25 and (band − 12) / content", 100, 300, "contain", 88 / 300],
    ["ten times in a preview stops at 0.25", 100, 1000, "contain", 0.25],
    ["ten times in a window stops at 0.5", 100, 1000, "window", 0.5],
    ["content that fits", 100, 80, "window", 1],
    ["no band height yet", 0, 80, "window", 1],
  ] as const)("fit scale: %s", (_n, band, content, anchor, want) => expect(fitScale(band, content, anchor)).toBeCloseTo(want));

  test.each([["John 3:16-18", "16-18"], ["John 3:16", "16"], ["Psalm 23", undefined], ["Romans 8: 28 - 30", "28-30"]])("verse lead of %s", (ref, want) =>
    expect(leadingVerseNumber(ref)).toBe(want));

  test("mode records fall back to the drawing's defaults", () => {
    expect(modeRecord(defaultLowerThird() as never, "lyric")).toMatchObject({ fontSize: 42, showBand: false, backgroundOpacity: 0 });
    expect(modeRecord({ modes: {} }, "speaker_tag")).toMatchObject({ fontSize: 38, showBand: true, backgroundOpacity: 85 });
    expect(modeRecord({}, "scripture")).toMatchObject({ fontSize: 36, refFontSize: 22, refFontColor: "#FACC15" });
    expect(modeRecord({}, "sermon_point").fontSize).toBe(42);
  });
});

describe("what the lower third shows", () => {
  const verse = { type: "bible", verse: { book: "John", chapter: 3, verse: 16, text: "For God so loved", version: "KJV" } } satisfies ContentRecord;
  test.each<[string, ContentRecord, number, string, Record<string, unknown>]>([
    ["a speaker tag", { type: "speaker_tag", speakerName: "Ada", speakerTitle: "Elder", speakerTimer: 10 }, 0, "", { mode: "speaker_tag", titleText: "Ada", bodyText: "Elder", speakerTimer: 10 }],
    ["a verse", verse, 0, "", { mode: "scripture", titleText: "John 3:16 (KJV)", referenceText: "John 3:16 (KJV)", bodyText: "For God so loved" }],
    ["a song at its slide", { type: "songs", song: { lyrics: ["one", "two"] }, slide: 1 }, 0, "", { mode: "lyric", titleText: "two" }],
    ["a note of several slides at the live slide", { type: "notes", note: { title: "Hope", content: "<p>first.</p><p>second.</p>" } }, 1, "", { mode: "sermon_point", titleText: "Hope", bodyText: "second." }],
    ["a note of one slide takes the override", { type: "notes", note: { content: "<p>only.</p>" } }, 0, "edited", { mode: "sermon_point", titleText: "Notes", bodyText: "edited" }],
    ["other content with an override text", { type: "media" }, 0, "Welcome", { mode: "lyric", titleText: "Welcome" }],
  ])("%s", (_n, content, slide, override, want) => expect(lowerThirdFeed(content, slide, override, null)).toMatchObject(want));

  // A live tag shows what its fields held; the samples stand in only in a preview of a tag with no text.
  test.each([
    ["a name alone, live", { speakerName: "Sam Lee", speakerTitle: "" }, false, ["Sam Lee", ""]],
    ["a title alone, live", { speakerName: "", speakerTitle: "Elder" }, false, ["", "Elder"]],
    ["no text, live", {}, false, ["", ""]],
    ["a name alone, previewed", { speakerName: "Sam Lee", speakerTitle: "" }, true, ["Sam Lee", ""]],
    ["blank texts, previewed", { speakerName: "  ", speakerTitle: "\n" }, true, [SAMPLE_SPEAKER_NAME, SAMPLE_SPEAKER_TITLE]],
  ])("a speaker tag with %s", (_n, fields, samples, want) => {
    const feed = lowerThirdFeed({ type: "speaker_tag", ...fields }, 0, "", null, samples)!;
    expect([feed.titleText, feed.bodyText]).toEqual(want);
  });

  test("nothing live: nothing on the keyed output, the sample in the settings preview", () => {
    expect(lowerThirdFeed(null, 0, "", null)).toBeNull();
    expect(lowerThirdFeed({ type: "media" }, 0, "", null)).toBeNull();
    expect(lowerThirdFeed(null, 0, "", { currentMode: "scripture" }, true)).toMatchObject({ mode: "scripture", titleText: SAMPLE_SPEAKER_NAME });
  });
});

describe("lower-third view", () => {
  const settings = { ...(defaultLowerThird() as never as Record<string, unknown>), enabled: true };
  const view = (extra: Record<string, unknown> = {}, clock = new ManualClock()) =>
    render(<LowerThirdView mode="speaker_tag" titleText="Ada" bodyText="Elder" referenceText="" settings={settings} clock={clock} {...extra} />);

  test("a window view with the lower third off draws nothing; a preview always draws", () => {
    expect(view({ settings: { ...settings, enabled: false } }).container.innerHTML).toBe("");
    cleanup();
    expect(view({ settings: { ...settings, enabled: false }, anchor: "contain" }).container.querySelector(".kivo-lt-band")).not.toBeNull();
  });

  test("the band slides in, hides when its timer runs out, and shows again when the tag is sent again", () => {
    const clock = new ManualClock();
    const v = view({ speakerTimer: 10, version: 1 }, clock);
    const visible = () => v.container.querySelector(".kivo-lower-third")!.getAttribute("data-visible");
    expect(visible()).toBe("false");
    act(() => clock.advance(0));
    expect(visible()).toBe("true");
    act(() => clock.advance(9999));
    expect(visible()).toBe("true");
    act(() => clock.advance(1));
    expect(visible()).toBe("false");
    v.rerender(<LowerThirdView mode="speaker_tag" titleText="Ada" bodyText="Elder" referenceText="" settings={settings} clock={clock} speakerTimer={10} version={2} />);
    act(() => clock.advance(0));
    expect(visible()).toBe("true");
  });

  test("manual tags never hide; an instant view has no motion", () => {
    const clock = new ManualClock();
    const v = view({ speakerTimer: 0, isInstant: true }, clock);
    act(() => clock.advance(600_000));
    expect(v.container.querySelector(".kivo-lower-third")!.getAttribute("data-visible")).toBe("true");
    expect(v.container.querySelector<HTMLElement>(".kivo-lt-band")!.style.transition).toBe("none");
  });

  test("a graphic replaces the speaker band; in other modes the band stays", () => {
    const tag = view({ speakerImageOverlayUrl: "data:image/png;base64,AAAA" });
    expect(tag.container.querySelector(".kivo-lt-band")).toBeNull();
    expect(tag.container.querySelector("img.kivo-lt-graphic")!.getAttribute("alt")).toBe("Lower Third Overlay");
    cleanup();
    const verse = render(<LowerThirdView mode="scripture" titleText="John 3:16" bodyText="For God" referenceText="John 3:16-18" settings={settings} speakerImageOverlayUrl="data:video/webm;base64,AAAA" styleSettings={{ showVerseNumber: true }} />);
    expect(verse.container.querySelector(".kivo-lt-band")).not.toBeNull();
    expect(verse.container.querySelector("video.kivo-lt-graphic")).not.toBeNull();
    expect(verse.container.querySelector(".kivo-lt-text sup")!.textContent).toBe("16-18");
    expect(verse.container.querySelector(".kivo-lt-reference")!.textContent).toBe("— John 3:16-18");
  });
});

describe("lower-third page", () => {
  test("the page is transparent while it lives, and shows the live item with the lower third forced on", () => {
    document.body.style.backgroundColor = "rgb(1, 2, 3)";
    const page = render(<LowerThirdPage resolvedContent={{ type: "speaker_tag", speakerName: "Ada" }} liveSlide={0} liveOverrideText="" styleSettings={{ lowerThird: { ...defaultLowerThird(), enabled: false } }} />);
    expect(document.body.style.backgroundColor).toBe("transparent");
    expect(page.container.querySelector(".kivo-lt-text")!.textContent).toBe("Ada");
    page.unmount();
    // A tag put up with a name alone shows no made-up title.
    const tag = render(<LowerThirdPage resolvedContent={null} speakerTag={{ type: "speaker_tag", speakerName: "Sam Lee", speakerTitle: "" }} liveSlide={0} liveOverrideText="" styleSettings={{}} />);
    expect(tag.container.querySelector(".kivo-lt-speaker")!.textContent).toBe("Sam Lee");
    tag.unmount();
    expect(document.body.style.backgroundColor).toBe("rgb(1, 2, 3)");
  });

  test("letters typed in the window do nothing; copy, reload and the menu key pass", () => {
    const page = render(<LowerThirdPage resolvedContent={null} liveSlide={0} liveOverrideText="" styleSettings={{}} />);
    const press = (init: KeyboardEventInit) => {
      const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(press({ key: "a" })).toBe(true);
    expect(press({ key: "ArrowRight" })).toBe(true);
    expect(press({ key: "r", ctrlKey: true })).toBe(false);
    expect(press({ key: "p", ctrlKey: true })).toBe(true);
    expect(page.container.querySelector(".kivo-operator-menu")).toBeNull();
    act(() => void press({ key: "Escape" }));
    expect(page.container.querySelector(".kivo-operator-menu")).not.toBeNull();
  });
});
