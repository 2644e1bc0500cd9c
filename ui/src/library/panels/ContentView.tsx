// The content view beside the library panel: the lyric slides of a song, the paragraphs of a
// note or the slides of a presentation, each a card that previews on a click and goes live on a
// second click or its GO LIVE button.
import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, arrayMove, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical, Star } from "lucide-react";
import { useBeat } from "../../core/beat";
import { displayRichText, hasMarkup } from "../../core/richText";
import type { Note } from "../notes";
import { songSlides, type Song } from "../songs";
import { useLibrary } from "./context";
import { PresentationSlideList } from "./PresentationSlideList";
import "./library.css";
import { CARD_TITLE, pad2, useCardClick, useCurrentInSight, type ContentViewProps } from "./cards";
import { isKind, KINDS } from "../../content/kinds";

// The loading state of a song lasts at least this long, and waits at least the second figure.
const LOADING_MIN_MS = 160;
const LOADING_WAIT_MIN_MS = 30;

export type { ContentViewProps } from "./cards";

function useBookmarkIds(activeTab: string) {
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

export function ContentView(props: ContentViewProps) {
  if (isKind(props.activeTab, KINDS.song)) return <SongView {...props} />;
  if (isKind(props.activeTab, KINDS.note)) return <NoteView {...props} />;
  if (isKind(props.activeTab, KINDS.slide)) return <PresentationSlideList {...props} />;
  return null;
}

function Empty({ title, line }: { title: string; line: string }) {
  return (
    <div className="kivo-cv-empty">
      <strong>{title}</strong>
      <span>{line}</span>
    </div>
  );
}

interface CardProps {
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

function SlideCard({ id, index, live, selected, bookmarked, onClick, onGoLive, onBookmark, handle, children }: CardProps) {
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
function useSlideBookmark(activeTab: string) {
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

function SongView(props: ContentViewProps) {
  const lib = useLibrary();
  const click = useCardClick();
  const [song, setSong] = useState<Song | null>(null);
  const [loading, setLoading] = useState(false);
  const { ids, toggle } = useSlideBookmark(props.activeTab);
  const ctx = props.contextId;

  useEffect(() => {
    if (!ctx) {
      setSong(null);
      setLoading(false);
      return;
    }
    let current = true;
    let timer: number | null = null;
    setLoading(true);
    const started = lib.clock.now();
    const cached = lib.songs.getSongSync(ctx);
    (cached ? Promise.resolve(cached) : lib.songs.getSongById(ctx)).then(
      (found) => {
        if (!current) return;
        const wait = Math.max(LOADING_MIN_MS - (lib.clock.now() - started), LOADING_WAIT_MIN_MS);
        timer = lib.clock.setTimeout(() => {
          if (!current) return;
          setSong(found ?? null);
          setLoading(false);
        }, wait);
      },
      () => current && setLoading(false),
    );
    return () => {
      current = false;
      lib.clock.clearTimeout(timer);
    };
  }, [ctx, lib]);

  useEffect(
    () =>
      lib.songs.subscribe((n) => {
        if (n.id !== ctx) return;
        setSong(n.kind === "updated" ? n.song : null);
      }),
    [ctx, lib.songs],
  );

  const slides = song ? songSlides(song) : [];
  useCurrentInSight("subpanel-song-item-", props.currentSlide, slides.length, props.activeTab);

  if (loading || (song && song.id !== ctx)) {
    return (
      <div className="kivo-cv" data-view="songs" data-loading="">
        <div className="kivo-cv-pulse" />
        <div className="kivo-cv-header"><strong>Loading lyrics...</strong></div>
        {[0, 1, 2, 3].map((i) => <div key={i} className="kivo-cv-card kivo-cv-placeholder" />)}
      </div>
    );
  }
  if (!song) return <Empty title="Select a song" line="to view lyrics" />;

  const liveSong = !!props.isProjecting && isKind(props.liveTab, KINDS.song) && (props.liveItem === song.id || String(props.liveItem ?? "").startsWith(`songs:${song.id}`));
  return (
    <div className="kivo-cv" data-view="songs">
      <div className="kivo-cv-header">
        <strong>{song.title}</strong> <span>({slides.length} slides)</span>
        {song.artist && <div className="kivo-cv-sub">{song.artist}</div>}
      </div>
      {slides.map((text, i) => {
        const bid = `songs:${song.id}:${i + 1}`;
        return (
          <SlideCard key={i} id={`subpanel-song-item-${i}`} index={i} live={liveSong && props.liveSlide === i} selected={props.currentSlide === i}
            bookmarked={ids.has(bid)}
            onClick={(e) => click(`${song.id}-${i}`, () => props.onSelectItem(song.id, i), () => props.onQuickLive("songs", song.id, i), e)}
            onGoLive={() => props.onQuickLive("songs", song.id, i)}
            onBookmark={() => void toggle({
              id: bid, tab: "songs", contentId: song.id, slide: i + 1, title: song.title,
              subtitle: text ? `SLIDE ${i + 1}: ${text.slice(0, 60)}...` : `SLIDE ${i + 1}`, previewText: text,
            })}>
            <div className="kivo-cv-text kivo-cv-lines-4">{text}</div>
          </SlideCard>
        );
      })}
    </div>
  );
}

function SortableNoteCard({ index, children }: { index: number; children(handle: ReactNode): ReactNode }) {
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

function NoteView(props: ContentViewProps) {
  const lib = useLibrary();
  const click = useCardClick();
  const [note, setNote] = useState<Note | null>(null);
  const { ids, toggle } = useSlideBookmark(props.activeTab);
  const ctx = props.contextId.replace(/^note:/, "");
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));
  const latest = useRef(ctx);
  latest.current = ctx;

  useEffect(() => {
    if (!ctx) {
      setNote(null);
      return;
    }
    let current = true;
    lib.notes.getNoteById(ctx).then(
      (n) => current && setNote(n ?? null),
      (e) => console.error("[SubPanel] Failed to load note:", e),
    );
    return () => {
      current = false;
    };
  }, [ctx, lib.notes]);

  useEffect(
    () =>
      lib.notes.subscribe((n) => {
        if (n.id !== latest.current) return;
        setNote(n.kind === "updated" ? n.note : null);
      }),
    [lib.notes],
  );

  const paragraphs = note ? lib.notes.splitSlides(note.content ?? "") : [];
  useCurrentInSight("subpanel-note-item-", props.currentSlide, paragraphs.length, props.activeTab);
  if (!note) return <Empty title="Select a note" line="to view content" />;

  const item = `note:${note.id}`;
  const liveNote = !!props.isProjecting && isKind(props.liveTab, KINDS.note) && (props.liveItem === note.id || props.liveItem === item);
  const ids_ = paragraphs.map((_, i) => `note-slide-${i}`);
  const onDragEnd = async (e: DragEndEvent) => {
    const from = ids_.indexOf(String(e.active.id));
    const to = e.over ? ids_.indexOf(String(e.over.id)) : -1;
    if (from < 0 || to < 0 || from === to) return;
    const content = arrayMove(paragraphs, from, to).join("\n\n");
    try {
      const next = { ...note, content };
      setNote(next);
      await lib.notes.updateNote(next);
      lib.notify.success("Note slides reordered");
    } catch (err) {
      lib.notify.error("Failed to reorder note slides", { description: String(err) });
    }
  };
  return (
    <div className="kivo-cv" data-view="notes">
      <div className="kivo-cv-header">
        <strong>{note.title}</strong> <span>({paragraphs.length} slides)</span>
        <div className="kivo-cv-sub">Quick Note</div>
      </div>
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={(e) => void onDragEnd(e)}>
        <SortableContext items={ids_} strategy={verticalListSortingStrategy}>
          {paragraphs.map((text, i) => {
            const bid = `notes:${note.id}:${i + 1}`;
            const plain = text.replace(/<[^>]*>/g, "").trim();
            return (
              <SortableNoteCard key={`${i}-${text.length}`} index={i}>
                {(handle) => (
                  <SlideCard id={`subpanel-note-item-${i}`} index={i} live={liveNote && props.liveSlide === i} selected={props.currentSlide === i}
                    bookmarked={ids.has(bid)} handle={handle}
                    onClick={(e) => click(`${item}-${i}`, () => props.onSelectItem(item, i), () => props.onQuickLive("notes", item, i), e)}
                    onGoLive={() => props.onQuickLive("notes", item, i)}
                    onBookmark={() => void toggle({
                      id: bid, tab: "notes", contentId: note.id, slide: i + 1, title: note.title,
                      subtitle: plain ? `PARAGRAPH ${i + 1}: ${plain.slice(0, 60)}...` : `PARAGRAPH ${i + 1}`, previewText: text,
                    })}>
                    {hasMarkup(text) ? (
                      <div className="kivo-cv-text kivo-cv-lines-6" dangerouslySetInnerHTML={{ __html: displayRichText(text) }} />
                    ) : (
                      <div className="kivo-cv-text kivo-cv-lines-6">{text}</div>
                    )}
                  </SlideCard>
                )}
              </SortableNoteCard>
            );
          })}
        </SortableContext>
      </DndContext>
    </div>
  );
}
