// The hub's bookmarks card: every saved bookmark, newest first, filtered by kind and text; a Bible
// bookmark opens in the drawer, and any bookmark the hub can show is projected live.
import { useCallback, useEffect, useRef, useState } from "react";
import { Trash2, X } from "lucide-react";
import type { Bookmark } from "../../library/bookmarks";
import type { HubBookmarks, HubNotifier } from "./types";
import { BOOKMARK_FILTERS, bookmarkToReference, filterBookmarks, newestFirst, type BookmarkFilter, type BookmarkPassage } from "./drawerRules";

export interface BookmarksCardProps {
  open: boolean;
  drawerOpen: boolean;
  bookmarks: HubBookmarks;
  notify: HubNotifier;
  onOpenInBible(ref: BookmarkPassage): void;
  onProject(b: Bookmark): void;
  onClose(): void;
}

export function BookmarksCard(p: BookmarksCardProps) {
  const [list, setList] = useState<Bookmark[]>([]);
  const [filter, setFilter] = useState<BookmarkFilter>("all");
  const [query, setQuery] = useState("");
  const root = useRef<HTMLElement>(null);

  const reload = useCallback(() => {
    p.bookmarks.getAllBookmarks().then(
      (all) => setList(newestFirst(all)),
      (e) => console.error("[VoiceModeHub] Failed to load bookmarks:", e),
    );
  }, [p.bookmarks]);
  useEffect(() => {
    reload();
    return p.bookmarks.subscribe(reload);
  }, [reload, p.bookmarks]);

  useEffect(() => {
    if (!p.open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      // The search field clears itself first.
      if ((e.target as HTMLElement | null)?.dataset?.bookmarkSearch !== undefined && query) return;
      p.onClose();
    };
    const onPress = (e: MouseEvent) => {
      const t = e.target as Element | null;
      if (!t || root.current?.contains(t)) return;
      if (t.closest?.(".vh-drawer, .vh-side-tabs")) return;
      p.onClose();
    };
    window.addEventListener("keydown", onKey);
    document.addEventListener("mousedown", onPress);
    return () => {
      window.removeEventListener("keydown", onKey);
      document.removeEventListener("mousedown", onPress);
    };
  }, [p.open, p.onClose, query]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!p.open) return null;
  const shown = filterBookmarks(list, filter, query);
  const count = (f: BookmarkFilter) => filterBookmarks(list, f, "").length;
  const remove = async (b: Bookmark) => {
    try {
      await p.bookmarks.removeBookmark(b.id);
      p.notify.message("Bookmark removed");
    } catch {
      p.notify.error("Failed to remove bookmark");
    }
  };

  return (
    <aside ref={root} className={`vh-bookmarks ${p.drawerOpen ? "docked-left" : "docked-edge"}`} aria-label="Bookmarks">
      <header className="vbd-head">
        <h2>
          Bookmarks <span className="vh-count">{list.length}</span>
        </h2>
        <button type="button" aria-label="Close Bookmarks" onClick={p.onClose}><X size={16} /></button>
      </header>
      <div className="vhb-filters">
        {BOOKMARK_FILTERS.map((f) => {
          const n = count(f.id);
          return (
            <button key={f.id} type="button" data-on={filter === f.id || undefined} onClick={() => setFilter(f.id)}>
              {f.label}
              {n > 0 ? ` (${n})` : ""}
            </button>
          );
        })}
      </div>
      <input
        className="vhb-search"
        data-bookmark-search=""
        value={query}
        placeholder="Search bookmarks..."
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape" && query) setQuery("");
        }}
      />
      <div className="vhb-list">
        {shown.length === 0 ? (
          query.trim() ? (
            <p className="vh-empty">No matching bookmarks</p>
          ) : (
            <div className="vh-empty">
              <p>No bookmarks saved yet</p>
              <p>Bookmark verses directly in Quick Bible or items in your main library.</p>
            </div>
          )
        ) : (
          shown.map((b) => {
            const ref = bookmarkToReference(b);
            return (
              <article key={b.id} className="vhb-item">
                <div className="vhb-item-head">
                  <span className="vhb-tab">{String(b.tab ?? "").toUpperCase()}</span>
                  <strong>{b.title}</strong>
                  <button type="button" title="Remove bookmark" aria-label="Remove bookmark" onClick={() => void remove(b)}><Trash2 size={12} /></button>
                </div>
                {(b.previewText || b.subtitle) && <p className="vhb-preview">{b.previewText || b.subtitle}</p>}
                <div className="vh-entry-actions">
                  {ref && <button type="button" onClick={() => p.onOpenInBible(ref)}>Open in Bible</button>}
                  <button type="button" onClick={() => p.onProject(b)}>Project Live</button>
                </div>
              </article>
            );
          })
        )}
      </div>
    </aside>
  );
}
