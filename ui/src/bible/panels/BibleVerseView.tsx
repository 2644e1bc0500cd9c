// The Bible view of the content sub-panel: the verses of the chosen chapter as cards (verse mode)
// or running text (chapter mode), with multi-verse selection.
import { useEffect, useMemo, useRef, useState } from "react";
import { bibleService as defaultService } from "../bibleService";
import { compressVerseList, verseNumberLabel, verseReference } from "../verseFormat";
import type { BibleVerse } from "../types";
import {
  ClickTracker,
  EMPTY_SELECTION,
  compositeId,
  nextSelection,
  parseContext,
  selectionItem,
  verseViewState,
  type VerseSelection,
} from "./helpers";

const TAG = "[SubPanel]";

export type BibleViewMode = "verse" | "chapter" | "search";

interface VerseSource {
  getVerses(version: string, book: string, chapter: number): Promise<BibleVerse[]>;
}

export interface BibleVerseViewProps {
  selectedVersion?: string;
  contextId: string | null;
  activeTab: string;
  bibleViewMode?: BibleViewMode;
  onBibleViewModeChange?(mode: BibleViewMode): void;
  onOpenTranslations?(): void;
  onSelectItem(id: string, verse: number): void;
  onQuickLive(tab: string, id: string, verse: number): void;
  currentSlide?: number;
  liveSlide?: number;
  liveItem?: string | null;
  liveTab?: string | null;
  service?: VerseSource;
  now?: () => number;
}

export function BibleVerseView({
  selectedVersion = "KJV",
  contextId,
  activeTab,
  bibleViewMode = "verse",
  onBibleViewModeChange,
  onOpenTranslations,
  onSelectItem,
  onQuickLive,
  currentSlide = 0,
  liveSlide,
  liveItem,
  liveTab,
  service = defaultService,
  now,
}: BibleVerseViewProps) {
  const [verses, setVerses] = useState<BibleVerse[]>([]);
  const [loading, setLoading] = useState(false);
  const [selection, setSelection] = useState<VerseSelection>(EMPTY_SELECTION);
  const tracker = useMemo(() => new ClickTracker(now), [now]);
  const request = useRef(0);
  const ctx = parseContext(contextId);
  const onBible = activeTab === "bible";

  useEffect(() => {
    setSelection(EMPTY_SELECTION);
    const my = ++request.current;
    if (!ctx || !onBible) {
      setVerses([]);
      return;
    }
    setLoading(true);
    service.getVerses(selectedVersion, ctx.book, ctx.chapter).then(
      (v) => {
        if (my !== request.current) return;
        setVerses(v);
        setLoading(false);
      },
      (e) => {
        if (my !== request.current) return;
        console.error(TAG, "Failed to load verses:", e);
        setVerses([]);
        setLoading(false);
      },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [contextId, selectedVersion, onBible, service]);

  useEffect(() => {
    if (!onBible || !(currentSlide > 0)) return;
    const id = requestAnimationFrame(() => {
      document.querySelector(`[data-verse-number="${currentSlide}"]`)?.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
    });
    return () => cancelAnimationFrame(id);
  }, [currentSlide, onBible, bibleViewMode]);

  const isLive = (v: BibleVerse) => liveTab === "bible" && (liveItem === v.id || liveSlide === v.verse);

  const modeBar = (
    <div role="group" aria-label="Bible view mode">
      {(
        [
          ["verse", "Verse"],
          ["chapter", "Chapter"],
          ["search", "Search All"],
        ] as const
      ).map(([m, label]) => (
        <button key={m} type="button" aria-pressed={bibleViewMode === m} onClick={() => onBibleViewModeChange?.(m)}>
          {label}
        </button>
      ))}
    </div>
  );

  const state = verseViewState(!!ctx, loading, verses.length);
  if (bibleViewMode === "search") return <div>{modeBar}</div>;
  if (state !== "ready" || !ctx) {
    return (
      <div>
        {modeBar}
        {state === "no-context" && (
          <div>
            <div>Select a chapter</div>
            <div>from the left panel</div>
          </div>
        )}
        {state === "loading" && <div>Loading verses...</div>}
        {state === "missing" && ctx && (
          <div>
            <div>
              {ctx.book} {ctx.chapter} is not in {selectedVersion}
            </div>
            <div>Not every translation covers every book. Pick another translation to read this passage.</div>
            <button type="button" onClick={() => onOpenTranslations?.()}>
              Change Translation
            </button>
          </div>
        )}
      </div>
    );
  }

  const clickVerse = (v: BibleVerse, mods: { shift: boolean; toggle: boolean }, next: VerseSelection) => {
    const item = selectionItem(next, selectedVersion, ctx.book, ctx.chapter, v.id, v.verse);
    // The first click selects; a second within the window only goes live.
    if (tracker.click(v.id)) onQuickLive("bible", item.id, item.verse);
    else onSelectItem(item.id, item.verse);
    void mods;
  };

  if (bibleViewMode === "chapter") {
    return (
      <div>
        {modeBar}
        <h3>
          {ctx.book} {ctx.chapter}{" "}
          <button type="button" onClick={() => onOpenTranslations?.()}>
            {selectedVersion}
          </button>
        </h3>
        <p>
          {verses.map((v) => (
            <span
              key={v.id}
              data-verse-number={v.verse}
              data-live={isLive(v) || undefined}
              data-current={currentSlide === v.verse || undefined}
              title={`${verseReference(v)} — double-click to go live`}
              onClick={() => clickVerse(v, { shift: false, toggle: false }, { verses: [v.verse], anchor: v.verse })}
            >
              <sup>{verseNumberLabel(v)}</sup>
              {v.text}{" "}
            </span>
          ))}
        </p>
      </div>
    );
  }

  const multi = selection.verses.length > 1;
  return (
    <div>
      {modeBar}
      <h3>
        {ctx.book} {ctx.chapter} <span>({verses.length} verses)</span>
      </h3>
      {multi && (
        <button
          type="button"
          title="Project selected scriptures together instantly"
          onClick={() => onQuickLive("bible", compositeId(selectedVersion, ctx.book, ctx.chapter, selection.verses), 0)}
        >
          ⚡ Go Live ({compressVerseList(selection.verses)})
        </button>
      )}
      {verses.map((v) => {
        const live = isLive(v);
        const inMulti = multi && selection.verses.includes(v.verse);
        return (
          <div
            key={v.id}
            role="button"
            tabIndex={0}
            data-verse-number={v.verse}
            data-selected={selection.verses.includes(v.verse) || undefined}
            data-current={currentSlide === v.verse || undefined}
            title="Click to preview · Double-click to go live · Ctrl/Shift+Click for multi-select"
            onClick={(e) => {
              const mods = { shift: e.shiftKey, toggle: e.ctrlKey || e.metaKey };
              const next = nextSelection(selection, v.verse, mods);
              setSelection(next);
              clickVerse(v, mods, next);
            }}
          >
            <div>
              {live ? "LIVE • " : ""}VERSE {verseNumberLabel(v)}
            </div>
            <div>{v.text}</div>
            {live ? (
              <span>LIVE</span>
            ) : (
              <button
                type="button"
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
            )}
          </div>
        );
      })}
    </div>
  );
}
