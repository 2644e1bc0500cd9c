import { afterEach, describe, expect, it, vi } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import { MemoryBible, MemoryLogger } from "../live/test/services";
import { VERSES } from "../live/test/fixture";
import { phoneDataHandlers, startBiblePushes, type PhoneBible, type PhoneLibrary } from "./phoneData";
import { Notices } from "../content/notices";

const library: PhoneLibrary = {
  getAllSongs: async () => [{ id: "s1", title: "Amazing Grace", lyrics: ["Amazing grace"] }, { id: "s2", title: "Bare" }],
  getAllNotes: async () => [{ id: "n1", title: "Welcome", content: "Hello", updatedAt: 3 } as never],
  getAllPresentations: async () => [{ id: "p1", name: "Deck", slideCount: 2 }, { id: "p2", name: "New" }],
  getSlides: async () => [{ slideIndex: 4, html: "<p>a</p>" }, { slideIndex: 7, html: "<p>b</p>" }],
};
const fail = async () => {
  throw new Error("store closed");
};
const failing: PhoneLibrary = { getAllSongs: fail, getAllNotes: fail, getAllPresentations: fail, getSlides: fail };
const failingBible: PhoneBible = { search: fail, getVerses: fail };

function setup(lib: PhoneLibrary, bible: PhoneBible = new MemoryBible(VERSES)) {
  const host = new FakeHost();
  const logger = new MemoryLogger();
  const h = phoneDataHandlers({ bridge: createIpcRenderer(host), bible, library: lib, logger, selectedVersion: () => "KJV" });
  return { host, logger, h };
}

afterEach(() => vi.useRealTimers());

describe("phone data requests", () => {
  it.each([
    [
      "remote_search_bible", { query: "John 3:16", socketId: "a" }, "remote_search_bible_results",
      { results: [VERSES[3]], socketId: "a" }, '[App] Remote search request: "John 3:16" on version KJV', { results: [], socketId: "a" }, "[App] Remote search failed:",
    ],
    [
      "remote_get_verses", { version: "KJV", book: "Genesis", chapter: 1, socketId: "b" }, "remote_get_verses_results",
      { verses: [VERSES[0], VERSES[1]], socketId: "b" }, "[App] Remote get-verses request: KJV Genesis 1", { verses: [], socketId: "b" }, "[App] Remote get-verses failed:",
    ],
    [
      "remote_get_songs", { socketId: "c" }, "remote_get_songs_results",
      { songs: [{ id: "s1", title: "Amazing Grace", artist: "", lyrics: ["Amazing grace"] }, { id: "s2", title: "Bare", artist: "", lyrics: [] }], socketId: "c" },
      "[App] Remote get-songs request", { songs: [], socketId: "c" }, "[App] Remote get-songs failed:",
    ],
    [
      "remote_get_notes", { socketId: "d" }, "remote_get_notes_results",
      { notes: [{ id: "n1", title: "Welcome", content: "Hello" }], socketId: "d" }, "[App] Remote get-notes request", { notes: [], socketId: "d" }, "[App] Remote get-notes failed:",
    ],
    [
      "remote_get_slides", { socketId: "e" }, "remote_get_slides_results",
      { presentations: [{ id: "p1", name: "Deck", slideCount: 2 }, { id: "p2", name: "New", slideCount: 0 }], socketId: "e" },
      "[App] Remote get-slides request", { presentations: [], socketId: "e" }, "[App] Remote get-slides failed:",
    ],
    [
      "remote_get_presentation_slides", { id: "p1", socketId: "f" }, "remote_get_presentation_slides_results",
      { id: "p1", slides: [{ index: 0, slideIndex: 4, html: "<p>a</p>" }, { index: 1, slideIndex: 7, html: "<p>b</p>" }], socketId: "f" },
      "[App] Remote get-presentation-slides request for: p1", { id: "p1", slides: [], socketId: "f" }, "[App] Remote get-presentation-slides failed:",
    ],
  ])("%s answers its phone, and answers an empty list on failure", async (channel, request, event, answer, logLine, empty, failLine) => {
    const ok = setup(library);
    await ok.h[channel](request);
    expect(ok.host.emitted).toEqual([{ event, payload: answer }]);
    expect(ok.logger.lines[0]).toMatchObject({ level: "info", message: logLine });

    const bad = setup(failing, failingBible);
    await bad.h[channel](request);
    expect(bad.host.emitted).toEqual([{ event, payload: empty }]);
    expect(bad.logger.has(failLine)).toBe(true);
  });

  it("a chapter the store answers after 7 s reaches the phone as an empty list at 6 s", async () => {
    vi.useFakeTimers();
    const slow: PhoneBible = {
      search: async () => [],
      getVerses: () => new Promise((r) => setTimeout(() => r([VERSES[0]]), 7000)),
    };
    const t = setup(library, slow);
    const done = t.h["remote_get_verses"]({ version: "KJV", book: "Genesis", chapter: 1, socketId: "z" });
    await vi.advanceTimersByTimeAsync(5999);
    expect(t.host.emitted).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(t.host.emitted).toEqual([{ event: "remote_get_verses_results", payload: { verses: [], socketId: "z" } }]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.host.emitted).toHaveLength(1);
  });
});

describe("Bible list for the phones", () => {
  it("goes out at mount, after 15 s and 45 s and on each install change, never empty, until removed", async () => {
    vi.useFakeTimers();
    const host = new FakeHost();
    const installs = new Notices<void>("installs");
    let versions: unknown[] = [{ id: "KJV" }];
    const bible = { getVersions: async () => versions, subscribe: (l: () => void) => installs.subscribe(l) };
    const stop = startBiblePushes({ bridge: createIpcRenderer(host), bible });
    const pushes = () => host.emitted.filter((e) => e.event === "remote_set_available_bibles").length;
    await vi.advanceTimersByTimeAsync(0);
    expect(pushes()).toBe(1);
    await vi.advanceTimersByTimeAsync(14999);
    expect(pushes()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(pushes()).toBe(2);
    installs.announce();
    await vi.advanceTimersByTimeAsync(0);
    expect(pushes()).toBe(3);
    await vi.advanceTimersByTimeAsync(29999);
    expect(pushes()).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(pushes()).toBe(4);
    versions = [];
    installs.announce();
    await vi.advanceTimersByTimeAsync(0);
    expect(pushes()).toBe(4);
    versions = [{ id: "KJV" }, { id: "WEB" }];
    stop();
    installs.announce();
    await vi.advanceTimersByTimeAsync(60000);
    expect(pushes()).toBe(4);
    expect(host.emitted[0].payload).toEqual([{ id: "KJV" }]);
  });
});
