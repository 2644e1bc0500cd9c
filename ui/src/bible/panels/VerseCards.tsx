// A chapter's verses as cards: the Bible view's verse mode and the voice hub's drawer list them
// alike, each with its own head and action (the slots), and load them the same way.
import { useEffect, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import type { BibleVerse } from "../types";
import "./panels.css";

export interface VerseSource {
  getVerses(version: string, book: string, chapter: number): Promise<BibleVerse[]>;
}

/**
 * The verses of `book` `chapter` in `version`, asked again when one of them or `reload` changes;
 * none without a chapter or while `enabled` is off. A failure is logged under `tag`.
 */
export function useChapterVerses(
  service: VerseSource,
  version: string,
  passage: { book: string; chapter: number } | null,
  tag: string,
  opts: { enabled?: boolean; reload?: unknown } = {},
) {
  const [verses, setVerses] = useState<BibleVerse[]>([]);
  const [loading, setLoading] = useState(false);
  const { enabled = true, reload } = opts;
  const book = passage?.book;
  const chapter = passage?.chapter;
  useEffect(() => {
    if (!enabled || !book || !chapter) {
      setVerses([]);
      return;
    }
    let cancelled = false;
    setLoading(true);
    service.getVerses(version, book, chapter).then(
      (v) => {
        if (cancelled) return;
        setVerses(v);
        setLoading(false);
      },
      (e) => {
        if (cancelled) return;
        console.error(`${tag} Failed to load verses:`, e);
        setVerses([]);
        setLoading(false);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [service, version, book, chapter, enabled, reload]); // eslint-disable-line react-hooks/exhaustive-deps
  return { verses, loading };
}

/** How one card is marked. */
export interface VerseCardMarks {
  selected?: boolean;
  /** The verse in the preview. */
  current?: boolean;
  live?: boolean;
  /** Highlighted for a moment (a verse just opened). */
  flash?: boolean;
}

export interface VerseCardsProps {
  verses: readonly BibleVerse[];
  marks(v: BibleVerse): VerseCardMarks;
  onClick(v: BibleVerse, e: MouseEvent): void;
  onKeyDown?(v: BibleVerse, e: KeyboardEvent): void;
  /** The card's element id, for scrolling to it. */
  cardId?(v: BibleVerse): string | undefined;
  /** What the card's head row shows (its number, marks and buttons). */
  head(v: BibleVerse): ReactNode;
  /** The card's action under or beside the head (go live, project). */
  action?(v: BibleVerse): ReactNode;
  title?: string;
}

export function VerseCards({ verses, marks, onClick, onKeyDown, cardId, head, action, title }: VerseCardsProps) {
  return (
    <>
      {verses.map((v) => {
        const m = marks(v);
        return (
          <div
            key={v.id}
            id={cardId?.(v)}
            role="button"
            tabIndex={0}
            className="kivo-verse-card"
            data-verse-number={v.verse}
            data-selected={m.selected || undefined}
            data-current={m.current || undefined}
            data-live={m.live || undefined}
            data-flash={m.flash || undefined}
            title={title}
            onClick={(e) => onClick(v, e)}
            onKeyDown={onKeyDown && ((e) => onKeyDown(v, e))}
          >
            <div className="kivo-verse-card__head">{head(v)}</div>
            <div className="kivo-verse-card__text">{v.text}</div>
            {action?.(v)}
          </div>
        );
      })}
    </>
  );
}
