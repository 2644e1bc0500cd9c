// What the content view's cards share: their inputs, the click rule and keeping the current card in sight.
import { useEffect, useMemo } from "react";
import { ClickTracker, cardClick, type ClickInput } from "../../core/listRules";
import { useLibrary } from "./context";

export interface ContentViewProps {
  /** The effective tab: "songs", "notes" or "powerpoint". */
  activeTab: string;
  contextId: string;
  currentSlide: number;
  liveItem?: string;
  liveTab?: string;
  liveSlide?: number;
  isProjecting?: boolean;
  selectedItemId?: string;
  onSelectItem(id: string, slide?: number): void;
  onQuickLive(tab: string, id: string, slide?: number, loop?: boolean): void;
}

export const CARD_TITLE = "Click to preview · Double-click to go live";
/** A slide's 1-based number, two digits at least. */
export const pad2 = (n: number) => String(n).padStart(2, "0");

/** The click rule of the cards, kept for the view's life. */
export function useCardClick() {
  const lib = useLibrary();
  const tracker = useMemo(() => new ClickTracker(() => lib.clock.now()), [lib.clock]);
  return (id: string, preview: () => void, live: () => void, input?: ClickInput) => cardClick(tracker, id, preview, live, input);
}

/** Scrolls the card of the current slide into view on the next frame. */
export function useCurrentInSight(prefix: string, current: number, length: number, tab: string) {
  useEffect(() => {
    if (current < 0) return;
    const id = requestAnimationFrame(() => {
      const el = document.getElementById(`${prefix}${current}`) as (HTMLElement & { scrollIntoView?: (o?: unknown) => void }) | null;
      el?.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
    });
    return () => cancelAnimationFrame(id);
  }, [prefix, current, length, tab]);
}

