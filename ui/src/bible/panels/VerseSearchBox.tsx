// The Bible search field with its two modes, KEY (the words of the text) and REF (a reference),
// the chosen mode kept in page storage; the field selects its text when focused or clicked.
import { useState, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import type { SearchMode } from "../bibleService";
import "./panels.css";

type ModeStorage = Pick<Storage, "getItem" | "setItem">;

/** The search mode stored under `key` ("reference" unless "text" is stored), and its setter that stores it. */
export function useStoredSearchMode(storage: ModeStorage | null, key: string): [SearchMode, (mode: SearchMode) => void] {
  const [mode, setMode] = useState<SearchMode>(() => {
    try {
      return storage?.getItem(key) === "text" ? "text" : "reference";
    } catch {
      return "reference";
    }
  });
  const choose = (m: SearchMode) => {
    setMode(m);
    try {
      storage?.setItem(key, m);
    } catch {
      // Kept for this session only.
    }
  };
  return [mode, choose];
}

export interface VerseSearchBoxProps {
  query: string;
  onQueryChange(query: string): void;
  mode: SearchMode;
  onModeChange(mode: SearchMode): void;
  placeholder: string;
  onKeyDown(e: KeyboardEvent<HTMLInputElement>): void;
  inputRef?: RefObject<HTMLInputElement | null>;
  label?: string;
  /** A class of the surface's own beside the panel's. */
  className?: string;
  /** Between the field and the mode buttons (a clear button). */
  beforeModes?: ReactNode;
  /** After the mode buttons (the suggestion list). */
  children?: ReactNode;
}

export function VerseSearchBox(p: VerseSearchBoxProps) {
  return (
    <div className={p.className ? `kivo-bible-search ${p.className}` : "kivo-bible-search"}>
      <input
        ref={p.inputRef}
        className="kivo-bible-input kivo-bible-search__input"
        value={p.query}
        placeholder={p.placeholder}
        aria-label={p.label}
        onChange={(e) => p.onQueryChange(e.target.value)}
        onFocus={(e) => e.currentTarget.select()}
        onClick={(e) => e.currentTarget.select()}
        onKeyDown={p.onKeyDown}
      />
      {p.beforeModes}
      <button type="button" className="kivo-bible-search__mode" aria-pressed={p.mode === "text"} onClick={() => p.onModeChange("text")}>
        KEY
      </button>
      <button type="button" className="kivo-bible-search__mode" aria-pressed={p.mode === "reference"} onClick={() => p.onModeChange("reference")}>
        REF
      </button>
      {p.children}
    </div>
  );
}
