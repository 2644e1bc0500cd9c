// Bookmarks of single verses from the verse cards, kept in the page's bookmark list.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Bookmark } from "../../content/records";
import { toast } from "../../core/Toaster";
import { verseReference } from "../verseFormat";
import type { BibleVerse } from "../types";

const SUBTITLE_CHARS = 80;
const TAG = "[SubPanel]";

export function verseBookmarkId(verseId: string): string {
  return `bible:${verseId}`;
}

/** The first 80 characters of the text, with "..." when there was more. */
export function bookmarkSubtitle(text: string): string {
  const chars = Array.from(text ?? "");
  return chars.length > SUBTITLE_CHARS ? `${chars.slice(0, SUBTITLE_CHARS).join("")}...` : chars.join("");
}

export function verseBookmark(v: BibleVerse, timestamp: number): Bookmark {
  return {
    id: verseBookmarkId(v.id),
    tab: "bible",
    contentId: v.id,
    slide: v.verse,
    title: verseReference(v),
    subtitle: bookmarkSubtitle(v.text),
    previewText: v.text ?? "",
    timestamp,
  };
}

/** The description under "Could not save bookmark": the error's own text, else a plain request. */
export function bookmarkFailureText(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return text.trim() ? text : "Please try again";
}

/** What the verse cards use of the page's bookmark list (the library's bookmark service). */
export interface BookmarkStore {
  getAllBookmarks(): Promise<Bookmark[]>;
  addBookmark(bookmark: Bookmark): Promise<void>;
  removeBookmark(id: string): Promise<void>;
  /** Hears every change of the list; answers the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export interface BookmarkNotifier {
  success(title: string, description?: string): void;
  message(title: string): void;
  error(title: string, description: string): void;
}

export const toastNotifier: BookmarkNotifier = {
  success: (title, description) => void toast.success(title, { description, duration: 5000 }),
  message: (title) => void toast(title, { duration: 3000 }),
  error: (title, description) => void toast.error(title, { description }),
};

/**
 * Adds the verse's bookmark, or removes it when `bookmarked` (the store announces the change).
 * Resolves to whether the verse is bookmarked afterwards.
 */
export async function toggleVerseBookmark(
  v: BibleVerse,
  bookmarked: boolean,
  store: BookmarkStore,
  notify: BookmarkNotifier = toastNotifier,
  now: () => number = Date.now,
): Promise<boolean> {
  try {
    if (bookmarked) {
      await store.removeBookmark(verseBookmarkId(v.id));
      notify.message("Bookmark removed");
    } else {
      const record = verseBookmark(v, now());
      await store.addBookmark(record);
      notify.success("Bookmark saved", record.title);
    }
  } catch (e) {
    console.error(TAG, "Bookmark change failed:", e);
    notify.error("Could not save bookmark", bookmarkFailureText(e));
    return bookmarked;
  }
  return !bookmarked;
}

/** The bookmark ids of the page's list, reloaded whenever the list changes. */
export function useBookmarkIds(store: BookmarkStore | null) {
  const [ids, setIds] = useState<ReadonlySet<string>>(() => new Set());
  const request = useRef(0);
  const reload = useCallback(() => {
    if (!store) return;
    const my = ++request.current;
    store.getAllBookmarks().then(
      (list) => my === request.current && setIds(new Set(list.map((b) => b.id))),
      (e) => console.error(TAG, "Failed to load bookmarks:", e),
    );
  }, [store]);
  useEffect(() => {
    reload();
    return store?.subscribe(reload);
  }, [reload, store]);
  const mark = useCallback((id: string, on: boolean) => {
    setIds((prev) => {
      const next = new Set(prev);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);
  return { ids, mark };
}
