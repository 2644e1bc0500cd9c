// The Bible tab of the left library panel: version picker, import status, reference and keyword
// search with suggestions, and the book and chapter browser.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Settings2 } from "lucide-react";
import { bibleService as defaultService, type SearchMode, type SearchResult } from "../bibleService";
import { EVENTS } from "../../bridge";
import { pageBridge, type BibleBridge } from "../bridge";
import { ReferenceSuggestions } from "../ReferenceSuggestions";
import { verseReference } from "../verseFormat";
import type { BibleVersion } from "../types";
import { BibleImportStatus } from "./BibleImportStatus";
import { BookList, useBookList, useChapters } from "./BookBrowser";
import { BibleTranslationPicker } from "./BibleTranslationPicker";
import { useVerseSearch } from "./useVerseSearch";
import { VerseResultList } from "./VerseResultList";
import { VerseSearchBox, useStoredSearchMode } from "./VerseSearchBox";
import {
  ClickTracker,
  installedVersionFor,
  SEARCH_MODE_KEY,
  missingBooks,
  parseContext,
  resultListKey,
  type BibleImportProgress,
  type BibleImportSummary,
} from "./helpers";
import "./panels.css";
import { isKind, KINDS } from "../../content/kinds";

const TAG = "[LeftPanel]";

// The picker draws again only when its versions or the choice change, not on each key of a search.
const TranslationPicker = memo(BibleTranslationPicker);

type Service = Pick<
  typeof defaultService,
  "getVersions" | "getBooks" | "getChapters" | "search" | "preloadVersion" | "loadBundledBibles" | "setDefaultVersion"
> &
  Partial<Pick<typeof defaultService, "getVerse" | "subscribe">>;

export interface BibleLibraryTabProps {
  selectedVersion: string;
  onVersionChange(id: string): void;
  onSelectContext(context: string): void;
  onSelectItem(id: string, verse: number): void;
  onQuickLive(tab: string, id: string, verse: number): void;
  onTranslationDoubleClick?(id: string): void;
  onOpenStyleSettings?(section: string, subTab?: string): void;
  activeTab?: string;
  selectedItemId?: string | null;
  selectedContextId?: string | null;
  /** Resolves when the panel's other libraries have loaded. */
  otherLibrariesLoaded?: Promise<unknown>;
  service?: Service;
  bridge?: () => BibleBridge | null;
  now?: () => number;
}

export function BibleLibraryTab({
  selectedVersion,
  onVersionChange,
  onSelectContext,
  onSelectItem,
  onQuickLive,
  onTranslationDoubleClick,
  onOpenStyleSettings,
  activeTab = "bible",
  selectedItemId,
  selectedContextId,
  otherLibrariesLoaded = Promise.resolve(),
  service = defaultService,
  bridge = pageBridge,
  now,
}: BibleLibraryTabProps) {
  const [versions, setVersions] = useState<BibleVersion[]>([]);
  // Until the first list is in, no version is known to be missing.
  const [versionsIn, setVersionsIn] = useState(false);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [booksLoading, setBooksLoading] = useState(true);
  const [progress, setProgress] = useState<BibleImportProgress | null>(null);
  const [summary, setSummary] = useState<BibleImportSummary | null>(null);
  const [query, setQuery] = useState("");
  const [mode, setMode] = useStoredSearchMode(typeof localStorage !== "undefined" ? localStorage : null, SEARCH_MODE_KEY);
  const inputRef = useRef<HTMLInputElement>(null);
  const tracker = useMemo(() => new ClickTracker(now), [now]);
  const onBible = isKind(activeTab, KINDS.verse);

  const loadVersions = useCallback(() => {
    service.getVersions().then(
      (list) => {
        setVersions(list);
        setVersionsIn(true);
      },
      (e) => {
        console.error(TAG, "Failed to load versions:", e);
        setVersionsIn(true);
      },
    );
  }, [service]);

  // 1. Mount.
  useEffect(() => {
    let cancelled = false;
    setBooksLoading(true);
    service.loadBundledBibles().catch((e) => console.error(TAG, "Failed to load bundled Bibles:", e));
    loadVersions();
    Promise.resolve(otherLibrariesLoaded)
      .catch(() => {})
      .then(() => {
        if (!cancelled) setBooksLoading(false);
      });
    return () => {
      cancelled = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // 2. Default version: none chosen yet, or the stored choice (a first run's
  // built-in default) is not installed; the console stores the new choice.
  useEffect(() => {
    if (versions.length === 0 || versions.some((v) => v.id === selectedVersion)) return;
    onVersionChange(installedVersionFor(versions).id);
  }, [selectedVersion, versions, onVersionChange]);

  // 3-5. Import and install events.
  useEffect(() => {
    const b = bridge();
    const offs: (() => void)[] = [];
    let summaryTimer: ReturnType<typeof setTimeout> | undefined;
    let heard = false;
    // An import that started before this panel listened (the first run's seed) is asked for.
    b?.bible_import_status().then(
      (p) => {
        if (!heard && p && typeof p === "object") setProgress(p as BibleImportProgress);
      },
      () => {},
    );
    if (b?.on) {
      offs.push(
        b.on(EVENTS.bible_import_progress, (p: unknown) => {
          if (!p || typeof p !== "object") return;
          heard = true;
          setProgress(p as BibleImportProgress);
          if ((p as BibleImportProgress).stage !== "indexing") loadVersions();
        }),
      );
      offs.push(
        b.on(EVENTS.bible_import_complete, (s: unknown) => {
          heard = true;
          setProgress(null);
          loadVersions();
          if (s && typeof s === "object") {
            setSummary(s as BibleImportSummary);
            clearTimeout(summaryTimer);
            summaryTimer = setTimeout(() => setSummary(null), 6000);
          }
        }),
      );
    }
    const off = service.subscribe?.((n) => {
      setVersions(n.versions);
      setVersionsIn(true);
    });
    return () => {
      offs.forEach((f) => f());
      clearTimeout(summaryTimer);
      off?.();
    };
  }, [bridge, loadVersions, service]);

  // 6. Books of the selected version.
  useEffect(() => {
    if (booksLoading || !selectedVersion) return;
    service.preloadVersion(selectedVersion).catch(() => {});
  }, [selectedVersion, booksLoading, service, versions]);
  const bookList = useBookList(service, selectedVersion, TAG, { enabled: !booksLoading && !!selectedVersion, reload: versions });
  const books = bookList.books;
  // What is still on its way is shown as loading, never as a Bible that is not installed.
  const loadingBible = booksLoading || !versionsIn || (!!selectedVersion && !bookList.loaded && books.length === 0);

  // 7. Chapters of the expanded book.
  const chapters = useChapters(service, selectedVersion, expanded, TAG);

  // 8. Search.
  const { results, setResults, searching, highlighted, setHighlighted } = useVerseSearch(
    (q) => service.search(q, selectedVersion, mode),
    query,
    [selectedVersion, mode, service],
    { enabled: onBible, tag: TAG },
  );

  // Escape anywhere clears a non-empty query.
  useEffect(() => {
    if (!query) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) {
        setQuery("");
        setResults([]);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [query]);

  const clear = () => {
    setQuery("");
    setResults([]);
    setHighlighted(0);
  };

  const contextOf = (r: SearchResult) => `${r.book}|${r.chapter}`;
  const takeResult = (r: SearchResult) => {
    if (selectedItemId === r.id) onQuickLive("bible", r.id, r.verse);
    else {
      onSelectContext(contextOf(r));
      onSelectItem(r.id, r.verse);
    }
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
    service.search(text, selectedVersion, "reference").then(
      (r) => r[0] && onQuickLive("bible", r[0].id, r[0].verse),
      (e) => console.error(TAG, "Search failed:", e),
    );
  };

  const current = versions.find((v) => v.id === selectedVersion);
  const fallback = versions.length > 0 ? installedVersionFor(versions) : undefined;
  const lacking = missingBooks(books);
  const selectedCtx = parseContext(selectedContextId);
  const download = useCallback(() => onOpenStyleSettings?.("bible", "download"), [onOpenStyleSettings]);
  const setDefault = useCallback(
    (id: string) => service.setDefaultVersion(id).then(loadVersions, (e) => console.error(TAG, "Failed to set the default version:", e)),
    [service, loadVersions],
  );

  let body: React.ReactNode;
  if (query.trim()) {
    if (searching) body = <div className="kivo-bible-note">Searching...</div>;
    else if (results.length === 0) {
      body =
        books.length === 0 ? (
          <div className="kivo-bible-empty">
            <div className="kivo-bible-empty__text">{selectedVersion ? `"${selectedVersion}" is not installed.` : "No Bible installed."}</div>
            <button type="button" className="kivo-bible-btn" data-tone="primary" onClick={download}>
              Download Bible
            </button>
          </div>
        ) : (
          <div className="kivo-bible-note">No results found</div>
        );
    } else {
      body = (
        <VerseResultList
          results={results}
          query={query}
          highlighted={highlighted}
          selectedId={selectedItemId}
          tag="go-live"
          followHighlight
          onPick={(r) => {
            onSelectContext(contextOf(r));
            onSelectItem(r.id, r.verse);
            if (tracker.click(r.id)) onQuickLive("bible", r.id, r.verse);
          }}
        />
      );
    }
  } else if (loadingBible) {
    body = <div className="kivo-bible-note">Loading Bible...</div>;
  } else if (books.length === 0 && progress) {
    // The Bibles are being installed (the first start's seed): nothing is missing yet.
    body = (
      <div className="kivo-bible-empty" data-installing="">
        <h3 className="kivo-bible-empty__title">{selectedVersion ? `Installing ${selectedVersion}…` : "Installing Bibles…"}</h3>
        <p className="kivo-bible-empty__text">
          {progress.stage === "indexing"
            ? "The Bibles are in; the search index is being built. Reading starts in a moment."
            : "The Bible library is being set up. This translation appears here as soon as it is in."}
        </p>
      </div>
    );
  } else if (books.length === 0) {
    body = (
      <div className="kivo-bible-empty">
        <h3 className="kivo-bible-empty__title">{selectedVersion ? `${selectedVersion} Not Installed` : "Bible Not Found"}</h3>
        <p className="kivo-bible-empty__text">This Bible translation is not available in your offline library. Download it from the Bible Store to start reading.</p>
        <button type="button" className="kivo-bible-btn" data-tone="primary" onClick={download}>
          Download Bible
        </button>
        {fallback && fallback.id !== selectedVersion && (
          <button type="button" className="kivo-bible-btn" onClick={() => onVersionChange(fallback.id)}>
            Switch to {fallback.id}
          </button>
        )}
      </div>
    );
  } else {
    body = (
      <div className="kivo-bible-browser">
        {lacking.length > 0 && (
          <div className="kivo-bible-missing" title={lacking.join(", ")}>
            <div className="kivo-bible-missing__count">{books.length} of 66 books</div>
            <div className="kivo-bible-missing__text">
              This translation does not include {lacking.length} books{lacking.length <= 4 ? ` (${lacking.join(", ")})` : ""}. Switch
              translation to read them.
            </div>
          </div>
        )}
        <BookList
          books={books}
          expanded={expanded}
          chapters={chapters}
          isOpen={(book, c) => selectedCtx?.book === book && selectedCtx.chapter === c}
          onToggleBook={(book) => {
            if (expanded === book) setExpanded(null);
            else {
              setExpanded(book);
              onSelectContext(`${book}|1`);
              onSelectItem(`${book}|1`, 1);
            }
          }}
          onChapter={(book, c, e) => {
            const ctx = `${book}|${c}`;
            onSelectContext(ctx);
            onSelectItem(ctx, 1);
            if (tracker.click(ctx, e)) onQuickLive("bible", ctx, 1);
          }}
        />
      </div>
    );
  }

  return (
    <div className="kivo-bible-tab">
      <div className="kivo-bible-tab__header">
        <span className="kivo-bible-tab__title">Bible</span>
        <button type="button" className="kivo-bible-icon-btn" title="Bible Style Settings" onClick={() => onOpenStyleSettings?.("bible")}>
          <Settings2 size={14} aria-hidden="true" />
        </button>
      </div>
      <TranslationPicker
        bibleVersions={versions}
        selectedVersion={selectedVersion}
        onVersionChange={onVersionChange}
        onTranslationDoubleClick={onTranslationDoubleClick}
        onSetDefault={setDefault}
        onOpenBibleDownloads={onOpenStyleSettings ? download : undefined}
      />
      <BibleImportStatus progress={progress} summary={summary} />
      <VerseSearchBox
        query={query}
        onQueryChange={setQuery}
        mode={mode}
        onModeChange={setMode}
        inputRef={inputRef}
        placeholder={mode === "reference" ? "John 3:16... (Press ESC key to clear)" : "Search scriptures... (Press ESC key to clear)"}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            clear();
            e.currentTarget.blur();
            return;
          }
          if (e.nativeEvent.defaultPrevented) return;
          const input = e.currentTarget;
          resultListKey(e, results.length, setHighlighted, () => {
            takeResult(results[highlighted] ?? results[0]);
            input.blur();
          });
        }}
        beforeModes={
          <button
            type="button"
            className="kivo-bible-search__esc"
            onClick={() => {
              clear();
              inputRef.current?.focus();
            }}
          >
            ESC
          </button>
        }
      >
        <ReferenceSuggestions query={query} searchMode={mode} inputRef={inputRef} onSelect={setQuery} onGoLive={goLiveReference} verseExists={verseExists} />
      </VerseSearchBox>
      {body}
    </div>
  );
}
