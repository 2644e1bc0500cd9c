// Bible records as the pages see them.

// A type alias rather than an interface, so that a verse can stand where a record of any fields is read (a verse on the live state).
export type BibleVerse = {
  id: string;
  version: string;
  book: string;
  chapter: number;
  verse: number;
  text: string;
  translation: string;
  verseEnd?: number;
};

/** Several verses of one chapter shown as one item. */
export interface CompositeVerse extends BibleVerse {
  verseEnd: number;
  verses: BibleVerse[];
  reference: string;
}

export interface BibleVersion {
  id: string;
  name: string;
  filename: string;
  isDefault: boolean;
  timestamp: number;
  bookCount: number;
}

export function isComposite(v: BibleVerse | CompositeVerse | null | undefined): v is CompositeVerse {
  return !!v && Array.isArray((v as CompositeVerse).verses);
}
