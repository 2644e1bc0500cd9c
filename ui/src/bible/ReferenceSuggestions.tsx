// The suggestion list under a Bible search input, with a ghost completion inside the input.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type RefObject } from "react";
import { highlightMatches, suggestReferences, type ReferenceSuggestion, type SearchMode } from "./suggestions";
import { parseVerseList } from "./verseFormat";

export interface ReferenceSuggestionsProps {
  query: string;
  searchMode: SearchMode;
  inputRef: RefObject<HTMLInputElement | null>;
  onSelect: (text: string) => void;
  onGoLive?: (text: string) => void;
  /** Whether a verse is in the version at hand; a verse suggestion is offered only once it is known to be. */
  verseExists?: (book: string, chapter: number, verse: number) => Promise<boolean>;
}

/**
 * What the list offers: with a version to ask, a verse suggestion only once the version is known
 * to hold it (its first and last verse for a range); without one, every suggestion.
 */
export function offeredSuggestions(all: readonly ReferenceSuggestion[], held: ReadonlyMap<string, boolean> | null): ReferenceSuggestion[] {
  if (!held) return [...all];
  return all.filter((s) => s.type !== "verse" || held.get(s.text) === true);
}

/** The verse numbers a verse suggestion names ("John 3:16-18" gives 16, 17, 18). */
function suggestedVerses(s: ReferenceSuggestion): number[] {
  const part = s.text.slice(s.text.lastIndexOf(":") + 1);
  const numbers = parseVerseList(part);
  return numbers.length > 0 ? numbers : s.verse ? [s.verse] : [];
}

const DOUBLE_CLICK_MS = 300;

/** Width of a text in the input's own font and letter spacing. */
function measureText(input: HTMLInputElement, text: string): number {
  const style = getComputedStyle(input);
  const probe = document.createElement("span");
  probe.style.position = "absolute";
  probe.style.visibility = "hidden";
  probe.style.whiteSpace = "pre";
  probe.style.font = style.font;
  probe.style.letterSpacing = "normal";
  probe.textContent = text;
  document.body.appendChild(probe);
  const width = probe.getBoundingClientRect().width;
  probe.remove();
  const spacing = parseFloat(style.letterSpacing);
  return width + (Number.isFinite(spacing) ? spacing * text.length : 0);
}

/** The input's place and font for the ghost, read once while the ghost shows: reading them lays the page out. */
interface GhostFrame {
  left: number;
  top: number;
  height: number;
  font: string;
  letterSpacing: string;
  spacing: number;
}

function ghostFrame(input: HTMLInputElement): GhostFrame {
  const style = getComputedStyle(input);
  const spacing = parseFloat(style.letterSpacing);
  return {
    left: input.offsetLeft + (parseFloat(style.paddingLeft) || 0),
    top: input.offsetTop,
    height: input.offsetHeight,
    font: style.font,
    letterSpacing: style.letterSpacing,
    spacing: Number.isFinite(spacing) ? spacing : 0,
  };
}

let canvas: OffscreenCanvasRenderingContext2D | null | undefined;
/** Width of the typed text in the input's font: by a canvas, which lays nothing out, where there is one. */
function typedWidth(input: HTMLInputElement, frame: GhostFrame, text: string): number {
  if (canvas === undefined) {
    try {
      canvas = typeof OffscreenCanvas === "function" ? new OffscreenCanvas(1, 1).getContext("2d") : null;
    } catch {
      canvas = null;
    }
  }
  if (!canvas || !frame.font) return measureText(input, text);
  canvas.font = frame.font;
  return canvas.measureText(text).width + frame.spacing * text.length;
}

export function ReferenceSuggestions({ query, searchMode, inputRef, onSelect, onGoLive, verseExists }: ReferenceSuggestionsProps) {
  const all = useMemo(() => suggestReferences(query, searchMode), [query, searchMode]);
  // What the version was found to hold, by suggestion text.
  const [held, setHeld] = useState<ReadonlyMap<string, boolean>>(new Map());
  useEffect(() => {
    setHeld((prev) => (prev.size === 0 ? prev : new Map()));
    if (!verseExists) return;
    let cancelled = false;
    for (const s of all) {
      if (s.type !== "verse" || s.chapter === undefined) continue;
      const verses = suggestedVerses(s);
      const chapter = s.chapter;
      // A range exists when its first and last verse do.
      const asked = verses.length === 0 ? Promise.resolve([false]) : Promise.all([verses[0], verses[verses.length - 1]].map((v) => verseExists(s.book, chapter, v)));
      asked
        .then((found) => found.every(Boolean), () => false)
        .then((yes) => !cancelled && setHeld((prev) => new Map(prev).set(s.text, yes)));
    }
    return () => {
      cancelled = true;
    };
  }, [all, verseExists]);
  const suggestions = useMemo(() => offeredSuggestions(all, verseExists ? held : null), [all, held, verseExists]);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const listRef = useRef<HTMLDivElement | null>(null);
  const pendingClick = useRef<{ text: string; timer: ReturnType<typeof setTimeout> } | null>(null);

  useEffect(() => {
    setHighlight(-1);
    setOpen(query.trim() !== "" && suggestions.length > 0);
  }, [query, suggestions]);

  const first = suggestions[0];
  const ghost =
    searchMode !== "text" && first && query && first.text.toLowerCase().startsWith(query.toLowerCase())
      ? first.text.slice(query.length)
      : "";

  const select = useCallback(
    (text: string) => {
      onSelect(text);
      setOpen(false);
      requestAnimationFrame(() => inputRef.current?.focus());
    },
    [onSelect, inputRef],
  );

  const goLive = useCallback((text: string) => (onGoLive ?? onSelect)(text), [onGoLive, onSelect]);

  // Keys on the input.
  useEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    const onKeyDown = (e: KeyboardEvent) => {
      const caretAtEnd = input.selectionStart === input.value.length && input.selectionEnd === input.value.length;
      if ((e.key === "Tab" || e.key === "ArrowRight") && caretAtEnd && ghost && first) {
        e.preventDefault();
        onSelect(first.text);
        setOpen(false);
        return;
      }
      if (e.key === "Escape") {
        setOpen(false);
        onSelect("");
        return;
      }
      if (!open || suggestions.length === 0) return;
      if (e.key === "ArrowDown") {
        e.preventDefault();
        setHighlight((h) => (h + 1) % suggestions.length);
      } else if (e.key === "ArrowUp") {
        e.preventDefault();
        setHighlight((h) => (h <= 0 ? suggestions.length - 1 : h - 1));
      } else if (e.key === "Enter") {
        if (highlight >= 0 && suggestions[highlight]) {
          e.preventDefault();
          select(suggestions[highlight].text);
        } else if (ghost && first) {
          e.preventDefault();
          onSelect(first.text);
          setOpen(false);
        }
      }
    };
    const onFocus = () => {
      if (suggestions.length > 0 && query.trim() !== "") setOpen(true);
    };
    input.addEventListener("keydown", onKeyDown);
    input.addEventListener("focus", onFocus);
    return () => {
      input.removeEventListener("keydown", onKeyDown);
      input.removeEventListener("focus", onFocus);
    };
  }, [inputRef, ghost, first, open, suggestions, highlight, onSelect, select, query]);

  // A press outside both the list and the input closes the list.
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node | null;
      if (target && (listRef.current?.contains(target) || inputRef.current?.contains(target))) return;
      setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open, inputRef]);

  useEffect(() => () => {
    if (pendingClick.current) clearTimeout(pendingClick.current.timer);
  }, []);

  const onRowClick = (s: ReferenceSuggestion) => {
    if (s.type !== "verse") return select(s.text);
    // A verse row waits briefly for a second click, which sends it live instead.
    const pending = pendingClick.current;
    if (pending && pending.text === s.text) {
      clearTimeout(pending.timer);
      pendingClick.current = null;
      goLive(s.text);
      setOpen(false);
      return;
    }
    if (pending) clearTimeout(pending.timer);
    pendingClick.current = {
      text: s.text,
      timer: setTimeout(() => {
        pendingClick.current = null;
        select(s.text);
      }, DOUBLE_CLICK_MS),
    };
  };

  // The input's place is read when the ghost appears and kept while it shows (and the window keeps
  // its size), so that a key typed with the ghost showing lays nothing out before its frame.
  const frame = useRef<GhostFrame | null>(null);
  useEffect(() => {
    const drop = () => void (frame.current = null);
    window.addEventListener("resize", drop);
    return () => window.removeEventListener("resize", drop);
  }, []);
  const input = inputRef.current;
  let ghostStyle: CSSProperties | null = null;
  if (ghost && input && open) {
    const f = (frame.current ??= ghostFrame(input));
    ghostStyle = {
      position: "absolute",
      left: f.left + typedWidth(input, f, query),
      top: f.top,
      height: f.height || undefined,
      lineHeight: f.height ? `${f.height}px` : undefined,
      font: f.font,
      letterSpacing: f.letterSpacing,
      color: "rgba(148, 163, 184, 0.55)",
      pointerEvents: "none",
      whiteSpace: "pre",
    };
  } else {
    frame.current = null;
  }

  return (
    <>
      {ghostStyle && (
        <span data-testid="reference-ghost" aria-hidden="true" style={ghostStyle}>
          {ghost}
        </span>
      )}
      {open && suggestions.length > 0 && (
        <div ref={listRef} role="listbox" className="kivo-reference-suggestions">
          {suggestions.map((s, i) => (
            <div
              key={`${s.type}:${s.text}`}
              role="option"
              aria-selected={i === highlight}
              data-highlighted={i === highlight || undefined}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => onRowClick(s)}
              style={{
                display: "flex",
                alignItems: "center",
                gap: 8,
                padding: "4px 8px",
                cursor: "pointer",
                background: i === highlight ? "rgba(59, 130, 246, 0.18)" : undefined,
              }}
            >
              <span style={{ flex: 1 }}>{highlightMatches(s.text, query)}</span>
              {s.type === "verse" && (
                <button
                  type="button"
                  onClick={(e) => {
                    e.stopPropagation();
                    goLive(s.text);
                    setOpen(false);
                  }}
                  style={{ fontSize: 10, fontWeight: 700, textTransform: "uppercase", border: "none", background: "transparent", cursor: "pointer" }}
                >
                  Go Live
                </button>
              )}
              <span style={{ fontSize: 10, opacity: 0.6 }}>{s.type}</span>
            </div>
          ))}
        </div>
      )}
    </>
  );
}

export default ReferenceSuggestions;
