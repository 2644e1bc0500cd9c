// The hub's Bible drawer and bookmarks card: double clicks and the delayed reduce on the hub's
// clock, where bookmarks point, the quick translations, the pin refusal, Escape, and bookmark
// changes announced to the page.
import { afterEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import type { Bookmark } from "../../library/bookmarks";
import { bookmarkToReference, readQuickVersions, QUICK_VERSIONS_KEY } from "./drawerRules";
import { HISTORY_KEY, PROJECTED_KEY } from "./hubRules";
import { KJV_JOHN_3, MemoryStorage, entry, setupHub } from "./test/hubHarness";

afterEach(cleanup);

describe("bookmarkToReference", () => {
  const b = (more: Partial<Bookmark>): Bookmark => ({ id: "x", tab: "bible", ...more });
  test.each([
    ["a composite id", b({ contentId: "composite:KJV:John:3:16,17" }), { version: "KJV", book: "John", chapter: 3, verse: 16 }],
    ["a composite id with a range", b({ contentId: "composite:ESV:Romans:8:28-30" }), { version: "ESV", book: "Romans", chapter: 8, verse: 28 }],
    ["a verse id", b({ contentId: "KJV:1 John:4:8" }), { version: "KJV", book: "1 John", chapter: 4, verse: 8 }],
    ["three parts", b({ contentId: "John:3:16" }), { book: "John", chapter: 3, verse: 16 }],
    ["book and chapter with the slide", b({ contentId: "John|3", slide: 5 }), { book: "John", chapter: 3, verse: 5 }],
    ["a title with its version", b({ title: "Romans 8:28 (NIV)" }), { book: "Romans", chapter: 8, verse: 28, version: "NIV" }],
    ["a numbered book's title with a list", b({ title: "1 Corinthians 13:4-7, 13" }), { book: "1 Corinthians", chapter: 13, verse: 4 }],
    ["a title without verses takes the slide", b({ title: "Psalms 23", slide: 2 }), { book: "Psalms", chapter: 23, verse: 2 }],
    ["a chapter that is no number", b({ contentId: "KJV:John:three:16" }), null],
    ["a song", { id: "s", tab: "songs", contentId: "John|3", title: "John 3:16" }, null],
    ["a title of no passage", b({ title: "Favourite verse" }), null],
  ] as const)("%s", (_, bookmark, expected) => {
    expect(bookmarkToReference(bookmark as Bookmark)).toEqual(expected);
  });
});

describe("quick translations", () => {
  test("a stored list gets ISV and PCM; an unusable one gives the defaults", () => {
    const s = new MemoryStorage();
    s.setItem(QUICK_VERSIONS_KEY, JSON.stringify(["NIV"]));
    expect(readQuickVersions(s)).toEqual(["NIV", "ISV", "PCM"]);
    for (const bad of ["[]", "[1]", "{", '"NIV"']) {
      s.setItem(QUICK_VERSIONS_KEY, bad);
      expect(readQuickVersions(s)).toHaveLength(10);
    }
  });

  test("deleting the only chip NKJV switches to KJV; a version that is not installed is marked and not chosen", async () => {
    const s = new MemoryStorage();
    s.setItem(QUICK_VERSIONS_KEY, JSON.stringify(["NKJV"]));
    const t = await setupHub({ storage: s, selectedBibleVersion: "NKJV" });
    t.bible.installed.push("NKJV");
    await t.mount();
    fireEvent.click(screen.getByRole("button", { name: "QUICK BIBLE" }));
    await t.settle();
    const chips = () => [...document.querySelectorAll(".vh-drawer .kivo-pin-chip__label")].map((b) => b.textContent);
    expect(chips()).toEqual(["NKJV", "ISV not installed", "PCM not installed"]);
    fireEvent.click(document.querySelectorAll(".vh-drawer .kivo-pin-chip__label")[2]);
    await t.settle();
    expect(t.model.getSnapshot().appSettings.selectedBibleVersion).toBe("NKJV");
    for (const id of ["ISV", "PCM", "NKJV"]) fireEvent.click(screen.getByRole("button", { name: `Delete ${id} translation` }));
    await t.settle();
    expect(t.model.getSnapshot().appSettings.selectedBibleVersion).toBe("KJV");
    expect(JSON.parse(s.getItem(QUICK_VERSIONS_KEY)!)).toEqual(["KJV"]);
  });

  test("a chosen version that is not installed leaves the drawer in the default installed one", async () => {
    const t = await setupHub({ selectedBibleVersion: "NKJV" });
    await t.mount();
    fireEvent.click(screen.getByRole("button", { name: "QUICK BIBLE" }));
    await t.settle();
    await t.settle();
    expect(document.querySelector(".vh-version-btn strong")!.textContent).toBe("KJV");
    expect([...document.querySelectorAll(".vh-drawer .kivo-bible-book")].map((b) => b.textContent)).toEqual(["John", "Romans"]);
  });
});

describe("the drawer's books and translations", () => {
  test("a book opens to its own chapters, a chapter to its verses and back; + Add Version switches and adds a chip; KEY is kept", async () => {
    const storage = new MemoryStorage();
    storage.setItem(QUICK_VERSIONS_KEY, JSON.stringify(["KJV"]));
    const t = await setupHub({ storage });
    await t.mount();
    fireEvent.click(screen.getByRole("button", { name: "QUICK BIBLE" }));
    await t.settle();
    const grid = () => [...document.querySelectorAll(".vh-drawer .kivo-bible-chapter")].map((b) => [b.textContent, b.getAttribute("aria-pressed")]);
    fireEvent.click(screen.getByRole("button", { name: "John" }));
    await t.settle();
    expect(grid()).toEqual([["1", "false"], ["3", "false"]]);
    // Another book: its chapters only, never the last book's while they load.
    fireEvent.click(screen.getByRole("button", { name: "Romans" }));
    expect(grid()).toEqual([]);
    await t.settle();
    expect(grid()).toEqual([["8", "false"]]);
    fireEvent.click(screen.getByRole("button", { name: "8" }));
    await t.settle();
    expect(document.querySelector(".vbd-head h2")!.textContent).toBe("Romans 8");
    expect(grid()).toEqual([["8", "true"]]);
    expect(document.querySelectorAll(".vh-drawer .kivo-verse-card").length).toBe(39);
    fireEvent.click(screen.getByRole("button", { name: "Back to Books" }));
    await t.settle();
    expect(document.querySelector(".vbd-head h2")!.textContent).toBe("Bible");

    fireEvent.click(screen.getByRole("button", { name: "+ Add Version" }));
    const filter = screen.getByPlaceholderText("Type to filter versions...");
    fireEvent.change(filter, { target: { value: "zzz" } });
    expect(screen.getByText("No matching versions")).toBeTruthy();
    fireEvent.change(filter, { target: { value: "english" } });
    await t.settle();
    fireEvent.click(screen.getByRole("button", { name: /^ESV/ }));
    await t.settle();
    expect(t.model.getSnapshot().appSettings.selectedBibleVersion).toBe("ESV");
    expect(screen.queryByPlaceholderText("Type to filter versions...")).toBeNull();
    expect([...document.querySelectorAll(".vh-drawer .kivo-pin-chip__label")].map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toEqual([
      ["KJV", "false"],
      ["ISV not installed", "false"],
      ["PCM not installed", "false"],
      ["ESV", "true"],
    ]);
    // KEY searches the text, and the drawer keeps the mode under its own key.
    fireEvent.click(screen.getByRole("button", { name: "KEY" }));
    expect(screen.getByRole("textbox", { name: "Search the Bible" }).getAttribute("placeholder")).toBe("Search scriptures...");
    expect(storage.getItem("kivo_bible_search_mode_voice")).toBe("text");
  });
});

/** The hub with the drawer open on John 3 from a history entry's "Bible" button. */
async function drawerOnJohn3(opts: Parameters<typeof setupHub>[0] = {}) {
  const storage = opts.storage ?? new MemoryStorage();
  if (!storage.getItem(HISTORY_KEY)) storage.setItem(HISTORY_KEY, JSON.stringify([entry(1)]));
  const t = await setupHub({ ...opts, storage });
  await t.mount();
  fireEvent.click(within(document.querySelector<HTMLElement>(".vh-entry")!).getByRole("button", { name: /Bible/ }));
  await t.settle();
  await t.settle(200);
  const verse = (n: number) => document.getElementById(`vbd-verse-${n}`)!;
  const selected = () => [...document.querySelectorAll(".vh-drawer .kivo-verse-card[data-selected]")].map((e) => Number(e.id.replace("vbd-verse-", "")));
  // Clicks far enough apart to be single clicks.
  const click = async (n: number, mods: { shiftKey?: boolean; ctrlKey?: boolean } = {}, after = 400) => {
    fireEvent.click(verse(n), mods);
    await t.settle(after);
  };
  return { ...t, verse, selected, click };
}

describe("the drawer's verses", () => {
  test("opened from a history entry at its verse; Shift and Ctrl build the selection and the chapter bar names it", async () => {
    const t = await drawerOnJohn3();
    expect(document.querySelector(".vbd-head h2")!.textContent).toBe("John 3");
    expect(t.selected()).toEqual([1]);
    await t.click(3);
    await t.click(7, { shiftKey: true });
    expect(t.selected()).toEqual([3, 4, 5, 6, 7]);
    await t.click(5, { ctrlKey: true });
    expect(t.selected()).toEqual([3, 4, 6, 7]);
    expect(screen.getByTitle("Project all selected verses together").textContent).toBe("⚡ Go Live (3-4, 6-7)");
  });

  test("a double click within 350 ms projects; a plain click inside a selection reduces it after 320 ms", async () => {
    const t = await drawerOnJohn3();
    await t.click(3);
    await t.click(5, { shiftKey: true });
    // Verse 9 double-clicked while 3 to 5 are selected: 9 alone.
    await t.click(9, {}, 100);
    await t.click(9, {}, 0);
    expect(t.shown().map((v) => [v.verse, v.verses?.length ?? 1])).toEqual([[9, 1]]);
    // Inside a selection: the reduce waits 320 ms, and a double click first projects the selection.
    await t.click(3);
    await t.click(5, { shiftKey: true });
    await t.click(4, {}, 319);
    expect(t.selected()).toEqual([3, 4, 5]);
    await t.settle(1);
    expect(t.selected()).toEqual([4]);
    await t.click(3);
    await t.click(5, { shiftKey: true });
    await t.click(4, {}, 200);
    await t.click(4, {}, 400);
    expect(t.selected()).toEqual([3, 4, 5]);
    const last = t.shown().at(-1)!;
    expect([last.verse, last.verses?.map((v) => v.verse), last.text]).toEqual([3, [3, 4, 5], [3, 4, 5].map(KJV_JOHN_3).join(" ")]);
  });

  test("a drawer projection while a verse is pinned is refused with the message; one from the history is not", async () => {
    const s = new MemoryStorage();
    s.setItem(HISTORY_KEY, JSON.stringify([entry(1), entry(18, { pinned: true, pinnedAt: 1 })]));
    s.setItem(PROJECTED_KEY, JSON.stringify(entry(18)));
    const t = await drawerOnJohn3({ storage: s });
    fireEvent.click(within(t.verse(16)).getByRole("button", { name: "Project Verse" }));
    await t.settle();
    expect(t.shown()).toEqual([]);
    expect(screen.getAllByText("Cannot project while a verse is pinned").length).toBeGreaterThan(0);
    await t.settle(3000);
    expect(screen.queryByText("Cannot project while a verse is pinned")).toBeNull();
    const historyEntry = [...document.querySelectorAll<HTMLElement>(".vh-entry")].find((e) => e.querySelector(".vh-entry-ref")?.textContent === "John 3:1")!;
    fireEvent.click(within(historyEntry).getByRole("button", { name: "Project" }));
    await t.settle();
    expect(t.shown().map((v) => v.verse)).toEqual([1]);
  });

  test("a search lists its verses with the Bible panels' result list; Go Live projects one, a click opens its chapter", async () => {
    const t = await drawerOnJohn3();
    fireEvent.change(screen.getByRole("textbox", { name: "Search the Bible" }), { target: { value: "Romans 8:28" } });
    await t.settle(300);
    const rows = [...document.querySelectorAll<HTMLElement>(".vh-drawer .kivo-bible-result")];
    expect(rows.map((r) => r.querySelector(".kivo-bible-result__ref")?.textContent)).toEqual(["Romans 8:28"]);
    expect(document.querySelector(".vh-drawer .kivo-bible-results__count")!.textContent).toBe("1 result");
    fireEvent.click(within(rows[0]).getByRole("button", { name: "Go Live" }));
    await t.settle();
    expect(t.shown().map((v) => [v.book, v.chapter, v.verse])).toEqual([["Romans", 8, 28]]);
    fireEvent.click(rows[0]);
    await t.settle(300);
    expect(document.querySelector(".vbd-head h2")!.textContent).toBe("Romans 8");
    expect(document.querySelector(".vh-drawer .kivo-bible-result")).toBeNull();
  });

  test("Escape clears the search first, then closes the drawer", async () => {
    const t = await drawerOnJohn3();
    const search = screen.getByRole("textbox", { name: "Search the Bible" });
    fireEvent.change(search, { target: { value: "loved the world" } });
    await t.settle(300);
    expect(document.querySelector(".vbd-head h2")!.textContent).toBe("Bible");
    fireEvent.keyDown(search, { key: "Escape" });
    await t.settle();
    expect((search as HTMLInputElement).value).toBe("");
    expect(document.querySelector(".vh-drawer")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    await t.settle();
    expect(document.querySelector(".vh-drawer")).toBeNull();
  });
});

describe("bookmarks", () => {
  test("a bookmark toggle in the drawer raises bookmarks-updated, and the card lists and removes it", async () => {
    const t = await drawerOnJohn3();
    let raised = 0;
    const count = () => void raised++;
    window.addEventListener("bookmarks-updated", count);
    try {
      fireEvent.click(screen.getByRole("button", { name: "BOOKMARKS" }));
      await t.settle();
      expect(screen.getByText("No bookmarks saved yet")).toBeTruthy();
      fireEvent.click(within(t.verse(16)).getByRole("button", { name: "Bookmark verse" }));
      await t.settle();
      await t.settle();
      expect(raised).toBe(1);
      expect((await t.bookmarkService.getAllBookmarks()).map((b) => [b.id, b.contentId, b.slide, b.title])).toEqual([["bible:KJV:John:3:16", "KJV:John:3:16", 16, "John 3:16"]]);
      expect(t.notes).toContain("Bookmark saved");
      const card = document.querySelector<HTMLElement>(".vh-bookmarks")!;
      expect(card.className).toContain("docked-left");
      // The card reads the bookmarks again when it hears of the change: a page-database read of its own.
      expect(await within(card).findByText("John 3:16")).toBeTruthy();
      expect(within(card).getByRole("button", { name: "BIBLE (1)" })).toBeTruthy();
      expect(within(t.verse(16)).getByRole("button", { name: "Bookmark verse" }).dataset.on).toBe("true");
      fireEvent.click(within(card).getByRole("button", { name: "Remove bookmark" }));
      await t.settle();
      await t.settle();
      expect(raised).toBe(2);
      expect(await t.bookmarkService.getAllBookmarks()).toEqual([]);
      expect(await within(card).findByText("No bookmarks saved yet")).toBeTruthy();
    } finally {
      window.removeEventListener("bookmarks-updated", count);
    }
  });

  test("Project Live puts a Bible bookmark on screen in its own version and in front of the history", async () => {
    const t = await setupHub({ bookmarks: [{ id: "b1", tab: "bible", title: "Romans 8:28 (NIV)", previewText: "All things work together", timestamp: 1 }] });
    await t.mount();
    fireEvent.click(screen.getByRole("button", { name: "BOOKMARKS" }));
    await t.settle();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Project Live" })));
    await t.settle();
    expect(t.shown().map((v) => [v.book, v.chapter, v.verse, v.version, v.text])).toEqual([["Romans", 8, 28, "NIV", "All things work together"]]);
    expect(document.querySelector(".vh-entry-ref")!.textContent).toBe("Romans 8:28");
  });
});
