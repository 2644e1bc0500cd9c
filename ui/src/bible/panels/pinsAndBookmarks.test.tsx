import "fake-indexeddb/auto";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { BookmarkService } from "../../library/bookmarks";
import { BibleTranslationPicker } from "./BibleTranslationPicker";
import { BibleVerseView } from "./BibleVerseView";
import { QUICK_REF_KEY, movePin } from "./helpers";
import { bookmarkFailureText, toggleVerseBookmark, type BookmarkNotifier } from "./verseBookmarks";
import type { BibleVerse, BibleVersion } from "../types";

const V = (id: string): BibleVersion => ({ id, name: `${id} name`, filename: "", isDefault: false, timestamp: 0, bookCount: 66 });

async function emptied(store: BookmarkService): Promise<BookmarkService> {
  for (const b of await store.getAllBookmarks()) await store.removeBookmark(b.id);
  return store;
}

function notifier() {
  const calls: string[][] = [];
  const n: BookmarkNotifier = {
    success: (t, d) => calls.push(["success", t, d ?? ""]),
    message: (t) => calls.push(["message", t]),
    error: (t, d) => calls.push(["error", t, d]),
  };
  return { calls, n };
}

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("quick-reference pins", () => {
  it("movePin moves within the whole list, hidden pins included", () => {
    const pins = ["NKJV", "KJV", "NASB", "NLT", "NIV", "MSG"];
    expect(movePin(pins, "NIV", "KJV")).toEqual(["NKJV", "NIV", "KJV", "NASB", "NLT", "MSG"]);
    expect(movePin(pins, "NKJV", "MSG")).toEqual(["KJV", "NASB", "NLT", "NIV", "MSG", "NKJV"]);
    expect(movePin(pins, "ESV", "KJV")).toEqual(pins);
  });

  // Chips laid out in a row, 60 px apart, so the sortable can measure where each one sits.
  const realRect = HTMLElement.prototype.getBoundingClientRect;
  beforeAll(() => {
    HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
      const chip = this.closest<HTMLElement>("[data-pin]");
      if (!chip?.parentElement) return realRect.call(this);
      const i = [...chip.parentElement.querySelectorAll("[data-pin]")].indexOf(chip);
      const x = i * 60;
      return { x, y: 0, left: x, top: 0, right: x + 50, bottom: 20, width: 50, height: 20, toJSON: () => ({}) } as DOMRect;
    };
  });
  afterAll(() => {
    HTMLElement.prototype.getBoundingClientRect = realRect;
  });

  it("keyboard sorting reorders the chips and writes the order back", async () => {
    // NASB is pinned but not installed: it shows no chip and keeps its place in the list.
    localStorage.setItem(QUICK_REF_KEY, JSON.stringify(["NKJV", "NASB", "KJV", "NIV"]));
    render(<BibleTranslationPicker bibleVersions={[V("KJV"), V("NKJV"), V("NIV")]} selectedVersion="KJV" onVersionChange={() => {}} />);
    const chips = () => [...document.querySelectorAll("[data-pin]")].map((e) => e.getAttribute("data-pin"));
    expect(chips()).toEqual(["NKJV", "KJV", "NIV"]);
    expect(screen.getByText("3 SAVED")).toBeTruthy();

    const handle = screen.getByLabelText("Reorder NKJV");
    handle.focus();
    // The sensor listens for the moving keys from the tick after it started.
    const key = (target: Element | Document, code: string) =>
      act(async () => {
        fireEvent.keyDown(target, { code, key: code === "Space" ? " " : code });
        await new Promise((r) => setTimeout(r, 0));
      });
    await key(handle, "Space");
    await key(document, "ArrowRight");
    await key(document, "ArrowRight");
    await key(document, "Space");
    await waitFor(() => expect(chips()).toEqual(["KJV", "NIV", "NKJV"]));
    expect(JSON.parse(localStorage.getItem(QUICK_REF_KEY)!)).toEqual(["NASB", "KJV", "NIV", "NKJV"]);
  });
});

describe("verse bookmarks", () => {
  const long = "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish";
  const verse: BibleVerse = { id: "KJV_John_3_16", version: "KJV", book: "John", chapter: 3, verse: 16, text: long, translation: "KJV" };

  it("a toggle stores the verse's record, announces the change, and a second toggle removes it", async () => {
    const store = await emptied(new BookmarkService());
    const { calls, n } = notifier();
    let announced = 0;
    const off = store.subscribe(() => announced++);
    try {
      expect(await toggleVerseBookmark(verse, false, store, n, () => 1234)).toBe(true);
      expect(await store.getAllBookmarks()).toEqual([
        {
          id: "bible:KJV_John_3_16",
          tab: "bible",
          contentId: "KJV_John_3_16",
          slide: 16,
          title: "John 3:16",
          subtitle: `${long.slice(0, 80)}...`,
          previewText: long,
          timestamp: 1234,
          order: 0,
        },
      ]);
      expect(await toggleVerseBookmark(verse, true, store, n)).toBe(false);
      expect(await store.getAllBookmarks()).toEqual([]);
      expect(calls).toEqual([["success", "Bookmark saved", "John 3:16"], ["message", "Bookmark removed"]]);
      expect(announced).toBe(2);
      // Exactly 80 characters need no ellipsis.
      await toggleVerseBookmark({ ...verse, text: long.slice(0, 80) }, false, store, n);
      expect((await store.getAllBookmarks())[0].subtitle).toBe(long.slice(0, 80));
    } finally {
      off();
    }
  });

  it.each([
    [new Error("The database connection is closing."), "The database connection is closing."],
    [new Error(""), "Please try again"],
    ["quota exceeded", "quota exceeded"],
    [{}, "Please try again"],
    [undefined, "Please try again"],
  ])("a failure %# shows its text or asks to try again", async (error, description) => {
    expect(bookmarkFailureText(error)).toBe(description);
    const failing = new BookmarkService(() => Promise.reject(error));
    const { calls, n } = notifier();
    let announced = 0;
    const off = failing.subscribe(() => announced++);
    try {
      expect(await toggleVerseBookmark(verse, false, failing, n)).toBe(false);
    } finally {
      off();
    }
    expect(calls).toEqual([["error", "Could not save bookmark", description]]);
    expect(announced).toBe(0);
  });

  it("the card's toggle follows the stored list", async () => {
    const store = await emptied(new BookmarkService());
    const { n } = notifier();
    render(
      <BibleVerseView
        contextId="John|3"
        activeTab="bible"
        bookmarks={store}
        notifier={n}
        onSelectItem={() => {}}
        onQuickLive={() => {}}
        service={{ getVerses: async () => [verse] }}
      />,
    );
    fireEvent.click(await screen.findByTitle("Bookmark verse"));
    await screen.findByTitle("Remove bookmark");
    expect((await store.getAllBookmarks()).map((b) => b.id)).toEqual(["bible:KJV_John_3_16"]);
    // A change made elsewhere on the page is picked up on the store's announcement.
    await act(() => store.removeBookmark("bible:KJV_John_3_16"));
    await screen.findByTitle("Bookmark verse");
  });
});
