// Bible records as the pages see them.

export interface BibleVerse {
  id: string;
  version: string;
  book: string;
  chapter: number;
  verse: number;
  text: string;
  translation: string;
  verseEnd?: number;
}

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
