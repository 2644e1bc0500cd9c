// A note in the content view: its paragraphs, each a card that previews on a click and goes live
// on a second click, in an order the operator drags; the live note's live paragraph marked.
import { useEffect, useRef, useState } from "react";
import { NotebookPen } from "lucide-react";
import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, arrayMove, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { displayRichText, hasMarkup } from "../../core/richText";
import type { Note } from "../notes";
import { useLibrary } from "../panels/context";
import { useCardClick, useCurrentInSight, type ContentViewProps } from "../panels/cards";
import { Empty, SlideCard, SortableNoteCard, useSlideBookmark } from "../panels/contentCards";
import { isKind, KINDS } from "../../content/kinds";
import type { LibraryFaces } from "./face";

export function NoteView(props: ContentViewProps) {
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

export const note: LibraryFaces = {
  tab: { label: "Notes", short: "Notes", icon: NotebookPen, place: 2 },
  list: "notes",
  content: NoteView,
  // A note's bookmark names its paragraph from 1 and previews the note.
  bookmark: { icon: NotebookPen, slideFromOne: true, previewContext: (item) => item },
};
