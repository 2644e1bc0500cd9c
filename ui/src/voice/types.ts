// The records the voice features pass between detection, the hub and the screen.
import type { BibleVerse } from "../bible/types";

export type VoiceCommandName = "confession" | "clear" | "blackout" | "next" | "prev";

/** One detection: a reference, a step, a screen command or a version switch. */
export interface DetectedScripture {
  book?: string;
  chapter?: number;
  verse?: number;
  verseEnd?: number;
  /** Every verse of a range or list, ascending, at most 8; once looked up, the verse records. */
  verses?: number[] | BibleVerse[];
  version?: string;
  confidence: number;
  /** 1 local parse, 2 citation model, 3 narrative model, 4 semantic match. */
  track: number;
  command?: VoiceCommandName;
  isNavigation?: boolean;
  isWindowDetection?: boolean;
  rawQuote?: string;
  // Added once the verse has been looked up and listed.
  text?: string;
  reference?: string;
  id?: string;
  pinned?: boolean;
  pinnedAt?: number;
  translation?: string;
}

/** The passage the sermon is on, as the parser keeps it. */
export interface ParserContext {
  book?: string;
  chapter?: number;
  verse?: number;
  verseEnd?: number;
  verses?: number[];
  version?: string;
}
