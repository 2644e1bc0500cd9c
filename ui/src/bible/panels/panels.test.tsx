import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { BibleVerseView } from "./BibleVerseView";
import { BibleLibraryTab } from "./BibleLibraryTab";
import { BibleImportStatus } from "./BibleImportStatus";
import { BibleTranslationPicker } from "./BibleTranslationPicker";
import { VerseResultList } from "./VerseResultList";
import { CANONICAL_BOOKS } from "../reference";
import type { BibleVerse, BibleVersion } from "../types";
import { Notices } from "../../content/notices";
import type { BibleNotice } from "../bibleService";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const flush = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));

function verses(n: number): BibleVerse[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `KJV:John:3:${i + 1}`,
    version: "KJV",
    book: "John",
    chapter: 3,
    verse: i + 1,
    text: `text ${i + 1}`,
    translation: "KJV",
  }));
}

const V = (id: string, bookCount = 66, isDefault = false): BibleVersion => ({
  id,
  name: `${id} name`,
  filename: "",
  isDefault,
  timestamp: 0,
  bookCount,
});

describe("BibleVerseView", () => {
  it("search mode searches the default version after 150 ms; the overlay switches translation", async () => {
    const search = vi.fn(async () => verses(2));
    const onSelectItem = vi.fn();
    const onQuickLive = vi.fn();
    const onTranslationSwitch = vi.fn();
    const service = {
      getVerses: async () => [],
      getVersions: async () => [V("KJV"), V("NKJV"), V("ASV")],
      getDefaultVersion: async () => V("NKJV"),
      search,
    };
    const common = { activeTab: "bible", onSelectItem, onQuickLive, onTranslationSwitch, service };
    const { rerender } = render(<BibleVerseView contextId={null} bibleViewMode="search" {...common} />);
    expect(screen.getByText("Type to search across all translations")).toBeTruthy();
    const input = screen.getByPlaceholderText("Search all translations...");
    fireEvent.change(input, { target: { value: "lov" } });
    fireEvent.change(input, { target: { value: "love" } });
    await act(() => new Promise<void>((r) => setTimeout(r, 200)));
    expect(search.mock.calls).toEqual([["love", "NKJV"]]);
    expect(screen.getByText("2 results")).toBeTruthy();
    fireEvent.keyDown(input, { key: "ArrowUp" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onSelectItem).toHaveBeenLastCalledWith("KJV:John:3:2", 2);
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onQuickLive).toHaveBeenLastCalledWith("bible", "KJV:John:3:2", 2);

    rerender(<BibleVerseView contextId="Tobit|1" bibleViewMode="verse" {...common} />);
    await flush();
    fireEvent.click(screen.getByText("Change Translation"));
    const overlay = screen.getByRole("dialog", { name: "Select Translation" });
    expect([...overlay.querySelectorAll("button")].map((b) => b.firstChild!.textContent)).toEqual(["NKJV", "ASV", "KJV"]);
    expect(screen.getByText("Quick Access")).toBeTruthy();
    fireEvent.click(screen.getByText("ASV"));
    expect(onTranslationSwitch).toHaveBeenCalledWith("ASV");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("Shift and Ctrl clicks select several verses and send a composite", async () => {
    let t = 0;
    const onSelectItem = vi.fn();
    const onQuickLive = vi.fn();
    render(
      <BibleVerseView
        contextId="John|3"
        activeTab="bible"
        onSelectItem={onSelectItem}
        onQuickLive={onQuickLive}
        service={{ getVerses: async () => verses(8) }}
        now={() => t}
      />,
    );
    await flush();
    expect(screen.getByText("(8 verses)")).toBeTruthy();
    const card = (n: number) => screen.getByText(`VERSE ${n}`).parentElement!;
    fireEvent.click(card(3));
    t = 1000;
    fireEvent.click(card(6), { shiftKey: true });
    expect(onSelectItem.mock.calls).toEqual([
      ["KJV:John:3:3", 3],
      ["composite:KJV:John:3:3,4,5,6", 0],
    ]);
    const go = screen.getByText("⚡ Go Live (3-6)");
    fireEvent.click(go);
    expect(onQuickLive).toHaveBeenLastCalledWith("bible", "composite:KJV:John:3:3,4,5,6", 0);
    expect(screen.getAllByText("LIVE (4)")).toHaveLength(4);
    t = 2000;
    fireEvent.click(card(8), { ctrlKey: true });
    expect(onSelectItem).toHaveBeenLastCalledWith("composite:KJV:John:3:3,4,5,6,8", 0);
    // A second click within the window only goes live.
    t = 2300;
    fireEvent.click(card(8), { ctrlKey: true });
    expect(onSelectItem).toHaveBeenCalledTimes(3);
    expect(onQuickLive).toHaveBeenLastCalledWith("bible", "composite:KJV:John:3:3,4,5,6", 0);
  });

  it("marks only the live verse: John 3:16 live leaves Genesis 1:16 unmarked", async () => {
    const chapter = (book: string, chapter: number) =>
      Array.from({ length: 20 }, (_, i) => ({ id: `KJV:${book}:${chapter}:${i + 1}`, version: "KJV", book, chapter, verse: i + 1, text: `t${i + 1}`, translation: "KJV" }));
    const live = { liveTab: "bible", liveItem: "KJV:John:3:16", liveSlide: 16 };
    const common = { activeTab: "bible", onSelectItem: vi.fn(), onQuickLive: vi.fn(), ...live };
    const marked = () => [...document.querySelectorAll("[data-live]")].map((e) => e.getAttribute("data-verse-number"));
    for (const mode of ["verse", "chapter"] as const) {
      const { unmount } = render(
        <BibleVerseView contextId="Genesis|1" bibleViewMode={mode} service={{ getVerses: async () => chapter("Genesis", 1) }} {...common} />,
      );
      await flush();
      expect(screen.getAllByText(/t16/).length).toBeGreaterThan(0);
      expect(marked()).toEqual([]);
      unmount();
      render(<BibleVerseView contextId="John|3" bibleViewMode={mode} service={{ getVerses: async () => chapter("John", 3) }} {...common} />);
      await flush();
      expect(marked()).toEqual(["16"]);
      cleanup();
    }
  });

  it("shows the missing and empty states", async () => {
    const { rerender } = render(
      <BibleVerseView contextId={null} activeTab="bible" onSelectItem={vi.fn()} onQuickLive={vi.fn()} service={{ getVerses: async () => [] }} />,
    );
    expect(screen.getByText("Select a chapter")).toBeTruthy();
    rerender(
      <BibleVerseView
        contextId="Tobit|1"
        selectedVersion="NIV"
        activeTab="bible"
        onSelectItem={vi.fn()}
        onQuickLive={vi.fn()}
        service={{ getVerses: async () => [] }}
      />,
    );
    await flush();
    expect(screen.getByText("Tobit 1 is not in NIV")).toBeTruthy();
  });
});

function fakeService(over: Partial<Record<string, unknown>> = {}) {
  return {
    getVersions: vi.fn(async () => [V("KJV", 66, true), V("WEB")]),
    getBooks: vi.fn(async () => ["Genesis", "John"]),
    getChapters: vi.fn(async () => [1, 2, 3]),
    search: vi.fn(async (q: string) =>
      q.trim() ? [{ ...verses(16)[15], text: "For God so loved the world" }] : [],
    ),
    preloadVersion: vi.fn(async () => {}),
    loadBundledBibles: vi.fn(async () => {}),
    setDefaultVersion: vi.fn(async () => {}),
    ...over,
  };
}

describe("BibleLibraryTab", () => {
  it("selects the default version, then Enter on a reference stages the verse", async () => {
    const service = fakeService();
    const onVersionChange = vi.fn();
    const onSelectContext = vi.fn();
    const onSelectItem = vi.fn();
    const props = { onSelectContext, onSelectItem, onQuickLive: vi.fn(), service: service as never, bridge: () => null };
    const { rerender } = render(<BibleLibraryTab selectedVersion="" onVersionChange={onVersionChange} {...props} />);
    await flush();
    expect(onVersionChange).toHaveBeenCalledWith("KJV");
    rerender(<BibleLibraryTab selectedVersion="KJV" onVersionChange={onVersionChange} {...props} />);
    await flush();
    const input = screen.getByPlaceholderText("John 3:16... (Press ESC key to clear)");
    fireEvent.change(input, { target: { value: "jn 3:16" } });
    await flush();
    expect(service.search).toHaveBeenLastCalledWith("jn 3:16", "KJV", "reference");
    expect(screen.getByText("1 result")).toBeTruthy();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onSelectContext).toHaveBeenLastCalledWith("John|3");
    expect(onSelectItem).toHaveBeenLastCalledWith("KJV:John:3:16", 16);
  });

  it("a key keeps the rows its answer leaves as they were, and says Searching... for a search still running at the next frame", async () => {
    let answer: (r: BibleVerse[]) => void = () => {};
    const service = fakeService({ search: vi.fn(() => new Promise<BibleVerse[]>((r) => (answer = r))) });
    render(<BibleLibraryTab selectedVersion="KJV" onVersionChange={vi.fn()} onSelectContext={vi.fn()} onSelectItem={vi.fn()} onQuickLive={vi.fn()} service={service as never} bridge={() => null} />);
    await flush();
    const input = screen.getByPlaceholderText("John 3:16... (Press ESC key to clear)");
    const rows = () => Array.from(document.querySelectorAll(".kivo-bible-result"));
    // Nothing listed yet: the first key says so at once.
    fireEvent.change(input, { target: { value: "text" } });
    expect(screen.getByText("Searching...")).toBeTruthy();
    await act(async () => answer(verses(3)));
    expect(screen.getByText("3 results")).toBeTruthy();
    const shown = rows();
    // The same answer, come before the next frame: the rows stay, never taken down for a frame.
    fireEvent.change(input, { target: { value: "text " } });
    expect(screen.queryByText("Searching...")).toBeNull();
    await act(async () => answer(verses(3)));
    expect(rows()).toHaveLength(3);
    rows().forEach((row, i) => expect(row).toBe(shown[i]));
    // A search still running a frame later says so; its answer then shows.
    fireEvent.change(input, { target: { value: "text 3" } });
    await act(() => new Promise<void>((r) => setTimeout(r, 60)));
    expect(screen.getByText("Searching...")).toBeTruthy();
    await act(async () => answer(verses(2)));
    expect(screen.getByText("2 results")).toBeTruthy();
    expect(service.search).toHaveBeenCalledTimes(3);
  });

  // "Romans 8" lists the chapter; "Romans 8:2" then lists verse 2 alone, first. The row of a verse
  // the new answer keeps stays the same element, only its marks and place brought up to date;
  // the rows of the verses it drops go.
  it("a key whose answer keeps some of the verses shown keeps their rows, wherever they now stand", async () => {
    let answer: (r: BibleVerse[]) => void = () => {};
    const service = fakeService({ search: vi.fn(() => new Promise<BibleVerse[]>((r) => (answer = r))) });
    render(<BibleLibraryTab selectedVersion="KJV" onVersionChange={vi.fn()} onSelectContext={vi.fn()} onSelectItem={vi.fn()} onQuickLive={vi.fn()} service={service as never} bridge={() => null} />);
    await flush();
    const input = screen.getByPlaceholderText("John 3:16... (Press ESC key to clear)");
    const row = (id: string) => Array.from(document.querySelectorAll(".kivo-bible-result")).find((r) => r.textContent?.includes(`John 3:${id.split(":").pop()}`));
    const chapter = verses(6);
    fireEvent.change(input, { target: { value: "text" } });
    await act(async () => answer(chapter));
    const before = new Map(chapter.map((v) => [v.id, row(v.id)]));
    // A new answer of copies of verses 2, 5 and 3 (as a search reads them again), in a new order.
    const kept = [chapter[1], chapter[4], chapter[2]].map((v) => ({ ...v }));
    fireEvent.change(input, { target: { value: "text 2" } });
    await act(async () => answer(kept));
    expect(screen.getByText("3 results")).toBeTruthy();
    expect(Array.from(document.querySelectorAll(".kivo-bible-result__ref")).map((r) => r.textContent)).toEqual(["John 3:2", "John 3:5", "John 3:3"]);
    for (const v of kept) expect(row(v.id)).toBe(before.get(v.id));
    expect(document.querySelector(".kivo-bible-result")!.getAttribute("aria-selected")).toBe("true");
  });

  it("a stored choice that is not installed gives way to the shipped KJV", async () => {
    const onVersionChange = vi.fn();
    const service = fakeService({ getVersions: vi.fn(async () => [V("ESV"), V("KJV")]) });
    const props = { onSelectContext: vi.fn(), onSelectItem: vi.fn(), onQuickLive: vi.fn(), service: service as never, bridge: () => null };
    const { rerender } = render(<BibleLibraryTab selectedVersion="NKJV" onVersionChange={onVersionChange} {...props} />);
    await flush();
    expect(onVersionChange).toHaveBeenCalledWith("KJV");
    onVersionChange.mockClear();
    rerender(<BibleLibraryTab selectedVersion="ESV" onVersionChange={onVersionChange} {...props} />);
    await flush();
    expect(onVersionChange).not.toHaveBeenCalled();
  });

  it("a chapter clicked twice within 300 ms goes live; at 301 ms it is selected twice", async () => {
    let t = 0;
    const onSelectItem = vi.fn();
    const onQuickLive = vi.fn();
    render(
      <BibleLibraryTab
        selectedVersion="KJV"
        onVersionChange={vi.fn()}
        onSelectContext={vi.fn()}
        onSelectItem={onSelectItem}
        onQuickLive={onQuickLive}
        service={fakeService() as never}
        bridge={() => null}
        now={() => t}
      />,
    );
    await flush();
    fireEvent.click(screen.getByText("John"));
    await flush();
    expect(onSelectItem).toHaveBeenLastCalledWith("John|1", 1);
    const ch3 = screen.getByRole("button", { name: "3" });
    t = 1000;
    fireEvent.click(ch3);
    t = 1301;
    fireEvent.click(ch3);
    expect(onQuickLive).not.toHaveBeenCalled();
    t = 1601;
    fireEvent.click(ch3);
    expect(onQuickLive).toHaveBeenCalledWith("bible", "John|3", 1);
    expect(onSelectItem.mock.calls.filter((c) => c[0] === "John|3")).toHaveLength(3);
  });

  it("lists missing books and the not-installed view", async () => {
    const sixty = fakeService({ getBooks: vi.fn(async () => CANONICAL_BOOKS.slice(0, 60)) });
    const common = { onVersionChange: vi.fn(), onSelectContext: vi.fn(), onSelectItem: vi.fn(), onQuickLive: vi.fn(), bridge: () => null };
    render(<BibleLibraryTab selectedVersion="KJV" service={sixty as never} {...common} />);
    await flush();
    expect(screen.getByText("60 of 66 books")).toBeTruthy();
    expect(screen.getByTitle(CANONICAL_BOOKS.slice(60).join(", "))).toBeTruthy();
    expect(screen.getByText(/does not include 6 books\. Switch/)).toBeTruthy();
    cleanup();
    const none = fakeService({ getBooks: vi.fn(async () => []), getVersions: vi.fn(async () => [V("KJV", 66, true)]) });
    const onOpen = vi.fn();
    render(<BibleLibraryTab selectedVersion="NIV" service={none as never} onOpenStyleSettings={onOpen} {...common} />);
    await flush();
    expect(screen.getByText("NIV Not Installed")).toBeTruthy();
    fireEvent.click(screen.getByText("Switch to KJV"));
    expect(common.onVersionChange).toHaveBeenCalledWith("KJV");
    fireEvent.click(screen.getByText("Download Bible"));
    expect(onOpen).toHaveBeenCalledWith("bible", "download");
  });

  it("says it is loading, never that the version is missing, until the versions and its books are in", async () => {
    const answers: Record<string, (v: unknown) => void> = {};
    const later = (name: string) => () => new Promise((resolve) => (answers[name] = resolve));
    const service = fakeService({ getVersions: vi.fn(later("versions")), getBooks: vi.fn(later("books")) });
    const common = { onVersionChange: vi.fn(), onSelectContext: vi.fn(), onSelectItem: vi.fn(), onQuickLive: vi.fn(), bridge: () => null };
    render(<BibleLibraryTab selectedVersion="KJV" service={service as never} {...common} />);
    const shown = () => ({
      loading: !!screen.queryByText("Loading Bible..."),
      missing: !!document.querySelector(".kivo-bible-empty") || !!screen.queryByText("Download Bible"),
    });
    await flush();
    expect(shown()).toEqual({ loading: true, missing: false });
    await act(async () => answers.versions([V("KJV", 66, true)]));
    await flush();
    expect(service.getBooks).toHaveBeenCalledWith("KJV");
    expect(shown()).toEqual({ loading: true, missing: false });
    await act(async () => answers.books(["Genesis", "John"]));
    expect(shown()).toEqual({ loading: false, missing: false });
    expect(screen.getByText("John")).toBeTruthy();
  });

  it("while the first start installs the Bibles it says so, asked on opening or told by the import", async () => {
    const listeners = new Map<string, (p: unknown) => void>();
    const running = { stage: "importing", current: 1, total: 2, version: "KJV", name: "King James Version (KJV)", verses: 0 };
    const makeBridge = (status: unknown) => ({
      bible_import_status: vi.fn(async () => status),
      on: (channel: string, fn: (p: unknown) => void) => {
        listeners.set(channel, fn);
        return () => listeners.delete(channel);
      },
    });
    const none = fakeService({ getBooks: vi.fn(async () => []), getVersions: vi.fn(async () => []) });
    const common = { onVersionChange: vi.fn(), onSelectContext: vi.fn(), onSelectItem: vi.fn(), onQuickLive: vi.fn() };
    const title = () => document.querySelector(".kivo-bible-empty__title")?.textContent;

    // Opened mid-run: the core's answer says an import is under way.
    const mid = makeBridge(running);
    render(<BibleLibraryTab selectedVersion="KJV" service={none as never} bridge={() => mid as never} {...common} />);
    await flush();
    expect(title()).toBe("Installing KJV…");
    expect(screen.queryByText("Download Bible")).toBeNull();
    await act(async () => listeners.get("bible_import_progress")!({ ...running, stage: "indexing", name: "Search index" }));
    expect(screen.getByText(/the search index is being built/)).toBeTruthy();
    await act(async () => listeners.get("bible_import_complete")!({ total: 2, imported: 2, failed: 0, verses: 9, elapsedMs: 5 }));
    await flush();
    expect(title()).toBe("KJV Not Installed");
    cleanup();

    // Nothing imports: the version is plainly not installed.
    const idle = makeBridge(null);
    render(<BibleLibraryTab selectedVersion="KJV" service={none as never} bridge={() => idle as never} {...common} />);
    await flush();
    expect(title()).toBe("KJV Not Installed");
  });

  it("takes the versions of an installed-changed announcement", async () => {
    const installs = new Notices<BibleNotice>("installs");
    const service = fakeService({ subscribe: (l: (n: BibleNotice) => void) => installs.subscribe(l) });
    render(
      <BibleLibraryTab
        selectedVersion="KJV"
        onVersionChange={vi.fn()}
        onSelectContext={vi.fn()}
        onSelectItem={vi.fn()}
        onQuickLive={vi.fn()}
        service={service as never}
        bridge={() => null}
      />,
    );
    await flush();
    act(() => {
      installs.announce({ kind: "installed-changed", id: "NKJV", action: "installed", versions: [V("KJV", 66, true), V("NKJV")] });
    });
    expect(screen.getByText("2 SAVED")).toBeTruthy();
  });
});

describe("BibleImportStatus and picker", () => {
  it("shows progress, indexing and the summary", () => {
    const { rerender } = render(<BibleImportStatus progress={{ current: 1, total: 36, name: "ASV", verses: 31102 }} summary={null} />);
    expect(screen.getByText("1/36")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("0");
    expect(screen.getByText(/31,102 verses/)).toBeTruthy();
    rerender(<BibleImportStatus progress={{ stage: "indexing", current: 0, total: 36 }} summary={null} />);
    expect(screen.getByText("36/36")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("100");
    rerender(<BibleImportStatus progress={null} summary={{ imported: 34, failed: 2, verses: 1000000, elapsedMs: 65000 }} />);
    expect(screen.getByText("1,000,000 verses in 1m 5s · 2 failed")).toBeTruthy();
  });

  it("pins of versions that are not installed show no chip and are not counted", () => {
    const onVersionChange = vi.fn();
    render(<BibleTranslationPicker bibleVersions={[V("KJV", 66, true), V("NIV", 60)]} selectedVersion="KJV" onVersionChange={onVersionChange} />);
    expect(screen.getByText("2 SAVED")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Unpin NIV"));
    expect(screen.getByText("1 SAVED")).toBeTruthy();
    expect(JSON.parse(localStorage.getItem("kivo_bible_quick_ref")!)).toEqual(["NKJV", "KJV", "NASB", "NLT", "MSG"]);
    fireEvent.click(screen.getByTitle("Open Bible Translations"));
    expect(screen.getByText("60 of 66 books").getAttribute("title")).toBe("NIV name covers 60 of 66 books");
    fireEvent.change(screen.getByPlaceholderText("Filter translations by name or code..."), { target: { value: "zzz" } });
    expect(screen.getByText('No translations match "zzz"')).toBeTruthy();
  });
});

describe("VerseResultList", () => {
  const verse = (n: number): BibleVerse => ({
    id: `KJV_John_3_${n}`,
    version: "KJV",
    book: "John",
    chapter: 3,
    verse: n,
    text: `For God so loved the world ${n}`,
    translation: "KJV",
  });

  it("counts in the singular and plural and says when the list stopped at its cap", () => {
    const { rerender } = render(<VerseResultList results={[verse(1)]} query="loved" highlighted={0} tag="version" onPick={() => {}} />);
    expect(screen.getByText("1 result")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
    expect(document.querySelector("mark")?.textContent).toBe("loved");
    const fifty = Array.from({ length: 50 }, (_, i) => verse(i + 1));
    rerender(<VerseResultList results={fifty} query="loved" highlighted={0} tag="go-live" onPick={() => {}} />);
    expect(screen.getByText("50 results")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Showing the first 50 verses. Add words to narrow the search.");
  });
});
