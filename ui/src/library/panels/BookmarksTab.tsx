// The Bookmarks tab: the bookmark list in its own order, sortable, with text export and import.
import { useEffect, useMemo, useRef } from "react";
import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, arrayMove, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { Download, GripVertical, Upload, X } from "lucide-react";
import { DeferredClick } from "../../core/listRules";
import type { Bookmark } from "../bookmarks";
import { useLibrary, type LibraryCallbacks } from "./context";
import { LIBRARY_TABS, libraryFaces } from "../kinds";

export { bibleBookmarkChapter, bibleBookmarkTarget } from "../kinds/verse";

/** The kinds a bookmark may be of, by their types: a bookmark's id starts with its kind's type. */
const BOOKMARK_KINDS = LIBRARY_TABS.filter((t) => libraryFaces(t.id)?.bookmark).map((t) => t.id);
const KIND_PREFIX = new RegExp(`^(${BOOKMARK_KINDS.join("|")}):`);

/** The item a bookmark stands for: its contentId, else its id without the tab prefix. */
export function bookmarkItemId(b: Bookmark): string {
  return b.contentId || b.id.replace(KIND_PREFIX, "");
}

/**
 * The slide a bookmark hands on: Bible bookmarks keep their verse number; songs and notes store
 * slide numbers from 1, which become the 0-based index the console takes.
 */
export function bookmarkSlide(b: Bookmark): number | undefined {
  if (typeof b.slide !== "number") return undefined;
  return libraryFaces(b.tab)?.bookmark?.slideFromOne ? Math.max(0, b.slide - 1) : b.slide;
}

/** Today's calendar date in UTC as YYYY-MM-DD. */
export const exportDate = (now: number) => new Date(now).toISOString().slice(0, 10);

interface BookmarksTabProps extends LibraryCallbacks {
  selectedItemId: string;
  selectedVersion?: string;
  bookmarks: Bookmark[];
  setBookmarks(list: Bookmark[]): void;
  reload(): Promise<void>;
}

export function BookmarksTab(props: BookmarksTabProps) {
  const lib = useLibrary();
  const input = useRef<HTMLInputElement>(null);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 8 } }));
  const ids = props.bookmarks.map((b) => b.id);

  const preview = (b: Bookmark) => {
    const item = bookmarkItemId(b);
    const context = libraryFaces(b.tab)?.bookmark?.previewContext?.(item);
    if (typeof context === "string") props.onSelectContext(context);
    props.onSelectItem(item, bookmarkSlide(b));
  };

  const live = (b: Bookmark) => {
    const item = bookmarkItemId(b);
    const slide = bookmarkSlide(b);
    const target = libraryFaces(b.tab)?.bookmark?.liveTarget?.(item, props.selectedVersion ?? "") ?? null;
    if (target) {
      if (target.version && target.version !== (props.selectedVersion ?? "").toUpperCase()) props.onVersionChange?.(target.version);
      props.onSelectContext(target.context);
    } else props.onSelectContext(item);
    props.onTabChange(b.tab, true);
    props.onSelectItem(item, slide);
    props.onQuickLive(b.tab, item, slide ?? 0);
  };

  const onDragEnd = (e: DragEndEvent) => {
    const to = e.over ? ids.indexOf(String(e.over.id)) : -1;
    const from = ids.indexOf(String(e.active.id));
    if (from < 0 || to < 0 || from === to) return;
    const next = arrayMove(props.bookmarks, from, to);
    props.setBookmarks(next);
    lib.bookmarks.reorderBookmarks(next).then(
      () => lib.notify.success("Bookmark order saved"),
      (err) => lib.notify.error("Failed to save bookmark order", { description: String(err) }),
    );
  };

  const exportText = async () => {
    try {
      lib.download(`kivo_bookmarks_${exportDate(lib.clock.now())}.txt`, await lib.bookmarks.exportBookmarksToText());
      lib.notify.success("Bookmarks exported as text");
    } catch {
      lib.notify.error("Failed to export bookmarks");
    }
  };

  const importText = async (el: HTMLInputElement) => {
    const file = el.files?.[0];
    if (!file) return;
    try {
      const r = await lib.bookmarks.importBookmarksFromText(await file.text());
      if (r.success) {
        lib.notify.success(`Successfully imported ${r.count} bookmarks`);
        await props.reload();
      } else lib.notify.error("Failed to import bookmarks. Invalid text format.");
    } catch {
      lib.notify.error("Failed to import bookmarks. Invalid text format.");
    } finally {
      el.value = "";
    }
  };

  return (
    <div className="kivo-lib-tab" data-tab-content="bookmarks">
      <div className="kivo-lib-header">
        <strong className="kivo-lib-heading">My Bookmarks</strong>
        <button type="button" className="kivo-lib-icon" title="Export Bookmarks (.txt)" aria-label="Export Bookmarks (.txt)" onClick={() => void exportText()}>
          <Download size={14} />
        </button>
        <button type="button" className="kivo-lib-icon" title="Import Bookmarks (.txt)" aria-label="Import Bookmarks (.txt)" onClick={() => input.current?.click()}>
          <Upload size={14} />
        </button>
        <input ref={input} type="file" hidden accept=".txt,text/plain" data-upload="bookmarks" onChange={(e) => void importText(e.currentTarget)} />
      </div>
      <div className="kivo-lib-list">
        {props.bookmarks.length === 0 ? (
          <div className="kivo-lib-empty">No bookmarks</div>
        ) : (
          <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
            <SortableContext items={ids} strategy={verticalListSortingStrategy}>
              {props.bookmarks.map((b) => (
                <BookmarkItem key={b.id} bookmark={b} selected={props.selectedItemId === bookmarkItemId(b)}
                  onSelect={() => preview(b)} onDoubleClick={() => live(b)}
                  onRemove={() => void props.reload()} />
              ))}
            </SortableContext>
          </DndContext>
        )}
      </div>
    </div>
  );
}

function BookmarkItem({ bookmark: b, selected, onSelect, onDoubleClick, onRemove }: {
  bookmark: Bookmark; selected: boolean; onSelect(): void; onDoubleClick(): void; onRemove(): void;
}) {
  const lib = useLibrary();
  const clicks = useMemo(() => new DeferredClick(lib.clock), [lib.clock]);
  useEffect(() => () => clicks.dispose(), [clicks]);
  const sortable = useSortable({ id: b.id });
  const Icon = libraryFaces(b.tab)?.bookmark?.icon;
  return (
    <div
      ref={sortable.setNodeRef}
      className="kivo-bm-item"
      data-bookmark-id={b.id}
      data-selected={selected || undefined}
      style={{ transform: CSS.Transform.toString(sortable.transform), transition: sortable.transition, opacity: sortable.isDragging ? 0.6 : 1 }}
      onClick={(e) => clicks.click(b.id, onSelect, onDoubleClick, e)}
    >
      <span className="kivo-bm-grip" title="Drag to reorder" {...sortable.attributes} {...sortable.listeners}><GripVertical size={12} /></span>
      {Icon && <Icon size={14} className="kivo-lib-row-icon" />}
      <span className="kivo-lib-row-text">
        <span className="kivo-lib-row-title">{b.title}</span>
        <span className="kivo-bm-meta">
          <span className="kivo-badge">{String(b.tab ?? "").toUpperCase()}</span>
          {b.subtitle && <span>{b.subtitle}</span>}
        </span>
        {b.previewText && <span className="kivo-bm-preview">{b.previewText}</span>}
      </span>
      <button type="button" className="kivo-lib-icon" title="Remove Bookmark" aria-label="Remove Bookmark"
        onPointerDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          lib.bookmarks.removeBookmark(b.id).then(onRemove, (err) => lib.notify.error("Could not remove bookmark", { description: String(err) }));
        }}>
        <X size={12} />
      </button>
    </div>
  );
}
