// The multi-selection of a chapter's verse cards with its own double click: Shift and Ctrl build
// the selection, a double click projects the selection it was made in, a plain click inside a
// selection of several reduces it a moment later, Enter projects and Space toggles; and the verse
// a chapter was opened at, selected, scrolled to the middle and highlighted for a while.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { Clock, TimerId } from "../../core/clock";
import { nextVerseSelection } from "./helpers";

export const MULTI_DOUBLE_CLICK_MS = 350;
export const REDUCE_SELECTION_MS = 320;
export const TARGET_HIGHLIGHT_MS = 2500;
const SCROLL_FIRST_MS = 150;
const SCROLL_RETRY_MS = 120;
const SCROLL_RETRIES = 4;

export interface ChapterSelectionOptions {
  clock: Clock;
  /** The open chapter's verses, and whether they are still loading. */
  verses: readonly { verse: number }[];
  loading: boolean;
  /** The element id of a verse's card, to scroll to it. */
  cardId(verse: number): string;
  /** Projects the verses `numbers` together; `clicked` is the verse the operator acted on. */
  onProject(numbers: readonly number[], clicked: number): void;
}

interface Modifiers {
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export function useChapterSelection({ clock, verses, loading, cardId, onProject }: ChapterSelectionOptions) {
  const numbers = useMemo(() => verses.map((v) => v.verse), [verses]);
  const [selection, setSelection] = useState<number[]>([]);
  const [flash, setFlash] = useState<number | null>(null);
  const lastClicked = useRef<number | null>(null);
  const lastClick = useRef<{ verse: number; time: number; selection: number[] } | null>(null);
  const reduceTimer = useRef<TimerId | null>(null);
  const pendingTarget = useRef<number | null>(null);

  const cancelReduce = () => {
    if (reduceTimer.current !== null) clock.clearTimeout(reduceTimer.current);
    reduceTimer.current = null;
  };

  /** Forgets the selection, the last click and a pending reduce. */
  const clear = useCallback(() => {
    setSelection([]);
    lastClicked.current = null;
    lastClick.current = null;
    if (reduceTimer.current !== null) clock.clearTimeout(reduceTimer.current);
    reduceTimer.current = null;
  }, [clock]);

  /** The verse to show once the chapter's verses are in (none: nothing to show). */
  const showOnLoad = useCallback((verse: number | null) => {
    pendingTarget.current = verse;
  }, []);

  useEffect(() => {
    const n = pendingTarget.current;
    if (n === null || loading || numbers.length === 0) return;
    pendingTarget.current = null;
    if (lastClicked.current === null && numbers.includes(n)) setSelection([n]);
    setFlash(n);
    const off = clock.setTimeout(() => setFlash((f) => (f === n ? null : f)), TARGET_HIGHLIGHT_MS);
    let tries = 0;
    let timer: TimerId = clock.setTimeout(function scroll() {
      const el = document.getElementById(cardId(n));
      if (el) el.scrollIntoView?.({ block: "center" });
      else if (tries++ < SCROLL_RETRIES) timer = clock.setTimeout(scroll, SCROLL_RETRY_MS);
    }, SCROLL_FIRST_MS);
    return () => {
      clock.clearTimeout(timer);
      void off;
    };
  }, [numbers, loading, clock]); // eslint-disable-line react-hooks/exhaustive-deps

  const click = (e: Modifiers, n: number) => {
    const now = clock.now();
    const last = lastClick.current;
    if (last && last.verse === n && now - last.time < MULTI_DOUBLE_CLICK_MS) {
      cancelReduce();
      lastClick.current = null;
      const several = (list: number[]) => list.length > 1 && list.includes(n);
      onProject(several(last.selection) ? last.selection : several(selection) ? selection : [n], n);
      return;
    }
    lastClick.current = { verse: n, time: now, selection };
    const ctrl = e.ctrlKey || e.metaKey;
    if (!ctrl && !e.shiftKey && selection.length > 1 && selection.includes(n)) {
      cancelReduce();
      reduceTimer.current = clock.setTimeout(() => {
        reduceTimer.current = null;
        setSelection([n]);
        lastClicked.current = n;
      }, REDUCE_SELECTION_MS);
      return;
    }
    setSelection(nextVerseSelection(selection, n, ctrl, e.shiftKey, lastClicked.current, numbers));
    lastClicked.current = n;
  };

  const key = (e: KeyboardEvent, n: number) => {
    if (e.key === "Enter") {
      e.preventDefault();
      onProject(selection.length > 1 && selection.includes(n) ? selection : [n], n);
    } else if (e.key === " ") {
      e.preventDefault();
      setSelection(nextVerseSelection(selection, n, true, e.shiftKey, lastClicked.current, numbers));
      lastClicked.current = n;
    }
  };

  /** The verses a click on `n` projects: the selection when `n` is in a selection of several. */
  const projectedWith = (n: number): number[] => (selection.length > 1 && selection.includes(n) ? selection : [n]);

  return { selection, several: selection.length > 1, flash, setFlash, clear, showOnLoad, click, key, projectedWith };
}
