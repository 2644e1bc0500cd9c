// The hub's Bible drawer ("Quick Bible"): the Bible panels' quick translations, books and
// chapters, verse cards with multi-selection and search, with the hub's bookmarks and pins. Every
// projection goes through the hub.
import { EVENTS, type EventName } from "../../bridge";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { Bookmark as BookmarkIcon, Pin, X } from "lucide-react";
import type { Clock } from "../../core/clock";
import { resultListKey } from "../../core/listRules";
import type { BibleVerse, CompositeVerse } from "../../bible/types";
import { verseBookmark, verseBookmarkId } from "../../bible/panels/verseBookmarks";
import { useVerseSearch } from "../../bible/panels/useVerseSearch";
import { VerseResultList } from "../../bible/panels/VerseResultList";
import { BookList, ChapterGrid, useBooks, useChapters } from "../../bible/panels/BookBrowser";
import { VerseCards, useChapterVerses } from "../../bible/panels/VerseCards";
import { QuickVersions } from "../../bible/panels/QuickVersions";
import { useChapterSelection } from "../../bible/panels/useChapterSelection";
import { VerseSearchBox, useStoredSearchMode } from "../../bible/panels/VerseSearchBox";
import { goLiveLabel, removeQuickVersion } from "../../bible/panels/helpers";
import type { DetectedScripture } from "../types";
import type { HubBible, HubBookmarks, HubNotifier } from "./types";
import {
  DRAWER_SEARCH_MODE_KEY,
  SEARCH_DELAY_MS,
  bibleBookmarkKeys,
  isVerseBookmarked,
  readQuickVersions,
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
const cardId = (n: number) => `vbd-verse-${n}`;

export function VoiceBibleDrawer(p: VoiceBibleDrawerProps) {
  const { bible, clock, storage, selectedVersion: version } = p;
  const [quick, setQuick] = useState<string[]>(() => readQuickVersions(storage));
  const [addable, setAddable] = useState<Array<{ id: string; name: string }>>(() => bible.getBundledVersions());
  const [addOpen, setAddOpen] = useState(false);
  const [addFilter, setAddFilter] = useState("");
  const [expanded, setExpanded] = useState<string | null>(null);
  const [chapter, setChapter] = useState<{ book: string; chapter: number } | null>(null);
  const [keys, setKeys] = useState<ReadonlySet<string>>(() => new Set());
  const [query, setQuery] = useState("");
  const [mode, setMode] = useStoredSearchMode(storage, DRAWER_SEARCH_MODE_KEY);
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
  const books = useBooks(bible, version, TAG, { clear: true });
  const expandedChapters = useChapters(bible, version, expanded, TAG);
  const chapterList = useChapters(bible, version, chapter?.book, TAG);
  const { verses, loading } = useChapterVerses(bible, version, chapter, TAG, { reload: chapter });
  const sel = useChapterSelection({ clock, verses, loading, cardId, onProject: (numbers, clicked) => void projectNumbers(numbers, clicked) });
  const { selection, several } = sel;

  const openChapter = useCallback(
    (book: string, n: number, highlight?: number) => {
      setChapter({ book, chapter: n });
      sel.clear();
      sel.showOnLoad(highlight ?? null);
    },
    [sel.clear, sel.showOnLoad], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // A change of version clears the selection.
  useEffect(() => sel.clear(), [version]); // eslint-disable-line react-hooks/exhaustive-deps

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
  const markButtons = (v: BibleVerse) => (
    <>
      <button type="button" aria-label="Bookmark verse" data-on={isVerseBookmarked(keys, v) || undefined} onClick={(e) => { e.stopPropagation(); void toggleBookmark(v); }}><BookmarkIcon size={12} /></button>
      <button type="button" aria-label="Pin verse" data-on={isPinned(v) || undefined} onClick={(e) => { e.stopPropagation(); pin(v); }}><Pin size={12} /></button>
    </>
  );

  // ---- projection
  async function projectNumbers(numbers: readonly number[], clicked: number) {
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
  }

  // ---- search
  const { results, setResults, searching, highlighted, setHighlighted } = useVerseSearch(
    (q) => bible.search(q, version, mode),
    query,
    [version, mode, bible, clock],
    { delay: { ms: SEARCH_DELAY_MS, clock }, clearOnFailure: true, tag: TAG },
  );
  const clearSearch = () => {
    setQuery("");
    setResults([]);
  };
  const onSearchKey = (e: ReactKeyboardEvent<HTMLInputElement>) =>
    resultListKey(e, results.length, setHighlighted, () => {
      if (results[highlighted]) p.onProjectVerse(results[highlighted]);
    });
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
    if (!p.open) sel.setFlash(null);
  }, [p.open]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!p.open) return null;
  const searchingNow = !!query.trim();
  const pr = p.projected;
  const title = searchingNow || !chapter ? "Bible" : `${chapter.book} ${chapter.chapter}`;

  return (
    <aside className="vh-drawer" ref={root} aria-label="Quick Bible">
      <header className="vbd-head">
        <div>
          <h2>{title}</h2>
          {pr?.book && !searchingNow && <span className="vbd-live">{`Live: ${pr.book} ${pr.chapter}:${pr.verse}`}</span>}
        </div>
        <button type="button" title="Close Bible drawer" aria-label="Close Bible drawer" onClick={p.onClose}><X size={16} /></button>
      </header>

      <QuickVersions
        quick={quick}
        selected={version}
        versions={addable}
        isMissing={(id) => p.installedKnown && !p.installedId(id)}
        onChoose={p.onChangeTranslation}
        onRemove={deleteChip}
        onAdd={chooseAdded}
        addOpen={addOpen}
        onAddOpenChange={setAddOpen}
        filter={addFilter}
        onFilterChange={setAddFilter}
      />

      <VerseSearchBox
        className="vbd-search"
        query={query}
        onQueryChange={setQuery}
        mode={mode}
        onModeChange={setMode}
        inputRef={input}
        label="Search the Bible"
        placeholder={mode === "reference" ? "John 3:16..." : "Search scriptures..."}
        onKeyDown={onSearchKey}
      />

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
                    {markButtons(r)}
                  </>
                )}
                hint={<p className="vbd-hint">↑↓ navigate · Enter goes live · Click for chapter</p>}
              />
            )}
          </div>
        ) : chapter ? (
          <div className="vbd-chapter">
            <div className="vbd-chapter-bar">
              <button type="button" onClick={() => { setChapter(null); sel.clear(); }}>Back to Books</button>
              {several && (
                <button type="button" className="vbd-go-live" title="Project all selected verses together" onClick={() => void projectNumbers(selection, selection[0])}>
                  {goLiveLabel(selection)}
                </button>
              )}
            </div>
            <ChapterGrid book={chapter.book} chapters={chapterList} live={pr} isOpen={(n) => n === chapter.chapter} onChapter={(n) => openChapter(chapter.book, n)} />
            {loading ? (
              <p className="vh-empty">Loading...</p>
            ) : verses.length === 0 ? (
              <p className="vh-empty">No verses found</p>
            ) : (
              <div className="vbd-verses">
                <VerseCards
                  verses={verses}
                  cardId={(v) => cardId(v.verse)}
                  marks={(v) => ({ selected: selection.includes(v.verse), flash: sel.flash === v.verse })}
                  onClick={(v, e) => sel.click(e, v.verse)}
                  onKeyDown={(v, e) => sel.key(e, v.verse)}
                  head={(v) => {
                    const on = selection.includes(v.verse);
                    return (
                      <>
                        <span className="vbd-verse-n">{`Verse ${v.verse}`}</span>
                        {on && several && <span className="vh-badge">Selected</span>}
                        {on && !several && <span className="vh-badge">Active</span>}
                        {isLive(v) && <span className="vh-badge vh-badge-live">Detected</span>}
                        {markButtons(v)}
                      </>
                    );
                  }}
                  action={(v) => {
                    const on = selection.includes(v.verse);
                    return (
                      <button
                        type="button"
                        className="vbd-project"
                        onClick={(e) => {
                          e.stopPropagation();
                          void projectNumbers(sel.projectedWith(v.verse), v.verse);
                        }}
                      >
                        {on && several ? `Project Selected (${selection.length} Verses)` : on ? "Project Active Verse" : "Project Verse"}
                      </button>
                    );
                  }}
                />
              </div>
            )}
          </div>
        ) : books.length === 0 ? (
          <p className="vh-empty">Loading Bible...</p>
        ) : (
          <BookList
            books={books}
            expanded={expanded}
            chapters={expandedChapters}
            live={pr}
            onToggleBook={(b) => setExpanded((e) => (e === b ? null : b))}
            onChapter={(b, n) => openChapter(b, n)}
          />
        )}
      </div>
    </aside>
  );
}
