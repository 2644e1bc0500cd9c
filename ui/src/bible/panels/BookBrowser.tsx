// The books of a version, each opening to the grid of its chapters, and the loading of both: the
// Bible tab's browser and the voice hub's drawer show them alike.
import { useEffect, useState, type MouseEvent } from "react";
import { ChevronRight } from "lucide-react";
import "./panels.css";

export interface BookSource {
  getBooks(version: string): Promise<string[]>;
}

export interface ChapterSource {
  getChapters(version: string, book: string): Promise<number[]>;
}

/** A passage to mark in the lists (the live or projected one). */
export interface MarkedPassage {
  book?: string;
  chapter?: number;
}

/**
 * The books of `version`, asked again when it or `reload` changes; a failure is logged under `tag`.
 * With `clear` the list empties while a new version's books load. `loaded` is false until the
 * first answer for this version is in (a failure counts as an answer).
 */
export function useBookList(
  service: BookSource,
  version: string,
  tag: string,
  opts: { enabled?: boolean; clear?: boolean; reload?: unknown } = {},
): { books: string[]; loaded: boolean } {
  const [state, setState] = useState<{ version: string | null; books: string[] }>({ version: null, books: [] });
  const { enabled = true, clear = false, reload } = opts;
  useEffect(() => {
    if (!enabled) return;
    let cancelled = false;
    if (clear) setState((s) => (s.version === version ? s : { version: null, books: [] }));
    service.getBooks(version).then(
      (books) => !cancelled && setState({ version, books }),
      (e) => {
        console.error(`${tag} Failed to load books:`, e);
        if (!cancelled) setState((s) => ({ version, books: s.books }));
      },
    );
    return () => {
      cancelled = true;
    };
  }, [service, version, enabled, reload]); // eslint-disable-line react-hooks/exhaustive-deps
  return { books: state.books, loaded: state.version === version };
}

/** The books of `version` alone (see `useBookList`). */
export function useBooks(service: BookSource, version: string, tag: string, opts: { enabled?: boolean; clear?: boolean; reload?: unknown } = {}): string[] {
  return useBookList(service, version, tag, opts).books;
}

/**
 * The chapter numbers of `book` in `version` (none without a book, and none while another book's
 * are still the last ones in); a failure is logged under `tag`.
 */
export function useChapters(service: ChapterSource, version: string, book: string | null | undefined, tag: string): number[] {
  const [loaded, setLoaded] = useState<{ key: string; chapters: number[] }>({ key: "", chapters: [] });
  const key = book ? `${version}\n${book}` : "";
  useEffect(() => {
    if (!book) return;
    let cancelled = false;
    service.getChapters(version, book).then(
      (chapters) => !cancelled && setLoaded({ key, chapters }),
      (e) => {
        console.error(`${tag} Failed to load chapters:`, e);
        if (!cancelled) setLoaded({ key, chapters: [] });
      },
    );
    return () => {
      cancelled = true;
    };
  }, [service, version, book, tag]); // eslint-disable-line react-hooks/exhaustive-deps
  return book && loaded.key === key ? loaded.chapters : NONE;
}

const NONE: number[] = [];

export interface ChapterGridProps {
  book: string;
  chapters: readonly number[];
  onChapter(chapter: number, e: MouseEvent): void;
  /** The chapter shown (pressed). */
  isOpen?(chapter: number): boolean;
  live?: MarkedPassage | null;
}

export function ChapterGrid({ book, chapters, onChapter, isOpen, live }: ChapterGridProps) {
  return (
    <div className="kivo-bible-chapters" role="group" aria-label={`${book} chapters`}>
      {chapters.map((c) => (
        <button
          key={c}
          type="button"
          className="kivo-bible-chapter"
          aria-pressed={isOpen?.(c) ?? false}
          data-live={(live?.book === book && live.chapter === c) || undefined}
          onClick={(e) => onChapter(c, e)}
        >
          {c}
        </button>
      ))}
    </div>
  );
}

export interface BookListProps {
  books: readonly string[];
  /** The book whose chapters are shown, and those chapters. */
  expanded: string | null;
  chapters: readonly number[];
  onToggleBook(book: string): void;
  onChapter(book: string, chapter: number, e: MouseEvent): void;
  isOpen?(book: string, chapter: number): boolean;
  live?: MarkedPassage | null;
}

export function BookList({ books, expanded, chapters, onToggleBook, onChapter, isOpen, live }: BookListProps) {
  return (
    <ul className="kivo-bible-books">
      {books.map((book) => (
        <li key={book} className="kivo-bible-books__item" data-live={live?.book === book || undefined}>
          <button type="button" className="kivo-bible-book" aria-expanded={expanded === book} onClick={() => onToggleBook(book)}>
            <ChevronRight size={12} className="kivo-bible-book__chevron" aria-hidden="true" />
            {book}
          </button>
          {expanded === book && (
            <ChapterGrid book={book} chapters={chapters} live={live} isOpen={isOpen && ((c) => isOpen(book, c))} onChapter={(c, e) => onChapter(book, c, e)} />
          )}
        </li>
      ))}
    </ul>
  );
}
