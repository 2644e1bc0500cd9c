import { describe, expect, test } from "vitest";
import { adoptAvailable, adoptDesktop, chaptersForBook, DEFAULT_VERSIONS, PHONE_ABBREVIATIONS, PHONE_BOOKS, versesFromAnswer, type VersionChoice } from "./bible";
import { filterList, presentationCountLabel, songCountLabel, songLyricSlides, splitNoteContent } from "./content";
import { describeLive, NO_MARKERS, pictureAddress } from "./live";

describe("chapter count of a loosely named book", () => {
  test.each([
    ["Genesis", 50],
    ["  song of SOLOMON ", 8],
    ["1Samuel", 31],
    ["1 sam", 31],
    ["Psalm", 150],
    ["gn", 50],
    ["ps", 150],
    // "hb" is Habakkuk's; Hebrews is still found by its name and its prefix.
    ["hb", 3],
    ["Hebrews", 13],
    ["heb", 13],
    ["jhn", 21],
    ["Jude", 1],
    ["Obadiah", 1],
    ["nothing like a book", 1],
    ["", 1],
  ])("%j has %i chapters", (name, chapters) => {
    expect(chaptersForBook(name)).toBe(chapters);
  });

  test("every short form names one of the 66 books", () => {
    expect(PHONE_BOOKS).toHaveLength(66);
    for (const [short, book] of Object.entries(PHONE_ABBREVIATIONS)) expect(PHONE_BOOKS, short).toContain(book);
  });
});

describe("slides of songs and notes, as the outputs split them", () => {
  test.each([
    ["two paragraphs", "<p>First.</p><p>Second.</p>", 2],
    ["a heading keeps the body after it", "<p>WELCOME</p><p>Today we gather.</p><p>Second point.</p>", 1],
    ["a heading keeps a sentence and dashed lines", "<p>OPENING</p><p>A sentence.</p><p>- one</p><p>- two</p>", 1],
    ["a list stays with the paragraph before it", "<p>Intro.</p><ul><li>a</li><li>b</li></ul>", 1],
    ["an upper-case list item is a list, not a heading", "<p>Intro.</p><li>AMEN</li>", 1],
    ["a blank line separates plain text", "Line one\n\nLine two", 2],
    ["two line breaks separate rich text", "One<br><br>Two", 2],
    ["nothing", "", 0],
  ])("note: %s", (_what, content, slides) => {
    expect(splitNoteContent(content)).toHaveLength(slides);
  });

  test("a note of one picture is one slide holding the whole content", () => {
    const content = '<p><img src="x.png"></p>';
    expect(splitNoteContent(content)).toEqual([content]);
  });

  test("a heading slide holds the markup of all its blocks, in order", () => {
    expect(splitNoteContent("<h2>Grace</h2><p>Free.</p><p>Second.</p><p>THIRD</p><p>Last.</p>")).toEqual([
      "<h2>Grace</h2><p>Free.</p><p>Second.</p>",
      "<p>THIRD</p><p>Last.</p>",
    ]);
  });

  test.each([
    [{ lyrics: "Verse one\n\nChorus" }, ["Verse one", "Chorus"], "2 slides"],
    [{ lyrics: ["Only"] }, ["Only"], "1 slide"],
    [{ lyrics: [] }, [], "0 slides"],
    [{ title: "No words" }, [], "0 slides"],
  ])("song %j", (song, slides, label) => {
    expect(songLyricSlides(song)).toEqual(slides);
    expect(songCountLabel(song)).toBe(label);
  });

  test("a presentation's count always reads in the plural", () => {
    expect(presentationCountLabel({ slideCount: 1 })).toBe("1 slides");
    expect(presentationCountLabel({})).toBe("0 slides");
  });

  test("lists filter on their own fields, any case", () => {
    const songs = [{ title: "Amazing Grace", artist: "Newton" }, { title: "Other", artist: "NEWTON jr" }, { title: "Third" }];
    expect(filterList("songs", songs, "  newton ").map((s) => s.title)).toEqual(["Amazing Grace", "Other"]);
    expect(filterList("notes", [{ title: "A", content: "<p>grace</p>" }, { title: "B" }], "GRACE").map((n) => n.title)).toEqual(["A"]);
    expect(filterList("presentations", [{ name: "Welcome" }, { name: "Offering" }], "")).toHaveLength(2);
  });
});

describe("which Bible version the phone uses", () => {
  const choice = (over: Partial<VersionChoice>): VersionChoice => ({ selected: "NKJV", userPicked: false, desktop: "", versions: DEFAULT_VERSIONS, ...over });
  const kjvWeb = [{ id: "KJV", name: "King James" }, { id: "WEB" }];

  test.each([
    ["a stored version the console lacks gives way to its first", choice({ selected: "NIV", userPicked: true }), "KJV"],
    ["a phone without a pick follows the console", choice({ desktop: "WEB" }), "WEB"],
    ["a picked version the console has stays", choice({ selected: "WEB", userPicked: true, desktop: "KJV" }), "WEB"],
    ["a console version the list lacks is not taken", choice({ desktop: "ESV" }), "KJV"],
  ])("console lists KJV and WEB: %s", (_what, before, selected) => {
    const after = adoptAvailable(before, kjvWeb);
    expect(after.selected).toBe(selected);
    expect(after.versions.map((v) => v.id)).toEqual(["KJV", "WEB"]);
  });

  test("an empty or malformed list changes nothing", () => {
    const before = choice({});
    expect(adoptAvailable(before, [])).toBe(before);
    expect(adoptAvailable(before, null)).toBe(before);
    expect(adoptAvailable(before, [{ name: "no id" }])).toBe(before);
  });

  test.each([
    ["follows a known console version", choice({}), "KJV", "KJV", true],
    ["keeps a user pick", choice({ userPicked: true }), "KJV", "NKJV", false],
    ["ignores a version it does not offer", choice({}), "XYZ", "NKJV", false],
    ["ignores a state without a version", choice({}), undefined, "NKJV", false],
  ])("a live state %s", (_what, before, desktop, selected, changed) => {
    const r = adoptDesktop(before, desktop);
    expect(r.choice.selected).toBe(selected);
    expect(r.changed).toBe(changed);
    if (desktop) expect(r.choice.desktop).toBe(desktop);
  });
});

describe("verse answers", () => {
  const sel = { book: "John", chapter: 3, version: "KJV" };
  test("records are read leniently and non-positive numbers dropped", () => {
    expect(versesFromAnswer([{ verseNumber: 1, content: "a" }, { v: "2", scripture: "b" }, { verse: 0, text: "x" }, "junk", { number: 3 }], sel)).toEqual([
      { verse: 1, text: "a" },
      { verse: 2, text: "b" },
      { verse: 3, text: "" },
    ]);
  });
  test.each([
    [{ book: "John", chapter: "3", version: "KJV", verses: [{ verse: 16, text: "t" }] }, [{ verse: 16, text: "t" }]],
    [{ results: [{ verse: 1, text: "r" }] }, [{ verse: 1, text: "r" }]],
    [{ book: "Mark", chapter: 3, verses: [{ verse: 1 }] }, null],
    [{ book: "John", chapter: 4, verses: [{ verse: 1 }] }, null],
    [{ version: "WEB", verses: [{ verse: 1 }] }, null],
  ])("answer %j", (payload, want) => {
    expect(versesFromAnswer(payload, sel)).toEqual(want);
  });
});

describe("the live card", () => {
  const slide = { isProjecting: true, liveItem: "ppt:p1:2", resolvedContent: { type: "powerpoint", slideHtml: "http://10.0.0.5:8123/live-slide-image?h=ab" } };
  const marked = { ...NO_MARKERS, songId: "s1", songSlide: 1 };

  test("a cleared screen hides the picture and keeps every marker", () => {
    const v = describeLive({ ...slide, isClear: true }, marked);
    expect([v.kind, v.title, v.image, v.badge, v.clearOn]).toEqual(["cleared", "Screen Cleared", null, false, true]);
    expect(v.markers).toEqual(marked);
  });

  test("blackout wins over clear: the card describes the slide under the overlay", () => {
    const v = describeLive({ ...slide, isClear: true, isBlackout: true }, marked);
    expect([v.kind, v.image, v.blackout, v.badge]).toEqual(["slide", slide.resolvedContent.slideHtml, true, false]);
    expect(v.markers).toEqual({ ...NO_MARKERS, pptId: "p1", pptSlide: 2 });
  });

  test.each([
    [{ type: "media", mediaUrl: "http://h/local-media?path=a.mp4", mediaItem: { type: "image", name: "Clip" } }, null, "🎥 Video Projection Active"],
    [{ type: "media", mediaUrl: "http://h/local-media?path=a.png", mediaItem: { type: "video" } }, null, "🎥 Video Projection Active"],
    [{ type: "media", mediaUrl: "http://h/local-media?path=a.png", mediaItem: { type: "image" } }, "http://h/local-media?path=a.png", undefined],
    // A picture of the media player is live media too.
    [{ type: "media_player", mediaUrl: "http://h/local-media?path=b.jpg", mediaItem: { type: "image", name: "B" } }, "http://h/local-media?path=b.jpg", undefined],
  ])("media %j", (content, image, text) => {
    const v = describeLive({ isProjecting: true, resolvedContent: content }, NO_MARKERS);
    expect(v.image).toBe(image);
    expect(v.text?.value).toBe(text);
  });

  test("a relayed record that does not fit its kind shows the idle card and keeps the markers", () => {
    const marked = { ...NO_MARKERS, songId: "s1", songSlide: 0 };
    const v = describeLive({ isProjecting: true, resolvedContent: { type: "bible", verse: { book: "John", chapter: 3, verse: 16, text: { html: "x" } } } }, marked);
    expect([v.kind, v.title, v.text?.value, v.projecting, v.verse]).toEqual(["idle", "Idle Screen", "No scripture or slide active", false, null]);
    expect(v.markers).toEqual(marked);
  });

  test("a song echoed back as a draft is marked live by its title, at the content's slide", () => {
    const v = describeLive({ isProjecting: true, liveSlide: 0, resolvedContent: { type: "songs", slide: 1, song: { id: "remote-draft", title: "Grace", lyrics: ["a", "b"] } } }, NO_MARKERS);
    expect(v.markers).toEqual({ ...NO_MARKERS, songId: "Grace", songSlide: 1 });
    expect(v.text).toEqual({ as: "plain", value: "b" });
  });

  test("a verse card names the reference from either key, with fallbacks", () => {
    const v = describeLive({ isProjecting: true, resolvedContent: { type: "bible", verse: { bookName: "John", chapterNumber: 3, verse: 16, text: "For God" } } }, NO_MARKERS);
    expect([v.title, v.text?.value]).toEqual(["John 3:16 (KJV)", '"For God"']);
    expect(v.verse).toEqual({ book: "John", chapter: 3, verse: 16, text: "For God" });
  });

  test("a note shows its paragraph at the live slide, else its first", () => {
    const note = { id: "n1", title: "Sermon", content: "<p>One.</p><p>Two.</p>" };
    expect(describeLive({ isProjecting: true, liveSlide: 1, resolvedContent: { type: "notes", note } }, NO_MARKERS).text?.value).toBe("<p>Two.</p>");
    expect(describeLive({ isProjecting: true, liveSlide: 9, resolvedContent: { type: "notes", note } }, NO_MARKERS).text?.value).toBe("<p>One.</p>");
  });

  test("a state that projects nothing leaves the markers, one that projects other content clears them", () => {
    const idle = describeLive({ isProjecting: false, isVoiceEnabled: true }, marked);
    expect([idle.kind, idle.title, idle.pill, idle.voiceOn, idle.projecting]).toEqual(["idle", "Idle Screen", null, true, false]);
    expect(idle.markers).toEqual(marked);
    expect(describeLive(slide, marked).markers.songId).toBeNull();
  });
});

describe("picture addresses", () => {
  const origin = "http://127.0.0.1:8123";
  test.each([
    ["http://192.168.1.20:8123/live-slide-image?h=ab", "tok", "http://127.0.0.1:8123/live-slide-image?h=ab&token=tok"],
    ["http://192.168.1.20:8123/presentation-slide-image?id=p&index=0&h=1", null, "http://127.0.0.1:8123/presentation-slide-image?id=p&index=0&h=1"],
    ["https://example.org/pic.png", "tok", "https://example.org/pic.png"],
    ["data:image/png;base64,AAAA", "tok", "data:image/png;base64,AAAA"],
    ["javascript:alert(1)", "tok", null],
    ["", "tok", null],
  ])("%s", (url, token, want) => {
    expect(pictureAddress(url, origin, token)).toBe(want);
  });
});
