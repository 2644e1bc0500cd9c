import "fake-indexeddb/auto";
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LibraryPanel, type LibraryPanelProps } from "./LibraryPanel";
import { ContentView } from "./ContentView";
import { PresentationSlideList } from "../kinds/slide";
import { DEFAULT_TAB_ORDER, resolveTabOrder } from "./tabOrder";
import { filterNotes, filterSongs, noteFromUpload } from "./LibraryLists";
import { bibleBookmarkChapter, bibleBookmarkTarget, bookmarkItemId, bookmarkSlide, exportDate } from "./BookmarksTab";
import { imagePresentationName, oversizedImage, rangeSelection } from "./SlidesTab";
import { pageJumpIndex, slideSeconds } from "../kinds/slide";
import { SONG_TEMPLATE, type Song } from "../songs";
import { harness, type Harness } from "../test/panelHarness";
import { MemoryStorage } from "../../live/test/services";

afterEach(cleanup);
// The page database answers slowly while the whole suite runs beside the native and browser tests.
configure({ asyncUtilTimeout: 15000 });

const song = (id: string, title: string, extra: Partial<Song> = {}): Song => ({ id, title, category: "worship", lyrics: ["one", "two", "three", "four"], ...extra });

function panel(h: Harness, props: Partial<LibraryPanelProps> = {}) {
  const all: LibraryPanelProps = {
    activeTab: "songs", tabOrder: [...DEFAULT_TAB_ORDER], selectedItemId: "", selectedContextId: "", currentSlide: 0,
    ...h.callbacks, ...props,
  };
  const view = render(h.wrap(<LibraryPanel {...all} />));
  return { ...view, update: (p: Partial<LibraryPanelProps>) => view.rerender(h.wrap(<LibraryPanel {...all} {...p} />)) };
}

async function seedSongs(h: Harness, songs: Song[]) {
  for (const s of songs) await h.deps.songs.saveSong(s);
}

describe("tab order", () => {
  const storage = (v: string | null) => {
    const s = new MemoryStorage();
    if (v !== null) s.setItem("kivo_panel_tab_order", v);
    return s;
  };
  it.each([
    ["repeats and unknown ids", ["songs", "songs", "unknown"], storage(null), ["songs", ...DEFAULT_TAB_ORDER.filter((t) => t !== "songs")]],
    ["nothing saved", [], storage(null), [...DEFAULT_TAB_ORDER]],
    ["only browser storage", undefined, storage('["browser","notes"]'), ["browser", "notes", ...DEFAULT_TAB_ORDER.filter((t) => t !== "browser" && t !== "notes")]],
    ["unreadable browser storage", null, storage("{oops"), [...DEFAULT_TAB_ORDER]],
    ["settings before browser storage", ["bible"], storage('["notes"]'), ["bible", ...DEFAULT_TAB_ORDER.filter((t) => t !== "bible")]],
  ] as const)("%s", (_, saved, store, expected) => {
    expect(resolveTabOrder(saved as readonly unknown[] | null | undefined, store, "kivo_panel_tab_order")).toEqual(expected);
  });

  it("draws the strip in the given order and changes tabs on a click", async () => {
    const h = harness();
    panel(h, { tabOrder: ["songs", "bible", "notes", "media", "media_player", "powerpoint", "bookmarks", "games", "overlays", "browser"] });
    const tabs = screen.getAllByRole("tab").map((t) => t.textContent);
    expect(tabs.slice(0, 3)).toEqual(["LYRICS", "BIBLE", "NOTES"]);
    fireEvent.click(screen.getByRole("tab", { name: "NOTES" }));
    expect(h.calls).toContain('tab "notes"');
  });
});

describe("library lists", () => {
  it.each([
    ["grace", "", ["a", "b", "c"]],
    ["", "HYMN", ["b"]],
    ["newton", "hymn", ["a"]],
    ["", "", ["a", "b", "c", "d"]],
  ])("Lyrics search %j with shared search %j", (own, shared, ids) => {
    const songs = [
      song("a", "Amazing Grace", { artist: "John Newton" }), song("b", "Be Still", { category: "hymn", artist: "Grace Choir" }),
      song("c", "Gracefully", { category: "worship" }), song("d", "Other"),
    ];
    expect(filterSongs(songs, own, shared).map((s) => s.id)).toEqual(ids);
  });

  it("notes match by title or stored content; uploads take their title from a title line", () => {
    const notes = [{ id: "1", title: "Welcome", content: "<p>Grace</p>" }, { id: "2", title: "Prayer", content: "x" }];
    expect(filterNotes(notes, " GRACE ").map((n) => n.id)).toEqual(["1"]);
    expect(noteFromUpload("Morning_Prayer.txt", "TITLE: Sunday\r\n\r\nLine three\r\nLine four\n")).toEqual({ title: "Sunday", content: "Line three\nLine four" });
    expect(noteFromUpload("Morning_Prayer.txt", "Title:Sunday\nbody")).toEqual({ title: "Sunday", content: "body" });
    expect(noteFromUpload("Morning_Prayer.txt", "First line\nSecond")).toEqual({ title: "Morning Prayer", content: "First line\nSecond" });
  });

  // Each step: a click on a song `ms` after the previous one, with the props it sees.
  const clickCases: [string, { id: string; ms: number; selected?: string; slide?: number }[], string[]][] = [
    ["two clicks on one song within the window preview twice and go live", [{ id: "a", ms: 0 }, { id: "a", ms: 250 }],
      ['context "a"', 'select "a" 0', 'context "a"', 'select "a" 0', 'live "songs" "a" 0']],
    ["two clicks 350 ms apart only preview", [{ id: "a", ms: 0 }, { id: "a", ms: 350 }], ['context "a"', 'select "a" 0', 'context "a"', 'select "a" 0']],
    ["two songs within the window put nothing live", [{ id: "a", ms: 0 }, { id: "b", ms: 100 }], ['context "a"', 'select "a" 0', 'context "b"', 'select "b" 0']],
    ["the previewed song steps round to its first slide", [{ id: "a", ms: 0, selected: "a", slide: 3 }], ['select "a" 0']],
    ["a double click on the previewed song goes live with the previewed slide", [{ id: "a", ms: 0, selected: "a", slide: 1 }, { id: "a", ms: 100, selected: "a", slide: 2 }],
      ['select "a" 2', 'select "a" 3', 'live "songs" "a" 2']],
  ];
  it.each(clickCases)("%s", async (_, steps, expected) => {
    const h = harness();
    await seedSongs(h, [song("a", "Alpha"), song("b", "Beta")]);
    const v = panel(h);
    await screen.findByText("Alpha");
    h.calls.length = 0;
    for (const s of steps) {
      act(() => h.clock.advance(s.ms));
      v.update({ selectedItemId: s.selected ?? "", currentSlide: s.slide ?? 0 });
      fireEvent.click(screen.getByText(s.id === "a" ? "Alpha" : "Beta"));
    }
    expect(h.calls).toEqual(expected);
  });

  it("Escape clears the shared, Lyrics and Notes searches wherever it is pressed", async () => {
    const h = harness();
    const v = panel(h);
    const shared = screen.getByPlaceholderText("Search resources... (Press ESC key to clear)") as HTMLInputElement;
    fireEvent.change(shared, { target: { value: "x" } });
    fireEvent.change(screen.getByPlaceholderText("SEARCH TITLES OR KEYWORDS..."), { target: { value: "y" } });
    v.update({ activeTab: "notes" });
    const notes = screen.getByPlaceholderText("SEARCH NOTES...") as HTMLInputElement;
    fireEvent.change(notes, { target: { value: "z" } });
    fireEvent.keyDown(notes, { key: "Escape" });
    expect(notes.value).toBe("");
    expect(shared.value).toBe("");
    v.update({ activeTab: "songs" });
    expect((screen.getByPlaceholderText("SEARCH TITLES OR KEYWORDS...") as HTMLInputElement).value).toBe("");
  });

  it("uploads song files into the library folder and lists them; the template downloads", async () => {
    const h = harness();
    panel(h);
    await screen.findByText("No lyrics found");
    const input = document.querySelector('input[data-upload="songs"]') as HTMLInputElement;
    const files = [new File(["TITLE: Be Still\n\nBe still my soul"], "be_still.txt"), new File([SONG_TEMPLATE], "template.txt")];
    fireEvent.change(input, { target: { files } });
    await screen.findByText("Be Still");
    await screen.findByText("Song Title Here");
    expect([...h.host.songs.keys()].sort()).toEqual(["be_still.txt", "template.txt"]);

    h.host.failing.song_save_file = "disk full";
    fireEvent.change(input, { target: { files: [new File(["x"], "x.txt")] } });
    await waitFor(() => expect(h.toasts).toContain("error: Song upload failed: disk full"));
    expect(screen.getByText("Be Still")).toBeTruthy();

    fireEvent.click(screen.getByText("Get Upload Template (.txt)"));
    expect(h.downloads.at(-1)).toEqual({ name: "kivo_song_template.txt", text: SONG_TEMPLATE });
    expect(h.toasts).toContain("success: Template downloaded successfully");
  });

  it("a search that puts other songs in the rows shows them whole and closes a row's open menu", async () => {
    const h = harness();
    await seedSongs(h, [song("a", "Alpha", { artist: "Ann" }), song("b", "Beta", { artist: "" }), song("c", "Gamma", { artist: "Cy" })]);
    await h.deps.bookmarks.addBookmark({ id: "songs:c", tab: "songs", contentId: "c", title: "Gamma", subtitle: "Cy", previewText: "", timestamp: 1 });
    panel(h);
    await screen.findByText("Alpha");
    const rows = () => [...document.querySelectorAll(".kivo-lib-row")].map((r) => [r.getAttribute("data-song-id"), r.textContent, !!r.querySelector(".kivo-lib-star[data-on]")]);
    await waitFor(() => expect(rows()).toEqual([["a", "AlphaAnn", false], ["b", "Beta", false], ["c", "GammaCy", true]]));
    fireEvent.click(within(document.querySelector('[data-song-id="a"]') as HTMLElement).getByTitle("Song options"));
    expect(screen.getByRole("menuitem", { name: "Delete Lyric" })).toBeTruthy();
    // Typed without a press anywhere: the first row now shows Beta, with no menu of Alpha's open.
    fireEvent.change(screen.getByPlaceholderText("SEARCH TITLES OR KEYWORDS..."), { target: { value: "ta" } });
    expect(rows()).toEqual([["b", "Beta", false]]);
    expect(screen.queryByRole("menuitem")).toBeNull();
    fireEvent.change(screen.getByPlaceholderText("SEARCH TITLES OR KEYWORDS..."), { target: { value: "a" } });
    expect(rows()).toEqual([["a", "AlphaAnn", false], ["b", "Beta", false], ["c", "GammaCy", true]]);
  });

  it("bookmarks a song by its star, deletes a song at once and a note only after asking", async () => {
    const h = harness();
    await seedSongs(h, [song("a", "Alpha", { artist: "" })]);
    await h.deps.notes.addNote({ title: "Welcome", content: "<p>Good morning church</p>" });
    const v = panel(h);
    await screen.findByText("Alpha");
    fireEvent.click(screen.getByTitle("Bookmark song"));
    await screen.findByTitle("Remove bookmark");
    expect(await h.deps.bookmarks.getAllBookmarks()).toMatchObject([{ id: "songs:a", subtitle: "SONG", previewText: "one" }]);
    fireEvent.click(screen.getByTitle("Song options"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete Lyric" }));
    await screen.findByText("No lyrics found");

    v.update({ activeTab: "notes" });
    await screen.findByText("Good morning church...");
    fireEvent.click(screen.getByTitle("Note options"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete Note" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("Delete this note?")).toBeTruthy();
    fireEvent.click(within(dialog).getByText("Delete"));
    await screen.findByText("No notes found");
  });
});

describe("bookmark rules", () => {
  it.each([
    ["KJV_John_3_16", "John|3", { version: "KJV", context: "John|3" }],
    ["kjv:John:3:16", "John|3", { version: "KJV", context: "John|3" }],
    ["bible:Romans:8:28", "Romans|8", { version: "NKJV", context: "Romans|8" }],
    ["NIV:Psalms:23", "Psalms|23", { version: "NIV", context: "Psalms|23" }],
    ["NIV:Jude", "NIV|Jude", { version: "NIV", context: "Jude|1" }],
    ["John", null, null],
  ])("a Bible bookmark for %j", (id, chapter, target) => {
    expect(bibleBookmarkChapter(id)).toBe(chapter);
    expect(bibleBookmarkTarget(id, "NKJV")).toEqual(target);
  });

  it("hands songs and notes a 0-based slide, keeps verse numbers, and names the item", () => {
    expect(bookmarkSlide({ id: "songs:s:2", tab: "songs", slide: 2 })).toBe(1);
    expect(bookmarkSlide({ id: "notes:n:1", tab: "notes", slide: 1 })).toBe(0);
    expect(bookmarkSlide({ id: "bible:x", tab: "bible", slide: 16 })).toBe(16);
    expect(bookmarkSlide({ id: "songs:s", tab: "songs" })).toBeUndefined();
    expect(bookmarkItemId({ id: "songs:abc", tab: "songs" })).toBe("abc");
    expect(exportDate(Date.UTC(2026, 0, 2, 23, 59))).toBe("2026-01-02");
  });

  it("limits picture imports and builds range selections", () => {
    expect(oversizedImage([{ name: "a.png", size: 10 }, { name: "big.jpg", size: 6 * 1024 * 1024 }])).toBe('File "big.jpg" exceeds the 5MB size limit.');
    expect(oversizedImage([{ name: "a.png", size: 5 * 1024 * 1024 }])).toBeNull();
    expect(imagePresentationName([{ name: "Easter.sunrise.png" }])).toBe("Easter.sunrise (Slides)");
    expect([...rangeSelection(new Set(), null, 4)]).toEqual([0, 1, 2, 3, 4]);
    expect([...rangeSelection(new Set([9]), 6, 4)].sort()).toEqual([4, 5, 6, 9]);
  });
});

describe("content view", () => {
  const view = (h: Harness, props: Partial<Parameters<typeof ContentView>[0]>) => {
    const all = { activeTab: "songs", contextId: "a", currentSlide: 0, onSelectItem: h.callbacks.onSelectItem, onQuickLive: h.callbacks.onQuickLive, ...props };
    const v = render(h.wrap(<ContentView {...all} />));
    return { ...v, update: (p: Partial<typeof all>) => v.rerender(h.wrap(<ContentView {...all} {...p} />)) };
  };

  it("keeps a cached song loading for 160 ms, then cards preview on a click and go live on a second", async () => {
    const h = harness();
    await seedSongs(h, [song("a", "Alpha")]);
    view(h, {});
    await act(async () => {});
    expect(screen.getByText("Loading lyrics..."));
    await act(async () => h.clock.advance(159));
    expect(screen.getByText("Loading lyrics...")).toBeTruthy();
    await act(async () => h.clock.advance(1));
    await screen.findByText("(4 slides)");
    const card = () => document.getElementById("subpanel-song-item-1")!;
    fireEvent.click(card());
    act(() => h.clock.advance(250));
    fireEvent.click(card());
    act(() => h.clock.advance(350));
    fireEvent.click(card());
    expect(h.calls).toEqual(['select "a" 1', 'live "songs" "a" 1', 'select "a" 1']);
    fireEvent.click(within(card()).getByText("GO LIVE"));
    expect(h.calls.at(-1)).toBe('live "songs" "a" 1');
    expect(card().title).toBe("Click to preview · Double-click to go live");
  });

  it.each([
    ["projecting this song", { isProjecting: true, liveTab: "songs", liveItem: "a", liveSlide: 2 }, 2],
    ["live but the outputs are off", { isProjecting: false, liveTab: "songs", liveItem: "a", liveSlide: 2 }, null],
    ["another song live", { isProjecting: true, liveTab: "songs", liveItem: "b", liveSlide: 2 }, null],
  ])("marks the live lyric card: %s", async (_, live, at) => {
    const h = harness();
    await seedSongs(h, [song("a", "Alpha")]);
    view(h, { ...live, currentSlide: 1 });
    await act(async () => {});
    await act(async () => h.clock.advance(200));
    await screen.findByText("(4 slides)");
    const marked = [...document.querySelectorAll("[data-live]")].map((e) => e.id);
    expect(marked).toEqual(at === null ? [] : [`subpanel-song-item-${at}`]);
    expect(document.getElementById("subpanel-song-item-1")!.hasAttribute("data-selected")).toBe(true);
  });

  it("shows a note's paragraphs as formatted text only, and bookmarks one slide apart from the whole", async () => {
    const h = harness();
    const n = await h.deps.notes.addNote({ title: "Welcome", content: '<p>Good <i>morning</i><img src=x onerror="window.__bad=1"></p><p>Second</p>' });
    view(h, { activeTab: "notes", contextId: n.id, currentSlide: 1 });
    await screen.findByText("(2 slides)");
    const second = document.getElementById("subpanel-note-item-1")!;
    expect(second.hasAttribute("data-selected")).toBe(true);
    expect(within(second).queryByText("LIVE")).toBeNull();
    expect(document.querySelector("img")).toBeNull();
    fireEvent.click(within(second).getByTitle("Bookmark slide"));
    await within(second).findByTitle("Remove bookmark");
    expect(await h.deps.bookmarks.getAllBookmarks()).toMatchObject([{ id: `notes:${n.id}:2`, slide: 2, subtitle: "PARAGRAPH 2: Second..." }]);
    expect(h.toasts).toContain("success: Bookmark saved");
  });
});

describe("presentation slide list", () => {
  async function presentation(h: Harness, durations: (number | undefined)[] = [undefined, 12, undefined]) {
    const p = await h.deps.presentations.createFromImages("Sermon", durations.map((_, i) => `data:image/png;base64,${i}`));
    for (const [i, d] of durations.entries()) if (d) await h.deps.presentations.updateSlideDuration(p.id, i, d);
    return p;
  }
  const list = (h: Harness, id: string, props: Record<string, unknown> = {}) => {
    const all = { activeTab: "powerpoint", contextId: id, currentSlide: 0, onSelectItem: h.callbacks.onSelectItem, onQuickLive: h.callbacks.onQuickLive, ...props };
    const v = render(h.wrap(<PresentationSlideList {...all} />));
    return { ...v, update: (p: Record<string, unknown>) => v.rerender(h.wrap(<PresentationSlideList {...all} {...p} />)) };
  };
  const tick = (h: Harness, ms: number) => act(() => h.clock.advance(ms));

  it("runs the slideshow on the slides' own times, restarts on a manual preview and stops at the end without loop", async () => {
    const h = harness();
    const p = await presentation(h);
    const v = list(h, p.id);
    await screen.findByText("(3 slides)");
    fireEvent.click(screen.getByTitle("Start Auto-Slideshow"));
    expect(h.toasts).toContain("success: Auto-slide active (5s per slide)");
    tick(h, 4000);
    expect(h.calls).toEqual([]);
    tick(h, 1000);
    expect(h.calls).toEqual([`select "ppt:${p.id}:1" 1`, `live "powerpoint" "ppt:${p.id}:1" 1`]);
    v.update({ currentSlide: 1 });
    tick(h, 11000);
    expect(h.calls).toHaveLength(2);
    expect(document.querySelector("[data-countdown]")?.textContent).toBe("1s / 12s");
    v.update({ currentSlide: 0 });
    tick(h, 4000);
    expect(h.calls).toHaveLength(2);
    v.update({ currentSlide: 2 });
    fireEvent.click(screen.getByTitle("Looping: Enabled"));
    expect(h.toasts).toContain("success: Looping disabled");
    tick(h, 5000);
    expect(h.toasts).toContain("message: Slideshow completed");
    expect(screen.getByTitle("Start Auto-Slideshow")).toBeTruthy();
    expect(h.calls).toHaveLength(2);
    await waitFor(async () => expect((await h.deps.presentations.getPresentationById(p.id))?.autoSlideLoop).toBe(false));
  });

  it("loops to the first slide, and a new interval is stored and counted at once", async () => {
    const h = harness();
    const p = await presentation(h, [undefined, undefined]);
    list(h, p.id, { currentSlide: 1 });
    await screen.findByText("(2 slides)");
    fireEvent.click(screen.getByTitle("Show/Hide slide interval & auto-slide options"));
    fireEvent.click(screen.getByTitle("Set slide interval to 10 seconds"));
    expect(h.toasts).toContain("success: Timer set to 10s");
    fireEvent.click(screen.getByTitle("Start Auto-Slideshow"));
    tick(h, 9000);
    expect(h.calls).toEqual([]);
    tick(h, 1000);
    expect(h.calls).toEqual([`select "ppt:${p.id}:0" 0`, `live "powerpoint" "ppt:${p.id}:0" 0`]);
    await waitFor(async () => expect((await h.deps.presentations.getPresentationById(p.id))?.autoSlideInterval).toBe(10));
  });

  it("sets, types and resets a slide's own timer", async () => {
    const h = harness();
    const p = await presentation(h, [undefined, undefined]);
    list(h, p.id);
    await screen.findByText("(2 slides)");
    fireEvent.click(screen.getAllByTitle("Slide timer: 5s. Click to customize.")[0]);
    fireEvent.click(screen.getByRole("button", { name: "2s" }));
    await screen.findByTitle("Slide timer: 2s. Click to customize.");
    expect(h.toasts).toContain("success: Slide 1 timer: 2s");
    fireEvent.click(screen.getByTitle("Slide timer: 2s. Click to customize."));
    const field = screen.getByLabelText("Slide timer seconds") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "900" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByTitle("Slide timer: 600s. Click to customize.");
    fireEvent.click(screen.getByTitle("Slide timer: 600s. Click to customize."));
    fireEvent.click(screen.getByTitle("Reset to default timer"));
    await waitFor(() => expect(screen.getAllByTitle("Slide timer: 5s. Click to customize.")).toHaveLength(2));
    expect(h.toasts).toContain("success: Reset to default timer");
    expect((await h.deps.presentations.getSlide(p.id, 0))?.duration).toBeUndefined();
  });

  it.each([["0", null], ["abc", null], ["2", 1], ["3", null], [" 1 ", 0]])("page jump %j", async (typed, index) => {
    expect(pageJumpIndex(typed, 2)).toBe(index);
  });

  it("jumps by number, puts a bad number back, and refuses to delete the only slide", async () => {
    const h = harness();
    const p = await presentation(h, [undefined, undefined]);
    const v = list(h, p.id, { currentSlide: 1 });
    await screen.findByText("(2 slides)");
    const jump = screen.getByLabelText("Go to slide") as HTMLInputElement;
    expect(jump.value).toBe("2");
    fireEvent.change(jump, { target: { value: "0" } });
    fireEvent.keyDown(jump, { key: "Enter" });
    expect(jump.value).toBe("2");
    fireEvent.change(jump, { target: { value: "1" } });
    fireEvent.keyDown(jump, { key: "Enter" });
    expect(h.calls).toEqual([`select "ppt:${p.id}:0" 0`]);

    fireEvent.click(screen.getByRole("button", { name: "Delete slide 2" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByText("Delete"));
    await screen.findByText("(1 slides)");
    expect(h.calls.at(-1)).toBe(`select "ppt:${p.id}:0" 0`);
    v.update({ currentSlide: 0 });
    fireEvent.click(screen.getByRole("button", { name: "Delete slide 1" }));
    expect(h.toasts).toContain("error: A presentation needs at least one slide — delete the presentation itself from the library.");
    expect(slideSeconds({ presentationId: "x", slideIndex: 0, duration: 0 }, undefined)).toBe(5);
  });

  it("inserts a video slide above the first card and after the last through the file picker", async () => {
    const h = harness();
    const p = await presentation(h, [undefined, undefined]);
    list(h, p.id);
    await screen.findByText("(2 slides)");
    const picker = document.querySelector('input[data-upload="video"]') as HTMLInputElement;
    fireEvent.click(screen.getByTitle("Insert video before slide 1"));
    fireEvent.change(picker, { target: { files: [new File(["v"], "Welcome Loop.mp4", { type: "video/mp4" })] } });
    await screen.findByText("(3 slides)");
    expect(h.toasts).toContain("success: Inserted video slide at position 1");
    fireEvent.click(screen.getByTitle("Insert video slide into presentation"));
    fireEvent.change(picker, { target: { files: [new File(["v"], "outro.webm", { type: "video/webm" })] } });
    await screen.findByText("(4 slides)");
    expect(h.toasts).toContain("success: Inserted video slide at position 4");
    const stored = await h.deps.presentations.getSlides(p.id);
    expect(stored.map((s) => s.type)).toEqual(["video", "image", "image", "video"]);
    expect(stored[0].videoTitle).toBe("Welcome Loop");
  });
});
