// The hub's Bible drawer ("Quick Bible"): quick translations, books and chapters, a chapter's verses
// with multi-selection, search, bookmarks and pins. Every projection goes through the hub.
import { EVENTS, type EventName } from "../../bridge";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent } from "react";
import { Bookmark as BookmarkIcon, Pin, X } from "lucide-react";
import type { Clock, TimerId } from "../../core/clock";
import type { BibleVerse, CompositeVerse } from "../../bible/types";
import { verseBookmark, verseBookmarkId } from "../../bible/panels/verseBookmarks";
import { useVerseSearch } from "../../bible/panels/useVerseSearch";
import { VerseResultList } from "../../bible/panels/VerseResultList";
import type { DetectedScripture } from "../types";
import type { HubBible, HubBookmarks, HubNotifier } from "./types";
import {
  DOUBLE_CLICK_MS,
  DRAWER_SEARCH_MODE_KEY,
  REDUCE_SELECTION_MS,
  SEARCH_DELAY_MS,
  TARGET_HIGHLIGHT_MS,
  addableVersions,
  bibleBookmarkKeys,
  goLiveLabel,
  isVerseBookmarked,
  nextVerseSelection,
  readQuickVersions,
  readSearchMode,
  removeQuickVersion,
  saveQuickVersions,
} from "./drawerRules";
import type { HubStorage, PinRequest } from "./hubRules";

export interface DrawerTarget {
  book: string;
  chapter: number;
  verse?: number;
  at: number;
}

export interface VoiceBibleDrawerProps {
  open: boolean;
  selectedVersion: string;
  bible: HubBible;
  bookmarks: HubBookmarks;
  notify: HubNotifier;
  storage: HubStorage | null;
  clock: Clock;
  installedId(id: string): string | undefined;
  installedKnown: boolean;
  installedVersions: readonly string[] | null;
  onChangeTranslation(id: string): void;
  projected: DetectedScripture | null;
  target: DrawerTarget | null;
  history: readonly DetectedScripture[];
  onPin(req: PinRequest): void;
  /** Answers false when the hub refused (a verse is pinned). */
  onProjectVerse(v: BibleVerse | CompositeVerse): boolean;
  onClose(): void;
  listen?: (event: EventName, listener: () => void) => () => void;
}

const TAG = "[VoiceBibleDrawer]";
const SCROLL_FIRST_MS = 150;
const SCROLL_RETRY_MS = 120;
const SCROLL_RETRIES = 4;

export function VoiceBibleDrawer(p: VoiceBibleDrawerProps) {
  const { bible, clock, storage, selectedVersion: version } = p;
  const [quick, setQuick] = useState<string[]>(() => readQuickVersions(storage));
  const [addable, setAddable] = useState<Array<{ id: string; name: string }>>(() => bible.getBundledVersions());
  const [addOpen, setAddOpen] = useState(false);
  const [addFilter, setAddFilter] = useState("");
  const [books, setBooks] = useState<string[]>([]);
  const [expanded, setExpanded] = useState<{ book: string; chapters: number[] } | null>(null);
  const [chapter, setChapter] = useState<{ book: string; chapter: number } | null>(null);
  const [chapterList, setChapterList] = useState<number[]>([]);
  const [verses, setVerses] = useState<BibleVerse[]>([]);
  const [loading, setLoading] = useState(false);
  const [selection, setSelection] = useState<number[]>([]);
  const lastClicked = useRef<number | null>(null);
  const lastClick = useRef<{ verse: number; time: number; selection: number[] } | null>(null);
  const reduceTimer = useRef<TimerId | null>(null);
  const [keys, setKeys] = useState<ReadonlySet<string>>(() => new Set());
  const [query, setQuery] = useState("");
  const [mode, setMode] = useState<"reference" | "text">(() => readSearchMode(storage));
  const [flash, setFlash] = useState<number | null>(null);
  const pendingTarget = useRef<number | null>(null);
  const shownTargetAt = useRef<number | null>(null);
  const firstOpen = useRef(true);
  const root = useRef<HTMLElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const state = useRef({ query, addFilter, addOpen });
  state.current = { query, addFilter, addOpen };

  // ---- quick translations
  useEffect(() => saveQuickVersions(storage, quick), [quick, storage]);
  useEffect(() => {
    setQuick((q) => (q.includes(version) ? q : [...q, version]));
  }, [version]);
  const reloadAddable = useCallback(() => {
    bible.getVersions().then(
      (list) => setAddable(list.map((v) => ({ id: v.id, name: v.name ?? v.id }))),
      (e) => console.error(TAG, "Failed to load versions:", e),
    );
  }, [bible]);
  useEffect(() => {
    reloadAddable();
    const offs = [EVENTS.bible_import_progress, EVENTS.bible_import_complete].map((c) => p.listen?.(c, reloadAddable));
    offs.push(bible.subscribe?.(reloadAddable));
    return () => {
      for (const off of offs) off?.();
    };
  }, [reloadAddable, p.listen, bible]);

  const deleteChip = (id: string) => {
    const { list, switchTo } = removeQuickVersion(quick, id, version);
    setQuick(list);
    if (switchTo) p.onChangeTranslation(switchTo);
  };
  const chooseAdded = (id: string) => {
    p.onChangeTranslation(id);
    setQuick((q) => (q.includes(id) ? q : [...q, id]));
    setAddOpen(false);
    setAddFilter("");
  };

  // ---- books, chapters, verses
  useEffect(() => {
    let cancelled = false;
    setBooks([]);
    bible.getBooks(version).then(
      (b) => !cancelled && setBooks(b),
      (e) => console.error(`${TAG} Failed to load books:`, e),
    );
    return () => {
      cancelled = true;
    };
  }, [bible, version]);

  const clearSelection = () => {
    setSelection([]);
    lastClicked.current = null;
    lastClick.current = null;
    if (reduceTimer.current !== null) clock.clearTimeout(reduceTimer.current);
    reduceTimer.current = null;
  };

  const loadChapters = useCallback(
    (book: string) =>
      bible.getChapters(version, book).catch((e) => {
        console.error(`${TAG} Failed to load chapters:`, e);
        return [] as number[];
      }),
    [bible, version],
  );

  const openChapter = useCallback(
    (book: string, n: number, highlight?: number) => {
      setChapter({ book, chapter: n });
      clearSelection();
      pendingTarget.current = highlight ?? null;
      void loadChapters(book).then((c) => setChapterList(c));
    },
    [loadChapters], // eslint-disable-line react-hooks/exhaustive-deps
  );

  useEffect(() => {
    if (!chapter) {
      setVerses([]);
      return;
    }
    let cancelled = false;
    setLoading(true);
    bible.getVerses(version, chapter.book, chapter.chapter).then(
      (v) => {
        if (cancelled) return;
        setVerses(v);
        setLoading(false);
      },
      (e) => {
        if (cancelled) return;
        console.error(`${TAG} Failed to load verses:`, e);
        setVerses([]);
        setLoading(false);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [bible, version, chapter]);

  // A change of version clears the selection.
  useEffect(() => clearSelection(), [version]); // eslint-disable-line react-hooks/exhaustive-deps

  // Opening, and each new target while open, shows the target's chapter.
  useEffect(() => {
    if (!p.open) return;
    const t = p.target;
    if (t && shownTargetAt.current !== t.at) {
      shownTargetAt.current = t.at;
      firstOpen.current = false;
      setQuery("");
      setResults([]);
      openChapter(t.book, t.chapter, t.verse);
      return;
    }
    if (firstOpen.current) {
      firstOpen.current = false;
      const pr = p.projected;
      if (pr?.book && pr.chapter) {
        setQuery("");
        openChapter(pr.book, pr.chapter);
      }
    }
  }, [p.open, p.target, p.projected, openChapter]);

  // The target verse: selected, scrolled to the middle and highlighted for a while.
  useEffect(() => {
    const n = pendingTarget.current;
    if (n === null || loading || verses.length === 0) return;
    pendingTarget.current = null;
    if (lastClicked.current === null && verses.some((v) => v.verse === n)) setSelection([n]);
    setFlash(n);
    const off = clock.setTimeout(() => setFlash((f) => (f === n ? null : f)), TARGET_HIGHLIGHT_MS);
    let tries = 0;
    let timer: TimerId = clock.setTimeout(function scroll() {
      const el = document.getElementById(`vbd-verse-${n}`);
      if (el) el.scrollIntoView?.({ block: "center" });
      else if (tries++ < SCROLL_RETRIES) timer = clock.setTimeout(scroll, SCROLL_RETRY_MS);
    }, SCROLL_FIRST_MS);
    return () => {
      clock.clearTimeout(timer);
      void off;
    };
  }, [verses, loading, clock]);

  // ---- bookmarks
  const reloadKeys = useCallback(() => {
    p.bookmarks.getAllBookmarks().then(
      (list) => setKeys(bibleBookmarkKeys(list)),
      (e) => console.error(TAG, "Failed to load bookmarks:", e),
    );
  }, [p.bookmarks]);
  useEffect(() => {
    reloadKeys();
    return p.bookmarks.subscribe(reloadKeys);
  }, [reloadKeys, p.bookmarks]);

  const toggleBookmark = async (v: BibleVerse) => {
    const on = isVerseBookmarked(keys, v);
    if (on) {
      try {
        await p.bookmarks.removeBookmark(verseBookmarkId(v.id));
        await p.bookmarks.removeBookmark(v.id);
        p.notify.message("Bookmark removed");
      } catch {
        p.notify.error("Failed to remove bookmark");
      }
      return;
    }
    try {
      const record = verseBookmark(v, clock.now());
      await p.bookmarks.addBookmark(record);
      p.notify.success("Bookmark saved", record.title);
    } catch {
      p.notify.error("Failed to save bookmark");
    }
  };

  const isPinned = (v: { book: string; chapter: number; verse: number }) => p.history.some((e) => e.pinned && e.book === v.book && e.chapter === v.chapter && e.verse === v.verse);
  const pin = (v: BibleVerse) => p.onPin({ book: v.book, chapter: v.chapter, verse: v.verse, text: v.text, version: v.version || version, confidence: 1 });
  const isLive = (v: { book: string; chapter: number; verse: number }) => !!p.projected && p.projected.book === v.book && p.projected.chapter === v.chapter && p.projected.verse === v.verse;

  // ---- projection
  const projectNumbers = async (numbers: readonly number[], clicked: number) => {
    if (!chapter) return;
    const one = verses.find((v) => v.verse === clicked) ?? verses.find((v) => v.verse === numbers[0]);
    if (numbers.length > 1) {
      try {
        const composite = await bible.getCompositeVerse(version, chapter.book, chapter.chapter, numbers);
        if (composite) {
          p.onProjectVerse(composite as CompositeVerse);
          return;
        }
        console.error(`${TAG} Failed to build composite verse:`, "no verses");
      } catch (e) {
        console.error(`${TAG} Failed to build composite verse:`, e);
      }
    }
    if (one) p.onProjectVerse(one);
  };

  const onVerseClick = (e: ReactMouseEvent, n: number) => {
    const now = clock.now();
    const last = lastClick.current;
    if (last && last.verse === n && now - last.time < DOUBLE_CLICK_MS) {
      if (reduceTimer.current !== null) clock.clearTimeout(reduceTimer.current);
      reduceTimer.current = null;
      lastClick.current = null;
      const several = (list: number[]) => list.length > 1 && list.includes(n);
      const list = several(last.selection) ? last.selection : several(selection) ? selection : [n];
      void projectNumbers(list, n);
      return;
    }
    lastClick.current = { verse: n, time: now, selection };
    const ctrl = e.ctrlKey || e.metaKey;
    if (!ctrl && !e.shiftKey && selection.length > 1 && selection.includes(n)) {
      if (reduceTimer.current !== null) clock.clearTimeout(reduceTimer.current);
      reduceTimer.current = clock.setTimeout(() => {
        reduceTimer.current = null;
        setSelection([n]);
        lastClicked.current = n;
      }, REDUCE_SELECTION_MS);
      return;
    }
    setSelection(nextVerseSelection(selection, n, ctrl, e.shiftKey, lastClicked.current, verses.map((v) => v.verse)));
    lastClicked.current = n;
  };

  const onVerseKey = (e: ReactKeyboardEvent, n: number) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void projectNumbers(selection.length > 1 && selection.includes(n) ? selection : [n], n);
    } else if (e.key === " ") {
      e.preventDefault();
      setSelection(nextVerseSelection(selection, n, true, e.shiftKey, lastClicked.current, verses.map((v) => v.verse)));
      lastClicked.current = n;
    }
  };

  // ---- search
  const { results, setResults, searching, highlighted, setHighlighted } = useVerseSearch(
    (q) => bible.search(q, version, mode),
    query,
    [version, mode, bible, clock],
    { delay: { ms: SEARCH_DELAY_MS, clock }, clearOnFailure: true, tag: TAG },
  );
  const setSearchMode = (m: "reference" | "text") => {
    setMode(m);
    try {
      storage?.setItem(DRAWER_SEARCH_MODE_KEY, m);
    } catch {
      // kept for this run
    }
  };
  const clearSearch = () => {
    setQuery("");
    setResults([]);
  };
  const onSearchKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" && results.length) {
      e.preventDefault();
      setHighlighted((h) => (h + 1) % results.length);
    } else if (e.key === "ArrowUp" && results.length) {
      e.preventDefault();
      setHighlighted((h) => (h - 1 + results.length) % results.length);
    } else if (e.key === "Enter" && results[highlighted]) {
      e.preventDefault();
      p.onProjectVerse(results[highlighted]);
    }
  };
  const openResult = (r: BibleVerse) => {
    clearSearch();
    const v = r.version || r.translation;
    if (v && v !== version) p.onChangeTranslation(v);
    openChapter(r.book, r.chapter, r.verse);
  };

  // ---- closing
  useEffect(() => {
    if (!p.open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      const s = state.current;
      if (s.query) {
        clearSearch();
        input.current?.blur();
      } else if (s.addFilter) setAddFilter("");
      else if (s.addOpen) setAddOpen(false);
      else p.onClose();
    };
    const onPress = (e: MouseEvent) => {
      const t = e.target as Element | null;
      if (!t || root.current?.contains(t)) return;
      if (t.closest?.(".vh-bookmarks, .vh-side-tabs")) return;
      p.onClose();
    };
    window.addEventListener("keydown", onKey);
    document.addEventListener("mousedown", onPress);
    return () => {
      window.removeEventListener("keydown", onKey);
      document.removeEventListener("mousedown", onPress);
    };
  }, [p.open, p.onClose]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!p.open) setFlash(null);
  }, [p.open]);

  if (!p.open) return null;
  const searchingNow = !!query.trim();
  const pr = p.projected;
  const title = searchingNow || !chapter ? "Bible" : `${chapter.book} ${chapter.chapter}`;
  const addList = addableVersions(addable, quick, version, addFilter);
  const several = selection.length > 1;

  const chapterGrid = (book: string, list: number[]) => (
    <div className="vbd-chapters" role="group" aria-label={`${book} chapters`}>
      {list.map((n) => (
        <button
          key={n}
          type="button"
          data-open={(chapter?.book === book && chapter.chapter === n) || undefined}
          data-live={(pr?.book === book && pr.chapter === n) || undefined}
          onClick={() => openChapter(book, n)}
        >
          {n}
        </button>
      ))}
    </div>
  );

  return (
    <aside className="vh-drawer" ref={root} aria-label="Quick Bible">
      <header className="vbd-head">
        <div>
          <h2>{title}</h2>
          {pr?.book && !searchingNow && <span className="vbd-live">{`Live: ${pr.book} ${pr.chapter}:${pr.verse}`}</span>}
        </div>
        <button type="button" title="Close Bible drawer" aria-label="Close Bible drawer" onClick={p.onClose}><X size={16} /></button>
      </header>

      <section className="vbd-translations" aria-label="Translation">
        <span className="vbd-label">Translation</span>
        <div className="vbd-chips">
          {quick.map((id) => {
            const missing = p.installedKnown && !p.installedId(id);
            return (
              <span key={id} className="vbd-chip" data-selected={id === version || undefined} data-missing={missing || undefined}>
                <button type="button" disabled={missing} title={missing ? `${id} not installed` : id} onClick={() => !missing && p.onChangeTranslation(id)}>
                  {id}
                  {missing && <small> not installed</small>}
                </button>
                <button type="button" className="vbd-chip-delete" aria-label={`Delete ${id} translation`} title={`Delete ${id} translation`} onClick={() => deleteChip(id)}>×</button>
              </span>
            );
          })}
          <button type="button" className="vbd-add" onClick={() => setAddOpen((o) => !o)}>+ Add Version</button>
        </div>
        {addOpen && (
          <div className="vbd-add-list">
            <input value={addFilter} placeholder="Type to filter versions..." onChange={(e) => setAddFilter(e.target.value)} autoFocus />
            {addList.length === 0 ? (
              <p className="vh-empty">No matching versions</p>
            ) : (
              addList.map((v) => (
                <button key={v.id} type="button" onClick={() => chooseAdded(v.id)}>
                  <strong>{v.id}</strong> {v.name}
                </button>
              ))
            )}
          </div>
        )}
      </section>

      <div className="vbd-search">
        <input
          ref={input}
          value={query}
          placeholder={mode === "reference" ? "John 3:16..." : "Search scriptures..."}
          onChange={(e) => setQuery(e.target.value)}
          onFocus={(e) => e.currentTarget.select()}
          onClick={(e) => e.currentTarget.select()}
          onKeyDown={onSearchKey}
          aria-label="Search the Bible"
        />
        <button type="button" data-on={mode === "text" || undefined} onClick={() => setSearchMode("text")}>KEY</button>
        <button type="button" data-on={mode === "reference" || undefined} onClick={() => setSearchMode("reference")}>REF</button>
      </div>

      <div className="vbd-body">
        {searchingNow ? (
          <div className="vbd-results">
            {searching ? (
              <p className="vh-empty">Searching...</p>
            ) : results.length === 0 ? (
              <p className="vh-empty">No results found</p>
            ) : (
              <VerseResultList
                results={results}
                query={query}
                highlighted={highlighted}
                tag="version"
                onPick={(r) => openResult(r)}
                onDoublePick={(r) => p.onProjectVerse(r)}
                extras={(r) => (
                  <>
                    {isLive(r) && <span className="vh-badge vh-badge-live">Live</span>}
                    <button type="button" onClick={(e) => { e.stopPropagation(); p.onProjectVerse(r); }}>Go Live</button>
                    <button type="button" aria-label="Bookmark verse" onClick={(e) => { e.stopPropagation(); void toggleBookmark(r); }} data-on={isVerseBookmarked(keys, r) || undefined}><BookmarkIcon size={12} /></button>
                    <button type="button" aria-label="Pin verse" onClick={(e) => { e.stopPropagation(); pin(r); }} data-on={isPinned(r) || undefined}><Pin size={12} /></button>
                  </>
                )}
                hint={<p className="vbd-hint">↑↓ navigate · Enter goes live · Click for chapter</p>}
              />
            )}
          </div>
        ) : chapter ? (
          <div className="vbd-chapter">
            <div className="vbd-chapter-bar">
              <button type="button" onClick={() => { setChapter(null); clearSelection(); }}>Back to Books</button>
              {several && (
                <button type="button" className="vbd-go-live" title="Project all selected verses together" onClick={() => void projectNumbers(selection, selection[0])}>
                  {goLiveLabel(selection)}
                </button>
              )}
            </div>
            {chapterGrid(chapter.book, chapterList)}
            {loading ? (
              <p className="vh-empty">Loading...</p>
            ) : verses.length === 0 ? (
              <p className="vh-empty">No verses found</p>
            ) : (
              <ol className="vbd-verses">
                {verses.map((v) => {
                  const sel = selection.includes(v.verse);
                  const only = sel && selection.length === 1;
                  return (
                    <li
                      key={v.verse}
                      id={`vbd-verse-${v.verse}`}
                      className="vbd-verse"
                      tabIndex={0}
                      data-selected={sel || undefined}
                      data-flash={flash === v.verse || undefined}
                      onClick={(e) => onVerseClick(e, v.verse)}
                      onKeyDown={(e) => onVerseKey(e, v.verse)}
                    >
                      <div className="vbd-verse-head">
                        <span>{`Verse ${v.verse}`}</span>
                        {sel && several && <span className="vh-badge">Selected</span>}
                        {only && <span className="vh-badge">Active</span>}
                        {isLive(v) && <span className="vh-badge vh-badge-live">Detected</span>}
                        <button type="button" aria-label="Bookmark verse" data-on={isVerseBookmarked(keys, v) || undefined} onClick={(e) => { e.stopPropagation(); void toggleBookmark(v); }}><BookmarkIcon size={12} /></button>
                        <button type="button" aria-label="Pin verse" data-on={isPinned(v) || undefined} onClick={(e) => { e.stopPropagation(); pin(v); }}><Pin size={12} /></button>
                      </div>
                      <p className="vbd-verse-text">{v.text}</p>
                      <button
                        type="button"
                        className="vbd-project"
                        onClick={(e) => {
                          e.stopPropagation();
                          void projectNumbers(sel && several ? selection : [v.verse], v.verse);
                        }}
                      >
                        {sel && several ? `Project Selected (${selection.length} Verses)` : only ? "Project Active Verse" : "Project Verse"}
                      </button>
                    </li>
                  );
                })}
              </ol>
            )}
          </div>
        ) : books.length === 0 ? (
          <p className="vh-empty">Loading Bible...</p>
        ) : (
          <ul className="vbd-books">
            {books.map((b) => (
              <li key={b} data-live={pr?.book === b || undefined}>
                <button
                  type="button"
                  aria-expanded={expanded?.book === b}
                  onClick={() => {
                    if (expanded?.book === b) {
                      setExpanded(null);
                      return;
                    }
                    void loadChapters(b).then((chapters) => setExpanded({ book: b, chapters }));
                  }}
                >
                  {b}
                </button>
                {expanded?.book === b && chapterGrid(b, expanded.chapters)}
              </li>
            ))}
          </ul>
        )}
      </div>
    </aside>
  );
}
