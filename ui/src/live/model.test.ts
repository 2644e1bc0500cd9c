import { afterEach, describe, expect, test, vi } from "vitest";
import { LiveModel, previewKey, UNDO_LIMIT } from "./model";
import { projectSong } from "./phone";
import type { LiveSnapshot } from "./types";
import { BG_KEYS, LIVE_STATE_KEY, WORKSPACE_KEY } from "./persistence";
import { MemorySettings, MemorySongs, MemoryStorage } from "./test/services";
import { makeModel, makeServices, publishedDuring } from "./test/fixture";

afterEach(() => vi.useRealTimers());

describe("restoring at mount", () => {
  const content = { type: "songs", song: { id: "s1", title: "Amazing Grace", lyrics: ["a"] } };
  const cases: [string, Record<string, unknown> | string, boolean][] = [
    ["projecting with content", { isProjecting: true, liveItem: "s1", liveTab: "songs", liveSlide: 0, resolvedContent: content }, true],
    ["cleared", { isProjecting: true, liveItem: "s1", liveTab: "songs", resolvedContent: content, isClear: true }, false],
    ["not projecting", { isProjecting: false, liveItem: "s1", liveTab: "songs", resolvedContent: content }, false],
    ["without content", { isProjecting: true, liveItem: "s1", liveTab: "songs" }, false],
    ["not JSON", "{oops", false],
  ];
  test.each(cases)("a saved live state %s", (_what, saved, used) => {
    const services = makeServices();
    services.storage.setItem(LIVE_STATE_KEY, typeof saved === "string" ? saved : JSON.stringify(saved));
    const s = new LiveModel(services).getSnapshot();
    expect(s.isProjecting).toBe(used);
    expect(s.liveItem).toBe(used ? "s1" : "");
    expect(s.liveTab).toBe(used ? "songs" : "bible");
    if (saved === "{oops") expect(services.logger.has("[App] Failed to parse saved live projection state:")).toBe(true);
  });

  test.each([
    [1, true],
    [25, false],
  ])("a workspace saved %i hours ago is used: %s", (hours, used) => {
    const now = 1_800_000_000_000;
    const services = makeServices();
    const ws = { activeTab: "songs", selectedContextId: "s1", currentSlide: 2, currentItem: "s1", bibleViewMode: "chapter", timestamp: now - hours * 3_600_000 };
    services.storage.setItem(WORKSPACE_KEY, JSON.stringify(ws));
    const s = new LiveModel(services, { now: () => now }).getSnapshot();
    expect([s.activeTab, s.previewSlide, s.previewItem, s.bibleViewMode]).toEqual(
      used ? ["songs", 2, "s1", "chapter"] : ["bookmarks", 1, "", "verse"],
    );
  });

  test("live backgrounds come from the saved state, else the four keys, normalised", () => {
    const services = makeServices();
    services.storage.setItem(BG_KEYS.liveBgImage, "asset://localhost/%2Fpics%2Fbg.png");
    services.storage.setItem(BG_KEYS.liveBgColor, "#101010");
    const s = new LiveModel(services).getSnapshot();
    expect([s.liveBgImage, s.liveBgVideo, s.liveBgColor]).toEqual(["file:///pics/bg.png", "", "#101010"]);
  });
});

describe("saving", () => {
  test("the live state is written while projecting and removed when cleared; a failed write is logged", async () => {
    const { model, services } = await makeModel();
    await model.quickLive("songs", "s1", 1);
    const saved = JSON.parse(services.storage.getItem(LIVE_STATE_KEY)!);
    expect(saved).toMatchObject({ isProjecting: true, liveItem: "s1", liveTab: "songs", liveSlide: 1, isClear: false });
    model.setClear(true);
    expect(services.storage.getItem(LIVE_STATE_KEY)).toBeNull();
    services.storage.failWrites = true;
    model.setClear(false);
    model.setBlackout(true);
    expect(services.logger.has("[App] Failed to persist live projection context:")).toBe(true);
  });

  test("the workspace is written 250 ms after the last change", async () => {
    vi.useFakeTimers();
    const services = makeServices();
    const model = new LiveModel(services);
    model.selectTab("notes");
    vi.advanceTimersByTime(200);
    model.setBibleViewMode("chapter");
    vi.advanceTimersByTime(200);
    expect(services.storage.getItem(WORKSPACE_KEY)).toBeNull();
    vi.advanceTimersByTime(60);
    expect(JSON.parse(services.storage.getItem(WORKSPACE_KEY)!)).toMatchObject({ activeTab: "notes", bibleViewMode: "chapter", currentSlide: 0 });
  });
});

describe("backgrounds", () => {
  test.each([
    ["image", "file:///a.png", { liveBgImage: "file:///a.png", liveBgVideo: "", liveBgColor: "" }, { defaultBgImage: "file:///a.png", defaultBgVideo: "" }],
    ["video", "file:///a.mp4", { liveBgImage: "", liveBgVideo: "file:///a.mp4", liveBgColor: "" }, { defaultBgImage: "", defaultBgVideo: "file:///a.mp4" }],
    ["audio", "file:///a.mp3", { liveBgAudio: "file:///a.mp3" }, { defaultBgAudio: "file:///a.mp3" }],
    ["color", "#223344", { liveBgImage: "", liveBgVideo: "", liveBgColor: "#223344", styleSettings: { backgroundColor: "#223344" } }, { defaultBgImage: "", defaultBgVideo: "" }],
  ] as const)("setBackground %s as default publishes once and saves", async (type, url, published, defaults) => {
    const { model, services } = await makeModel();
    model.setBackground("file:///old.png", "image");
    await model.idle();
    const n = await publishedDuring(model, services, () => model.setBackground(url, type, true));
    expect(n).toBe(1);
    expect(services.publisher.last).toMatchObject(published);
    expect(services.settings.app).toMatchObject(defaults);
    expect(services.settings.activeBackground).toMatchObject(Object.fromEntries(Object.entries(published).filter(([k]) => k.startsWith("liveBg"))));
    expect(model.getSnapshot().liveEvents[0]).toMatchObject({ action: "Media Default", detail: `Set new default ${type} asset`, type: "system" });
    if (type === "color") expect(services.settings.style.backgroundColor).toBe("#223344");
    if (type !== "audio") expect(services.storage.getItem(BG_KEYS.liveBgColor)).toBe(type === "color" ? url : "");
  });

  test("a kind with its own background is told so; a default pick names the kinds that keep theirs", async () => {
    const services = makeServices();
    services.settings = new MemorySettings({ selectedBibleVersion: "KJV", contentBackgrounds: { songs: { url: "x", type: "image" }, notes: { url: "y", type: "image" } } });
    const { model } = await makeModel(services);
    model.setBackground("file:///b.png", "image", true);
    expect(services.notifier.toasts.at(-1)).toEqual({
      kind: "message",
      title: "Default background updated",
      description: "Lyrics, Notes keep their own assigned background.",
    });
    await model.quickLive("songs", "s1");
    model.setBackground("file:///c.png", "image");
    expect(services.notifier.toasts.at(-1)).toEqual({
      kind: "message",
      title: "Lyrics keep their own background",
      description: "This pick applies everywhere else. Clear the lyrics assignment in Backgrounds to use it here.",
    });
  });

  test("assignContentBackground sets and clears a kind's background", async () => {
    const { model, services } = await makeModel();
    model.assignContentBackground("file:///bible.png", "image", "bible");
    expect(services.settings.app.contentBackgrounds).toEqual({ bible: { url: "file:///bible.png", type: "image" } });
    expect(services.publisher.last!.contentBackgrounds).toEqual({ bible: { url: "file:///bible.png", type: "image" } });
    expect(services.notifier.toasts.at(-1)).toMatchObject({ kind: "success", title: "Bible now uses this background", description: "It is applied automatically whenever bible go live." });
    model.assignContentBackground("", "image", "bible");
    expect(services.settings.app.contentBackgrounds).toEqual({});
    expect(services.notifier.toasts.at(-1)).toMatchObject({ title: "Bible background cleared", description: "Bible now follow the default background again." });
    expect(services.logger.has("[App] AssignBackground: bible -> image (cleared)")).toBe(true);
  });

  test("switchTranslation moves the live and preview verse to the new version", async () => {
    const { model, services } = await makeModel();
    model.selectTab("bible");
    await model.quickLive("bible", "KJV:John:3:16", 16);
    await model.idle();
    await model.switchTranslation("WEB");
    await model.idle();
    const s = model.getSnapshot();
    expect([s.liveItem, s.liveSlide, s.previewItem]).toEqual(["WEB:John:3:16", 16, "WEB:John:3:16"]);
    expect(services.settings.app.selectedBibleVersion).toBe("WEB");
    expect(s.resolvedContent).toMatchObject({ verse: { text: "For God so loved the world (WEB)." } });
  });
});

describe("navigation", () => {
  test("songs: next steps the live song, stops on the last lyric, previous steps back", async () => {
    const { model, services } = await makeModel();
    model.selectTab("songs");
    await model.quickLive("songs", "s1", 0);
    await model.idle();
    await model.navigateNext();
    expect(model.getSnapshot().resolvedContent).toMatchObject({ slide: 1, slideText: "Was blind" });
    await model.navigateNext();
    await model.idle();
    const n = await publishedDuring(model, services, () => model.navigateNext());
    expect(n).toBe(0);
    expect(model.getSnapshot().liveSlide).toBe(2);
    await model.navigatePrevious();
    expect(model.getSnapshot().liveSlide).toBe(1);
  });

  test("songs: with a song in the preview only, next steps the preview", async () => {
    const { model } = await makeModel();
    model.selectTab("songs");
    await model.selectPreviewItem("s1", 0);
    await model.navigateNext();
    expect(model.getSnapshot()).toMatchObject({ previewItem: "s1", previewSlide: 1, isProjecting: false });
  });

  test("bible: with nothing live, next steps the preview from the preview slide's verse (verse 1 for slide 0)", async () => {
    const { model } = await makeModel();
    model.selectTab("bible");
    model.applyWorkspace({ previewSlide: 0 });
    await model.navigateNext();
    await model.idle();
    expect(model.getSnapshot()).toMatchObject({ previewItem: "KJV:Genesis:1:2", previewSlide: 2, selectedContextId: "Genesis|1" });
    expect(model.getSnapshot().previewResolvedContent).toMatchObject({ verse: { verse: 2 } });
  });

  test("bible: a live verse steps across the chapter and back", async () => {
    const { model } = await makeModel();
    model.selectTab("bible");
    await model.quickLive("bible", "KJV:John:3:18", 18);
    await model.navigateNext();
    expect(model.getSnapshot()).toMatchObject({ liveItem: "KJV:John:4:1", liveSlide: 1, previewItem: "KJV:John:4:1", selectedContextId: "John|4" });
    await model.navigatePrevious();
    await model.navigatePrevious();
    expect(model.getSnapshot()).toMatchObject({ liveItem: "KJV:John:3:17", resolvedContent: { type: "bible", slide: 17 } });
  });

  test("notes: the live note steps through its slides, its live text following the slide", async () => {
    const { model, services } = await makeModel();
    model.selectTab("notes");
    await model.quickLive("notes", "note:n1", 0);
    expect(model.getSnapshot()).toMatchObject({ liveOverrideText: "Hello", previewOverrideText: "" });
    // The preview moves ahead; the next step moves the live slide, and what the outputs show with it.
    await model.selectPreviewItem("note:n1", 2);
    await model.navigateNext();
    expect(services.publisher.last).toMatchObject({ liveSlide: 1, liveOverrideText: "Notices", resolvedContent: { slide: 1 } });
    await model.navigateNext();
    await model.navigateNext();
    expect(model.getSnapshot()).toMatchObject({ liveSlide: 2, liveOverrideText: "Prayer", resolvedContent: { slide: 2 } });
    // Going live from the preview at a slide shows that slide, not the text the note first went live with.
    await model.selectPreviewItem("note:n1", 0);
    await model.goLive();
    expect(services.publisher.last).toMatchObject({ liveSlide: 0, liveOverrideText: "Hello" });
  });

  test("powerpoint: steps to the last slide; an unknown presentation does not step", async () => {
    const { model, services } = await makeModel();
    model.selectTab("songs");
    expect(services.presentations.prepared).toBe(0);
    // Opening the Slides tab readies an import (its PDF renderers start before the tab draws).
    model.selectTab("powerpoint");
    expect(services.presentations.prepared).toBe(1);
    model.setContext("p1");
    await model.quickLive("powerpoint", "ppt:p1:0", 0);
    for (let i = 0; i < 4; i++) await model.navigateNext();
    expect(model.getSnapshot()).toMatchObject({ liveItem: "ppt:p1:2", liveSlide: 2, resolvedContent: { slideType: "video" } });
    model.setContext("missing");
    model.applyLive({ liveItem: "ppt:missing:0", liveSlide: 0, resolvedContent: { type: "powerpoint", slideHtml: "" } });
    await model.idle();
    const n = await publishedDuring(model, services, () => model.navigateNext());
    expect(n).toBe(0);
    expect(model.getSnapshot().liveSlide).toBe(0);
  });

  // Presses that come faster than the stores answer: each step starts where the one before ended.
  test.each([
    ["songs", "songs", "s1", 0, [1, 1], 2],
    ["songs", "songs", "s1", 0, [1, 1, 1, 1], 2],
    ["notes", "notes", "note:n1", 0, [1, 1, 1], 2],
    ["powerpoint", "powerpoint", "ppt:p1:0", 0, [1, 1, 1, 1, -1], 1],
    ["bible", "bible", "KJV:John:3:15", 15, [1, 1], 17],
    // Off their own tab, songs and slides step by the live content.
    ["media", "songs", "s1", 0, [1, 1, -1], 1],
    ["media", "powerpoint", "ppt:p1:0", 0, [1, 1], 2],
  ] as const)("on the %s tab, live %s %s from slide %i: presses %j in a row end on slide %i", async (tab, liveTab, item, slide, presses, want) => {
    const { model } = await makeModel();
    model.selectTab(liveTab);
    if (liveTab === "powerpoint") model.setContext("p1");
    await model.quickLive(liveTab, item, slide);
    model.selectTab(tab, true);
    if (tab === "powerpoint") model.setContext("p1");
    await model.idle();
    await Promise.all(presses.map((d) => (d === 1 ? model.navigateNext() : model.navigatePrevious())));
    await model.idle();
    expect(model.getSnapshot().liveSlide).toBe(want);
  });

  // Right then Enter faster than the stores answer: the go-live takes the slide the step reached.
  test.each([
    ["a live song", true, 1],
    ["a song in the preview only", false, 1],
  ] as const)("with %s, a step and a go-live at once put the stepped slide live", async (_name, live, want) => {
    const { model, services } = await makeModel();
    model.selectTab("songs");
    if (live) await model.quickLive("songs", "s1", 0);
    else await model.selectPreviewItem("s1", 0);
    await model.idle();
    // A song store that answers a little later, as the page's database does.
    const songs = services.songs as MemorySongs;
    const stored = songs.getSongSync("s1")!;
    songs.getSongSync = () => undefined;
    songs.getSongById = (id: string) => new Promise((done) => setTimeout(() => done(id === "s1" ? stored : null), 5));
    void model.navigateNext();
    void model.goLive();
    await model.idle();
    expect(model.getSnapshot()).toMatchObject({ isProjecting: true, liveItem: "s1", liveSlide: want, resolvedContent: { slide: want } });
  });

  test("a slide count that is not known never steps forward; back still steps", async () => {
    const { model, services } = await makeModel();
    services.presentations.presentations.push({ id: "p2", name: "No count", slideCount: Number.NaN, slides: [0, 1, 2].map((i) => ({ presentationId: "p2", slideIndex: i, html: `p2-${i}` })) });
    model.selectTab("powerpoint");
    model.setContext("p2");
    await model.quickLive("powerpoint", "ppt:p2:1", 1);
    await model.idle();
    expect(await publishedDuring(model, services, () => model.navigateNext())).toBe(0);
    await model.navigatePrevious();
    expect(model.getSnapshot()).toMatchObject({ liveItem: "ppt:p2:0", liveSlide: 0, resolvedContent: { slideHtml: "p2-0" } });
    // A live slide whose item names no presentation, stepped from another tab.
    model.applyLive({ liveItem: "", liveSlide: 0, resolvedContent: { type: "powerpoint", slideHtml: "x" } });
    model.selectTab("media");
    await model.idle();
    expect(await publishedDuring(model, services, () => model.navigateNext())).toBe(0);
  });

  test("bookmarks: a live song on its last slide moves to the next bookmark; previous on the first does nothing", async () => {
    const { model, services } = await makeModel();
    model.selectTab("bookmarks");
    await model.quickLive("bookmarks", "s1", 2);
    model.selectTab("bookmarks");
    await model.navigateNext();
    expect(model.getSnapshot()).toMatchObject({ liveItem: "s2", liveTab: "songs", liveSlide: 0 });
    model.selectTab("bookmarks");
    await model.quickLive("bookmarks", "s1", 0);
    model.selectTab("bookmarks");
    await model.idle();
    const n = await publishedDuring(model, services, () => model.navigatePrevious());
    expect(n).toBe(0);
  });

  test("bookmarks: with no match, next puts the first live and previous the last", async () => {
    const { model } = await makeModel();
    model.selectTab("bookmarks");
    await model.navigateNext();
    expect(model.getSnapshot().liveItem).toBe("s1");
    model.applyLive({ liveItem: "", previewItem: "", resolvedContent: null, isProjecting: false });
    model.selectTab("bookmarks");
    await model.navigatePrevious();
    expect(model.getSnapshot()).toMatchObject({ liveItem: "KJV:John:3:16", liveTab: "bible" });
  });
});

// The preview monitor shows "Loading preview..." until the lookup of its item ends: each of these
// must end with the item's content or with nothing found, never with the lookup still owed.
describe("the preview's lookup ends", () => {
  const settled = (s: LiveSnapshot) => s.previewResolvedContent !== null || s.previewResolvedFor === previewKey(s.activeTab, s.previewItem);

  test.each([
    ["bible", "KJV:John:3:16", 16, "bible"],
    ["songs", "s1", 0, "songs"],
    ["notes", "note:n1", 0, "notes"],
    ["powerpoint", "ppt:p1:1", 1, "powerpoint"],
    ["media", "m1", 0, "media"],
    ["bookmarks", "s2", 0, "songs"],
    ["songs", "gone", 0, null],
  ] as const)("on the %s tab, %s at %i shows %s", async (tab, item, slide, type) => {
    const { model } = await makeModel();
    model.selectTab(tab);
    await model.selectPreviewItem(item, slide);
    await model.idle();
    const s = model.getSnapshot();
    expect(settled(s)).toBe(true);
    expect(s.previewResolvedContent?.type ?? null).toBe(type);
  });

  test("lookups that end in the opposite order show the item picked last", async () => {
    const { model, services } = await makeModel();
    const held = new Map<string, () => void>();
    const read = services.bible.getVerseById.bind(services.bible);
    services.bible.getVerseById = (id) =>
      id === "KJV:John:3:18" ? read(id) : new Promise((done) => held.set(id, () => void read(id).then(done)));
    model.selectTab("bible");
    for (const n of [15, 16, 18]) await model.selectPreviewItem(`KJV:John:3:${n}`, n);
    held.get("KJV:John:3:16")!();
    held.get("KJV:John:3:15")!();
    await model.idle();
    const s = model.getSnapshot();
    expect(settled(s)).toBe(true);
    expect(s.previewResolvedContent).toMatchObject({ type: "bible", verse: { verse: 18 } });
  });

  test("a phone's song brings its own preview", async () => {
    const { model } = await makeModel();
    projectSong(model, { title: "Sent", lyrics: ["One", "Two"], slide: 1 });
    model.selectTab("bible", true);
    await model.idle();
    const s = model.getSnapshot();
    expect(s.previewItem).toBe("remote-draft");
    expect(settled(s)).toBe(true);
    expect(s.previewResolvedContent).toMatchObject({ type: "songs", song: { title: "Sent" } });
  });

  // The console page loads the settings itself and then says so; the item the workspace brought
  // back is looked up then. A phone's draft came with content that did not survive the restart.
  test.each([
    ["bible", "KJV:Genesis:1:1", "bible"],
    ["songs", "remote-draft", null],
  ] as const)("after a restart on the %s tab with %s, the settings' arrival shows %s", async (tab, item, type) => {
    const services = makeServices();
    const ws = { activeTab: tab, selectedContextId: "", currentSlide: 1, currentItem: item, bibleViewMode: "verse", timestamp: Date.now() };
    services.storage.setItem(WORKSPACE_KEY, JSON.stringify(ws));
    const model = new LiveModel(services);
    expect(settled(model.getSnapshot())).toBe(false);
    model.publishLiveState({ settingsLoaded: true });
    await model.idle();
    const s = model.getSnapshot();
    expect(settled(s)).toBe(true);
    expect(s.previewResolvedContent?.type ?? null).toBe(type);
  });
});

describe("blackout, clear and undo", () => {
  test("clear twice, undo twice restores the state before the first clear; a third undo does nothing", async () => {
    const { model, services } = await makeModel();
    await model.quickLive("songs", "s1", 1);
    await model.idle();
    const before = model.getSnapshot();
    model.setClear(true);
    model.setClear(true);
    model.undoLive();
    model.undoLive();
    const s = model.getSnapshot();
    expect([s.isClear, s.liveItem, s.liveSlide, s.liveTab, s.resolvedContent]).toEqual([false, before.liveItem, 1, "songs", before.resolvedContent]);
    expect(await publishedDuring(model, services, () => model.undoLive())).toBe(0);
  });

  test("the undo stack keeps the newest 50", async () => {
    const { model } = await makeModel();
    for (let i = 0; i < UNDO_LIMIT + 5; i++) {
      model.applyLive({ liveSlide: i });
      model.setClear(true);
    }
    expect(model.getSnapshot().undoDepth).toBe(UNDO_LIMIT);
    let last = -1;
    for (let i = 0; i < UNDO_LIMIT; i++) {
      model.undoLive();
      last = model.getSnapshot().liveSlide;
    }
    expect(last).toBe(5);
    expect(model.getSnapshot().undoDepth).toBe(0);
  });

  test("blackout and clear each publish one state", async () => {
    const { model, services } = await makeModel();
    expect(await publishedDuring(model, services, () => model.setBlackout(true))).toBe(1);
    expect(services.publisher.last).toMatchObject({ isBlackout: true });
    expect(await publishedDuring(model, services, () => model.clearAll())).toBe(1);
    expect(services.publisher.clears).toBe(1);
  });
});

describe("output windows", () => {
  test("closing the stage display or the lower third ends only that output; closing the audience window ends the live show", async () => {
    const { model, services } = await makeModel();
    model.setWindowStatus({ main: true, stage: true, lowerthird: true });
    await model.quickLive("songs", "s1");
    await model.idle();
    for (const type of ["stage", "lowerthird"] as const) {
      expect(await publishedDuring(model, services, () => model.toggleOutputWindow(type))).toBe(0);
      expect(services.outputs.calls).toContain(`close ${type}`);
      expect(model.getSnapshot()).toMatchObject({ isProjecting: true, resolvedContent: { type: "songs" } });
    }
    await model.toggleOutputWindow("main");
    expect(services.publisher.last).toMatchObject({ isProjecting: false, resolvedContent: null, liveOverrideText: "" });
  });

  test("opening uses the monitor of the role; a failed open reverts the switch and tells the operator", async () => {
    const services = makeServices();
    services.settings = new MemorySettings({ selectedMonitor: "monitor-1", monitorRoles: { "monitor-3": "lowerthird" } });
    const { model } = await makeModel(services);
    await model.toggleOutputWindow("lowerthird");
    await model.toggleOutputWindow("stage");
    expect(services.outputs.calls).toEqual(["open lowerthird monitor-3", "open stage monitor-2"]);
    expect(model.getSnapshot().outputs).toMatchObject({ lowerthird: true, stage: true });
    services.outputs.failOpen.main = "no display";
    await model.toggleOutputWindow("main");
    expect(model.getSnapshot().outputs.main).toBe(false);
    expect(services.notifier.toasts.at(-1)).toEqual({ kind: "error", title: "Could not open the projection output", description: "no display" });
  });

  test("opening from the projector settings publishes the full state; a failure is logged", async () => {
    const { model, services } = await makeModel();
    expect(await publishedDuring(model, services, () => model.openOutput("monitor-2", "stage"))).toBe(1);
    services.outputs.failOpen.main = "boom";
    await model.openOutput(null);
    expect(services.logger.has("[App] Remote project failed:")).toBe(true);
  });

  test("before the settings load, empty default backgrounds are left out of the state; after, they are sent", async () => {
    const services = makeServices();
    const early = new LiveModel(services);
    early.publishLiveState();
    expect(services.publisher.last).not.toHaveProperty("defaultBgImage");
    expect(services.publisher.last).not.toHaveProperty("contentBackgrounds");
    await early.loadSettings();
    expect(services.publisher.last).toMatchObject({ defaultBgImage: "", defaultBgVideo: "", defaultBgAudio: "", contentBackgrounds: {} });
  });
});

describe("going live", () => {
  test("audio never goes live", async () => {
    const { model, services } = await makeModel();
    expect(await publishedDuring(model, services, () => model.quickLive("media", "m2"))).toBe(0);
    expect(services.logger.has("Audio restricted to preview only")).toBe(true);
  });

  test("goLive takes the preview with its overrides and backgrounds and logs the event", async () => {
    const { model, services } = await makeModel();
    model.selectTab("bible");
    await model.selectPreviewItem("KJV:John:3:16", 16);
    model.setPreviewOverrides("", { fontSize: 80 });
    model.setPreviewBackgrounds({ previewBgVideo: "file:///loop.mp4" });
    await model.idle();
    expect(await publishedDuring(model, services, () => model.goLive())).toBe(1);
    expect(services.publisher.last).toMatchObject({
      liveItem: "KJV:John:3:16",
      liveTab: "bible",
      liveSlide: 16,
      isProjecting: true,
      liveOverrides: { fontSize: 80 },
      liveBgVideo: "file:///loop.mp4",
      resolvedContent: { type: "bible" },
    });
    expect(model.getSnapshot().liveEvents[0]).toMatchObject({ action: "Go Live: bible", detail: "John 3:16", type: "bible" });
  });

  test("quickLive of a chapter reference puts its first verse live", async () => {
    const { model } = await makeModel();
    await model.quickLive("bible", "John|3");
    expect(model.getSnapshot()).toMatchObject({ liveItem: "KJV:John:3:15", liveSlide: 0, resolvedContent: { verse: { verse: 15 } } });
  });
});

test("every state the store publishes is the snapshot of the moment, with the SYNC fields", async () => {
  const services = makeServices();
  services.storage = new MemoryStorage();
  const { model } = await makeModel(services);
  model.setMediaStatus({ currentTime: 3, duration: 10, isPlaying: true });
  model.applyLive({ resolvedContent: { type: "media", mediaUrl: "http://localhost:8080/x", networkUrl: "http://192.168.1.5:8080/x" }, currentQueueItemId: "q1" });
  expect(services.publisher.last).toMatchObject({
    position: 3,
    duration: 10,
    isPlaying: true,
    queueItemId: "q1",
    resolvedContent: { mediaUrl: "http://localhost:8080/x", networkUrl: "http://192.168.1.5:8080/x" },
    previewTab: "bookmarks",
    selectedBibleVersion: "KJV",
  });
  expect(model.getSnapshot().resolvedContent).toMatchObject({ mediaUrl: "http://localhost:8080/x" });
});

describe("preview edits and the browser", () => {
  test("a note's edited text and, with persist, its font size are saved when they differ", async () => {
    const { model, services } = await makeModel();
    model.selectTab("notes");
    await model.selectPreviewItem("note:n1", 0);
    await model.previewOverrideTextChanged("Hello\n\nNotices\n\nPrayer");
    expect(services.notes.updates).toEqual([]);
    await model.previewOverrideTextChanged("Changed");
    await model.previewOverridesChanged({ fontSize: 60 });
    await model.previewOverridesChanged({ fontSize: 60 }, true);
    expect(services.notes.updates.map((n) => [n.content, n.fontSize])).toEqual([["Changed", undefined], ["Changed", 60]]);
  });

  test("while the browser is live, a browser preview item takes the live side along in one state", async () => {
    const { model, services } = await makeModel();
    model.selectTab("browser");
    await model.quickLive("browser", "browser:https://a.example/");
    await model.idle();
    expect(await publishedDuring(model, services, () => model.selectPreviewItem("browser:https://b.example/"))).toBe(1);
    expect(services.publisher.last).toMatchObject({ liveItem: "browser:https://b.example/", resolvedContent: { type: "browser", url: "https://b.example/" } });
  });
});
