// The Bible view of the content sub-panel: the verses of the chosen chapter as cards (verse mode)
// or running text (chapter mode), with multi-verse selection.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Bookmark, ChevronDown } from "lucide-react";
import { bibleService as defaultService } from "../bibleService";
import { verseNumberLabel, verseReference } from "../verseFormat";
import type { BibleVerse, BibleVersion } from "../types";
import type { BibleNotice, SearchMode, SearchResult } from "../bibleService";
import { ReferenceSuggestions } from "../ReferenceSuggestions";
import { VerseResultList } from "./VerseResultList";
import { VerseCards, useChapterVerses } from "./VerseCards";
import {
  toastNotifier,
  toggleVerseBookmark,
  useBookmarkIds,
  verseBookmarkId,
  type BookmarkNotifier,
  type BookmarkStore,
} from "./verseBookmarks";
import {
  ClickTracker,
  type ClickInput,
  EMPTY_SELECTION,
  compositeId,
  goLiveLabel,
  nextSelection,
  parseContext,
  resultListKey,
  selectionItem,
  verseViewState,
  type VerseSelection,
  isLiveVerse,
} from "./helpers";
import "./panels.css";
import { isKind, KINDS } from "../../content/kinds";

const TAG = "[SubPanel]";

export type BibleViewMode = "verse" | "chapter" | "search";

interface VerseSource {
  getVerses(version: string, book: string, chapter: number): Promise<BibleVerse[]>;
  getVersions?(): Promise<BibleVersion[]>;
  getDefaultVersion?(): Promise<BibleVersion | null>;
  search?(query: string, version?: string, mode?: SearchMode): Promise<SearchResult[]>;
  getVerse?(version: string, book: string, chapter: number, verse: number): Promise<BibleVerse | null>;
  /** Installs and removals of versions. */
  subscribe?(listener: (notice: BibleNotice) => void): () => void;
}

/** NKJV first, the rest by id. */
export function sortOverlayVersions(list: readonly BibleVersion[]): BibleVersion[] {
  return [...list].sort((a, b) => (a.id === "NKJV" ? -1 : b.id === "NKJV" ? 1 : a.id.localeCompare(b.id)));
}

export interface BibleVerseViewProps {
  selectedVersion?: string;
  contextId: string | null;
  activeTab: string;
  bibleViewMode?: BibleViewMode;
  onBibleViewModeChange?(mode: BibleViewMode): void;
  onOpenTranslations?(): void;
  onTranslationSwitch?(id: string): void;
  onManualActivity?(): void;
  onSelectItem(id: string, verse: number): void;
  onQuickLive(tab: string, id: string, verse: number): void;
  currentSlide?: number;
  liveSlide?: number;
  liveItem?: string | null;
  liveTab?: string | null;
  service?: VerseSource;
  /** Where the verse cards' bookmarks go; null hides the toggle. */
  bookmarks?: BookmarkStore | null;
  notifier?: BookmarkNotifier;
  now?: () => number;
}

export function BibleVerseView({
  selectedVersion = "KJV",
  contextId,
  activeTab,
  bibleViewMode = "verse",
  onBibleViewModeChange,
  onOpenTranslations,
  onTranslationSwitch,
  onManualActivity,
  onSelectItem,
  onQuickLive,
  currentSlide = 0,
  liveSlide,
  liveItem,
  liveTab,
  service = defaultService,
  bookmarks = null,
  notifier = toastNotifier,
  now,
}: BibleVerseViewProps) {
  const [selection, setSelection] = useState<VerseSelection>(EMPTY_SELECTION);
  const tracker = useMemo(() => new ClickTracker(now), [now]);
  const ctx = parseContext(contextId);
  const onBible = isKind(activeTab, KINDS.verse);
  const [overlayVersions, setOverlayVersions] = useState<BibleVersion[]>([]);
  const [overlayOpen, setOverlayOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<SearchResult[]>([]);
  const [searching, setSearching] = useState(false);
  const [highlighted, setHighlighted] = useState(0);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const searchReq = useRef(0);
  const searchRef = useRef<HTMLInputElement>(null);
  const bookmarked = useBookmarkIds(bookmarks);
  const toggleBookmark = (v: BibleVerse) => {
    if (!bookmarks) return;
    const id = verseBookmarkId(v.id);
    void toggleVerseBookmark(v, bookmarked.ids.has(id), bookmarks, notifier).then((on) => bookmarked.mark(id, on));
  };
  // A suggestion for a verse the version lacks says so and offers no go-live.
  const verseExists = useCallback(
    async (book: string, chapter: number, verse: number) => {
      if (!service.getVerse) return true;
      return (await service.getVerse(selectedVersion, book, chapter, verse)) != null;
    },
    [service, selectedVersion],
  );
  const goLiveReference = (text: string) => {
    if (!service.search) return;
    service.search(text, selectedVersion, "reference").then(
      (r) => r[0] && onQuickLive("bible", r[0].id, r[0].verse),
      (e) => console.error(TAG, "Search failed:", e),
    );
  };
  const openOverlay = () => {
    setOverlayOpen(true);
    onOpenTranslations?.();
  };

  useEffect(() => {
    if (!onBible || !service.getVersions) return;
    let cancelled = false;
    const load = () =>
      service.getVersions!().then(
        (v) => !cancelled && setOverlayVersions(sortOverlayVersions(v)),
        (e) => console.error(TAG, "Failed to load versions:", e),
      );
    void load();
    const off = service.subscribe?.((n) => setOverlayVersions(sortOverlayVersions(n.versions)));
    return () => {
      cancelled = true;
      off?.();
    };
  }, [onBible, service]);

  useEffect(() => {
    const my = ++searchReq.current;
    if (bibleViewMode !== "search" || !query.trim() || !service.search) {
      setResults([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    const t = setTimeout(async () => {
      try {
        const def = (await service.getDefaultVersion?.())?.id ?? selectedVersion;
        const r = await service.search!(query, def);
        if (my !== searchReq.current) return;
        setResults(r);
        setHighlighted(0);
      } catch (e) {
        if (my === searchReq.current) console.error(TAG, "Search failed:", e);
      } finally {
        if (my === searchReq.current) setSearching(false);
      }
    }, 150);
    return () => clearTimeout(t);
  }, [query, bibleViewMode, service, selectedVersion]);

  const { verses, loading } = useChapterVerses(service, selectedVersion, ctx, TAG, { enabled: onBible, reload: contextId });
  useEffect(() => setSelection(EMPTY_SELECTION), [contextId, selectedVersion, onBible, service]);

  useEffect(() => {
    if (!onBible || !(currentSlide > 0)) return;
    const id = requestAnimationFrame(() => {
      document.querySelector(`[data-verse-number="${currentSlide}"]`)?.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
    });
    return () => cancelAnimationFrame(id);
  }, [currentSlide, onBible, bibleViewMode]);

  const isLive = (v: BibleVerse) => isKind(liveTab, KINDS.verse) && isLiveVerse(v, { item: liveItem, slide: liveSlide });

  const modeBar = (
    <div className="kivo-bible-modes" role="group" aria-label="Bible view mode">
      {(
        [
          ["verse", "Verse"],
          ["chapter", "Chapter"],
          ["search", "Search All"],
        ] as const
      ).map(([m, label]) => (
        <button key={m} type="button" className="kivo-bible-modes__btn" aria-pressed={bibleViewMode === m} onClick={() => onBibleViewModeChange?.(m)}>
          {label}
        </button>
      ))}
    </div>
  );

  const overlay = overlayOpen && (
    <div className="kivo-bible-overlay" role="dialog" aria-label="Select Translation">
      <div className="kivo-bible-overlay__head">Select Translation</div>
      {overlayVersions.map((v) => (
        <button
          key={v.id}
          type="button"
          className="kivo-bible-overlay__row"
          data-active={v.id === selectedVersion || undefined}
          onClick={() => {
            onTranslationSwitch?.(v.id);
            setOverlayOpen(false);
          }}
        >
          <span className="kivo-bible-overlay__id">{v.id}</span>
          {v.id === "NKJV" && (
            <span className="kivo-bible-badge" data-tone="primary">
              Quick Access
            </span>
          )}
          <span className="kivo-bible-overlay__name">{v.name}</span>
        </button>
      ))}
    </div>
  );

  const state = verseViewState(!!ctx, loading, verses.length);
  if (bibleViewMode === "search") {
    const take = (r: SearchResult) => {
      if (selectedId === r.id) onQuickLive("bible", r.id, r.verse);
      else {
        setSelectedId(r.id);
        onSelectItem(r.id, r.verse);
      }
    };
    return (
      <div className="kivo-bible-view">
        {modeBar}
        <div className="kivo-bible-search">
          <input
            ref={searchRef}
            className="kivo-bible-input kivo-bible-search__input"
            placeholder="Search all translations..."
            value={query}
            onFocus={() => onManualActivity?.()}
            onChange={(e) => {
              setQuery(e.target.value);
              onManualActivity?.();
            }}
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                e.preventDefault();
                setQuery("");
                e.currentTarget.blur();
                return;
              }
              // Keys the suggestion list has taken are its own.
              if (e.nativeEvent.defaultPrevented) return;
              resultListKey(e, results.length, setHighlighted, () => take(results[highlighted] ?? results[0]));
            }}
          />
          <ReferenceSuggestions query={query} searchMode="reference" inputRef={searchRef} onSelect={setQuery} onGoLive={goLiveReference} verseExists={verseExists} />
        </div>
        {!query.trim() ? (
          <div className="kivo-bible-note">Type to search across all translations</div>
        ) : searching ? (
          <div className="kivo-bible-note">Searching...</div>
        ) : results.length === 0 ? (
          <div className="kivo-bible-note">No results found</div>
        ) : (
          <VerseResultList results={results} query={query} highlighted={highlighted} selectedId={selectedId} tag="version" onPick={(r) => take(r)} />
        )}
        {overlay}
      </div>
    );
  }
  if (state !== "ready" || !ctx) {
    return (
      <div className="kivo-bible-view">
        {modeBar}
        {state === "no-context" && (
          <div className="kivo-bible-placeholder">
            <div className="kivo-bible-placeholder__title">Select a chapter</div>
            <div>from the left panel</div>
          </div>
        )}
        {state === "loading" && <div className="kivo-bible-note">Loading verses...</div>}
        {state === "missing" && ctx && (
          <div className="kivo-bible-empty">
            <div className="kivo-bible-empty__title">
              {ctx.book} {ctx.chapter} is not in {selectedVersion}
            </div>
            <div className="kivo-bible-empty__text">Not every translation covers every book. Pick another translation to read this passage.</div>
            <button type="button" className="kivo-bible-btn" data-tone="primary" onClick={openOverlay}>
              Change Translation
            </button>
          </div>
        )}
        {overlay}
      </div>
    );
  }

  const clickVerse = (v: BibleVerse, mods: { shift: boolean; toggle: boolean }, next: VerseSelection, input: ClickInput) => {
    const item = selectionItem(next, selectedVersion, ctx.book, ctx.chapter, v.id, v.verse);
    // The first click selects; a second within the window only goes live.
    if (tracker.click(v.id, input)) onQuickLive("bible", item.id, item.verse);
    else onSelectItem(item.id, item.verse);
    void mods;
  };

  if (bibleViewMode === "chapter") {
    return (
      <div className="kivo-bible-view">
        {modeBar}
        <h3 className="kivo-bible-view__title">
          {ctx.book} {ctx.chapter}{" "}
          <button type="button" className="kivo-bible-version-btn" onClick={openOverlay}>
            {selectedVersion}
            <ChevronDown size={11} aria-hidden="true" />
          </button>
        </h3>
        <p className="kivo-bible-running">
          {verses.map((v) => (
            <span
              key={v.id}
              data-verse-number={v.verse}
              data-live={isLive(v) || undefined}
              data-current={currentSlide === v.verse || undefined}
              className="kivo-bible-running__verse"
              title={`${verseReference(v)} — double-click to go live`}
              onClick={(e) => clickVerse(v, { shift: false, toggle: false }, { verses: [v.verse], anchor: v.verse }, e)}
            >
              <sup>{verseNumberLabel(v)}</sup>
              {v.text}{" "}
            </span>
          ))}
        </p>
        {overlay}
      </div>
    );
  }

  const multi = selection.verses.length > 1;
  return (
    <div className="kivo-bible-view">
      {modeBar}
      <h3 className="kivo-bible-view__title">
        {ctx.book} {ctx.chapter} <span className="kivo-bible-view__count">({verses.length} verses)</span>
      </h3>
      {multi && (
        <button
          type="button"
          className="kivo-bible-btn kivo-bible-multi-live"
          data-tone="live"
          title="Project selected scriptures together instantly"
          onClick={() => onQuickLive("bible", compositeId(selectedVersion, ctx.book, ctx.chapter, selection.verses), 0)}
        >
          {goLiveLabel(selection.verses)}
        </button>
      )}
      <VerseCards
        verses={verses}
        title="Click to preview · Double-click to go live · Ctrl/Shift+Click for multi-select"
        marks={(v) => ({ selected: selection.verses.includes(v.verse), current: currentSlide === v.verse, live: isLive(v) })}
        onClick={(v, e) => {
          const mods = { shift: e.shiftKey, toggle: e.ctrlKey || e.metaKey };
          const next = nextSelection(selection, v.verse, mods);
          setSelection(next);
          clickVerse(v, mods, next, e);
        }}
        head={(v) => (
          <>
            {isLive(v) ? "LIVE • " : ""}VERSE {verseNumberLabel(v)} <span className="kivo-verse-card__tr">{v.translation || v.version}</span>
            {bookmarks && (
              <button
                type="button"
                className="kivo-verse-card__mark"
                aria-pressed={bookmarked.ids.has(verseBookmarkId(v.id))}
                title={bookmarked.ids.has(verseBookmarkId(v.id)) ? "Remove bookmark" : "Bookmark verse"}
                onClick={(e) => {
                  e.stopPropagation();
                  toggleBookmark(v);
                }}
              >
                <Bookmark size={12} fill={bookmarked.ids.has(verseBookmarkId(v.id)) ? "currentColor" : "none"} aria-hidden="true" />
              </button>
            )}
          </>
        )}
        action={(v) => {
          const inMulti = multi && selection.verses.includes(v.verse);
          return isLive(v) ? (
            <span className="kivo-verse-card__live">LIVE</span>
          ) : (
            <button
              type="button"
              className="kivo-verse-card__go"
              onClick={(e) => {
                e.stopPropagation();
                const item = inMulti
                  ? { id: compositeId(selectedVersion, ctx.book, ctx.chapter, selection.verses), verse: 0 }
                  : { id: v.id, verse: v.verse };
                onQuickLive("bible", item.id, item.verse);
              }}
            >
              {inMulti ? `LIVE (${selection.verses.length})` : "GO LIVE"}
            </button>
          );
        }}
      />
      {overlay}
    </div>
  );
}
