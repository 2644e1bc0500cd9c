// The cards of the content view beside the library panel, which every kind's view draws with:
// the empty view, a slide's card with its bookmark star, and the bookmarks of a tab's slides.
import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical, Star } from "lucide-react";
import { useBeat } from "../../core/beat";
import { useLibrary } from "./context";
import { CARD_TITLE, pad2 } from "./cards";
import "./library.css";

// The loading state of a song lasts at least this long, and waits at least the second figure.
export const LOADING_MIN_MS = 160;
export const LOADING_WAIT_MIN_MS = 30;


export function useBookmarkIds(activeTab: string) {
  const lib = useLibrary();
  const [ids, setIds] = useState<ReadonlySet<string>>(() => new Set());
  useEffect(() => {
    let current = true;
    const load = () =>
      lib.bookmarks.getAllBookmarks().then(
        (list) => current && setIds(new Set(list.map((b) => b.id))),
        (e) => console.error("[SubPanel] Failed to load bookmarks:", e),
      );
    void load();
    const off = lib.bookmarks.subscribe(() => void load());
    return () => {
      current = false;
      off();
    };
  }, [activeTab, lib.bookmarks]);
  return { ids, setIds };
}

export function Empty({ title, line }: { title: string; line: string }) {
  return (
    <div className="kivo-cv-empty">
      <strong>{title}</strong>
      <span>{line}</span>
    </div>
  );
}

export interface CardProps {
  id: string;
  index: number;
  live: boolean;
  selected: boolean;
  bookmarked: boolean;
  onClick(e: MouseEvent): void;
  onGoLive(): void;
  onBookmark(): void;
  handle?: ReactNode;
  children: ReactNode;
}

// The live card's badge pulses with the page's beat for as long as the card is live.
function LiveBadge() {
  const ref = useRef<HTMLSpanElement>(null);
  useBeat(ref);
  return <span ref={ref} className="kivo-cv-live">LIVE</span>;
}

export function SlideCard({ id, index, live, selected, bookmarked, onClick, onGoLive, onBookmark, handle, children }: CardProps) {
  const starTitle = bookmarked ? "Remove bookmark" : "Bookmark slide";
  return (
    <div id={id} className="kivo-cv-card" title={CARD_TITLE} data-live={live || undefined} data-selected={selected || undefined} onClick={onClick}>
      <div className="kivo-cv-card-head">
        {handle}
        <span className="kivo-cv-label">Slide {pad2(index + 1)}</span>
        <button type="button" className="kivo-lib-icon kivo-lib-star" data-on={bookmarked || undefined} title={starTitle} aria-label={starTitle}
          onPointerDown={(e) => e.stopPropagation()} onClick={(e) => { e.stopPropagation(); onBookmark(); }}>
          <Star size={12} fill={bookmarked ? "currentColor" : "none"} />
        </button>
        {live ? (
          <LiveBadge />
        ) : (
          <button type="button" className="kivo-cv-golive" title="Go Live immediately"
            onPointerDown={(e) => e.stopPropagation()} onClick={(e) => { e.stopPropagation(); onGoLive(); }}>GO LIVE</button>
        )}
      </div>
      {children}
    </div>
  );
}

/** Adds or removes one slide's bookmark; tells the page. */
export function useSlideBookmark(activeTab: string) {
  const lib = useLibrary();
  const { ids, setIds } = useBookmarkIds(activeTab);
  const toggle = async (record: { id: string; tab: string; contentId: string; slide: number; title: string; subtitle: string; previewText: string }) => {
    try {
      if (ids.has(record.id)) {
        await lib.bookmarks.removeBookmark(record.id);
        setIds((s) => new Set([...s].filter((x) => x !== record.id)));
        lib.notify.message("Bookmark removed", { duration: 3000 });
      } else {
        await lib.bookmarks.addBookmark({ ...record, timestamp: lib.clock.now() });
        setIds((s) => new Set([...s, record.id]));
        lib.notify.success("Bookmark saved", { description: record.title, duration: 5000 });
      }
    } catch (e) {
      const text = e instanceof Error ? e.message : String(e ?? "");
      lib.notify.error("Could not save bookmark", { description: text.trim() ? text : "Please try again" });
    }
  };
  return { ids, toggle };
}

export function SortableNoteCard({ index, children }: { index: number; children(handle: ReactNode): ReactNode }) {
  const s = useSortable({ id: `note-slide-${index}` });
  const handle = (
    <span className="kivo-bm-grip" title="Drag to reorder note slide" {...s.attributes} {...s.listeners}><GripVertical size={12} /></span>
  );
  return (
    <div ref={s.setNodeRef} style={{ transform: CSS.Transform.toString(s.transform), transition: s.transition, opacity: s.isDragging ? 0.6 : 1 }}>
      {children(handle)}
    </div>
  );
}

