// A presentation's tab, and its slides in the content view: page jump, the automatic slideshow with its
// interval, loop and per-slide timers, reordering, deletion and video slides.
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, arrayMove, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { Clock3, GripVertical, Pause, Play, Presentation as PresentationIcon, Trash2, Video, X } from "lucide-react";
import { getHost } from "../../bridge";
import { useConfirm } from "../../core/ConfirmProvider";
import { consoleCommands } from "../../core/consoleCommands";
import { errorText } from "../libraryText";
import { makeVideoThumbnail, type Presentation, type PresentationSlide } from "../presentationService";
import { useLibrary } from "../panels/context";
import { CARD_TITLE, pad2, useCardClick, useCurrentInSight, type ContentViewProps } from "../panels/cards";
import { isKind, KINDS } from "../../content/kinds";
import type { LibraryFaces } from "./face";

export const INTERVAL_CHOICES = [3, 5, 10, 15, 30] as const;
export const TIMER_CHOICES = [2, 5, 10, 30] as const;
const VIDEO_EXTENSIONS = ["mp4", "mov", "webm", "m4v"];
const VIDEO_TYPES = "video/mp4,video/quicktime,video/webm,video/m4v";

/** A slide's display time: its own duration, else the interval, else 5 s. */
export function slideSeconds(slide: PresentationSlide | undefined, interval: number | undefined): number {
  const own = Number(slide?.duration);
  if (own > 0) return own;
  return interval && interval > 0 ? interval : 5;
}

/** The page-jump text as a 0-based slide index, or null when it names no slide. */
export function pageJumpIndex(text: string, count: number): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const n = parseInt(text, 10);
  return n >= 1 && n <= count ? n - 1 : null;
}

const titleFromName = (name: string) => name.replace(/^.*[\\/]/, "").replace(/\.[^.]*$/, "") || "Video Slide";

export function PresentationSlideList(props: ContentViewProps) {
  const lib = useLibrary();
  const confirm = useConfirm();
  const click = useCardClick();
  const ctx = props.contextId;
  const [presentation, setPresentation] = useState<Presentation | null>(null);
  const [slides, setSlides] = useState<PresentationSlide[]>([]);
  const [running, setRunning] = useState(false);
  const [optionsOpen, setOptionsOpen] = useState(false);
  const [interval, setIntervalSecs] = useState(5);
  const [loop, setLoop] = useState(true);
  const [countdown, setCountdown] = useState(5);
  const [timerAt, setTimerAt] = useState<number | null>(null);
  const [timerText, setTimerText] = useState("");
  const [jump, setJump] = useState("1");
  const jumpRef = useRef<HTMLInputElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const insertAt = useRef(0);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));

  // Loading for the context; a result for an older context is dropped.
  useEffect(() => {
    setRunning(false);
    if (!isKind(props.activeTab, KINDS.slide) || !ctx) {
      setPresentation(null);
      setSlides([]);
      return;
    }
    let current = true;
    Promise.all([lib.presentations.getPresentationById(ctx), lib.presentations.getSlides(ctx)]).then(
      ([p, list]) => {
        if (!current) return;
        setPresentation(p ?? null);
        setSlides(list);
        if (p?.autoSlideInterval) setIntervalSecs(p.autoSlideInterval);
        if (typeof p?.autoSlideLoop === "boolean") setLoop(p.autoSlideLoop);
      },
      () => current && lib.notify.error("Failed to load presentation slides"),
    );
    return () => {
      current = false;
    };
  }, [ctx, props.activeTab, lib]);

  useEffect(
    () =>
      lib.presentations.subscribe((n) => {
        if (!ctx || n.id !== ctx) return;
        if (n.kind === "deleted") {
          setPresentation(null);
          setSlides([]);
          return;
        }
        if (n.slides) setSlides(n.slides);
        else void lib.presentations.getSlides(ctx).then(setSlides);
        if (n.presentation) setPresentation(n.presentation);
        else void lib.presentations.getPresentationById(ctx).then((p) => setPresentation(p ?? null));
      }),
    [ctx, lib.presentations],
  );

  const current = Math.max(0, props.currentSlide ?? 0);
  useEffect(() => setJump(String(current + 1)), [current]);
  useCurrentInSight("subpanel-ppt-item-", props.currentSlide, slides.length, props.activeTab);

  const itemId = (i: number) => `ppt:${ctx}:${i}`;
  const goTo = (i: number) => {
    props.onSelectItem(itemId(i), i);
    props.onQuickLive("powerpoint", itemId(i), i);
  };

  // The slideshow: every second the countdown falls; at zero the next slide goes live.
  useEffect(() => {
    if (!running || slides.length === 0 || !ctx) return;
    const d = slideSeconds(slides[current], interval);
    let elapsed = 0;
    setCountdown(d);
    const id = lib.clock.setInterval(() => {
      elapsed += 1;
      setCountdown(Math.max(0, d - elapsed));
      if (elapsed < d) return;
      lib.clock.clearInterval(id);
      const next = current + 1;
      if (next < slides.length) goTo(next);
      else if (loop) goTo(0);
      else {
        setRunning(false);
        lib.notify.message("Slideshow completed");
      }
    }, 1000);
    return () => lib.clock.clearInterval(id);
  }, [running, current, slides, interval, loop, ctx]); // eslint-disable-line react-hooks/exhaustive-deps

  const toggleShow = () => {
    setRunning((r) => {
      if (r) lib.notify.message("Auto-slide paused");
      else {
        setCountdown(slideSeconds(slides[current], interval));
        lib.notify.success(`Auto-slide active (${interval}s per slide)`);
      }
      return !r;
    });
  };
  const toggleRef = useRef(toggleShow);
  toggleRef.current = toggleShow;
  useEffect(
    () =>
      consoleCommands.subscribe((c) => {
        if (c.kind === "toggle-auto-slide" && slides.length > 0) toggleRef.current();
      }),
    [slides.length],
  );

  // Escape elsewhere empties the page-jump field.
  useEffect(() => {
    const on = (e: KeyboardEvent) => {
      if (e.key === "Escape" && e.target !== jumpRef.current) setJump((j) => (j ? "" : j));
    };
    window.addEventListener("keydown", on);
    return () => window.removeEventListener("keydown", on);
  }, []);

  if (!presentation || slides.length === 0) {
    return (
      <div className="kivo-cv-empty">
        <strong>Select a presentation</strong>
        <span>to view slides</span>
      </div>
    );
  }
  const p = presentation;
  const pdf = p.type === "pdf";

  const store = (patch: Partial<Presentation>) => {
    const next = { ...p, ...patch };
    setPresentation(next);
    lib.presentations.updatePresentation(next).catch((e) => console.warn("[SubPanel] Failed to store slideshow options:", e));
  };
  const chooseInterval = (n: number) => {
    setIntervalSecs(n);
    if (running) setCountdown(n);
    store({ autoSlideInterval: n });
    lib.notify.success(`Timer set to ${n}s`);
  };
  const flipLoop = () => {
    const next = !loop;
    setLoop(next);
    store({ autoSlideLoop: next });
    lib.notify.success(next ? "Looping enabled" : "Looping disabled");
  };

  const commitJump = () => {
    const i = pageJumpIndex(jump, slides.length);
    if (i === null) setJump(String(current + 1));
    else props.onSelectItem(itemId(i), i);
  };

  const saveTimer = async (position: number, seconds: number | undefined) => {
    try {
      setSlides(await lib.presentations.updateSlideDuration(p.id, position, seconds));
      setTimerAt(null);
      lib.notify.success(seconds === undefined ? "Reset to default timer" : `Slide ${position + 1} timer: ${seconds}s`);
    } catch {
      lib.notify.error("Failed to set slide duration");
    }
  };

  const removeSlide = async (position: number) => {
    if (slides.length <= 1) {
      lib.notify.error("A presentation needs at least one slide — delete the presentation itself from the library.");
      return;
    }
    const ok = await confirm({
      title: "Delete Slide", message: `Delete slide ${position + 1}? This cannot be undone.`, confirmText: "Delete", cancelText: "Cancel", destructive: true,
    });
    if (!ok) return;
    try {
      const next = await lib.presentations.deleteSlide(p.id, slides[position].slideIndex ?? position, slides);
      setSlides(next);
      setPresentation({ ...p, slideCount: next.length });
      if (current > next.length - 1) {
        const last = Math.max(0, next.length - 1);
        props.onSelectItem(itemId(last), last);
      }
      lib.notify.success(`Slide ${position + 1} deleted`);
    } catch (e) {
      lib.notify.error(errorText(e) || "Failed to delete slide");
    }
  };

  const insertFrom = async (source: string | File, name: string, position: number) => {
    const title = titleFromName(name);
    const poster = await makeVideoThumbnail(source);
    const path = typeof source === "string" ? source : URL.createObjectURL(source);
    setSlides(await lib.presentations.insertVideoSlide(p.id, position, path, title, undefined, poster));
    lib.notify.success(`Inserted video slide at position ${position + 1}`, { id: "insert-video" });
  };

  const insertVideo = async (position: number) => {
    insertAt.current = position;
    const dialog = (getHost() as unknown as { dialog?: { open(o: unknown): Promise<unknown> } } | undefined)?.dialog;
    if (dialog) {
      try {
        const chosen = await dialog.open({ multiple: false, filters: [{ name: "Videos", extensions: VIDEO_EXTENSIONS }] });
        const path = Array.isArray(chosen) ? chosen[0] : chosen;
        if (!path) return;
        lib.notify.loading("Inserting video slide…", { id: "insert-video" });
        await insertFrom(String(path), String(path), position);
        return;
      } catch (e) {
        console.warn("[SubPanel] Host file dialog or insertion failed; using the file picker:", e);
      }
    }
    if (picker.current) {
      picker.current.value = "";
      picker.current.click();
    }
  };

  const picked = async (file: File | undefined) => {
    if (!file) return;
    lib.notify.loading("Processing video slide…", { id: "insert-video" });
    try {
      const path = (file as { path?: unknown }).path;
      await insertFrom(typeof path === "string" && path ? path : file, file.name, insertAt.current);
    } catch (e) {
      console.error("Failed to insert video slide:", e);
      lib.notify.error("Failed to insert video slide", { id: "insert-video" });
    }
  };

  const ids = slides.map((s, i) => `ppt-slide-${s.slideIndex ?? i}`);
  const onDragEnd = async (e: DragEndEvent) => {
    const from = ids.indexOf(String(e.active.id));
    const to = e.over ? ids.indexOf(String(e.over.id)) : -1;
    if (from < 0 || to < 0 || from === to) return;
    const next = arrayMove(slides, from, to).map((s, i) => ({ ...s, slideIndex: i }));
    setSlides(next);
    try {
      await lib.presentations.saveSlidesOrder(next);
      lib.notify.success("Presentation slides reordered");
    } catch (err) {
      lib.notify.error("Failed to reorder slides", { description: errorText(err) });
    }
  };

  const liveOf = (i: number) =>
    (isKind(props.liveTab, KINDS.slide) || !!props.isProjecting) && String(props.liveItem ?? "").startsWith(`ppt:${p.id}`) && props.liveSlide === i;
  const m = slideSeconds(slides[current], interval);

  return (
    <div className="kivo-cv" data-view="powerpoint">
      <div className="kivo-cv-header kivo-ppt-header">
        <strong>{p.name || "Presentation"}</strong>
        {pdf && <span className="kivo-badge">PDF</span>}
        <span>({slides.length} {pdf ? "pages" : "slides"})</span>
        <span className="kivo-ppt-jump">
          <input ref={jumpRef} aria-label="Go to slide" value={jump} onChange={(e) => setJump(e.target.value)} onBlur={commitJump}
            onKeyDown={(e) => {
              if (e.key === "Enter") commitJump();
              else if (e.key === "Escape") e.currentTarget.blur();
            }} />
          / {slides.length}
        </span>
        <button type="button" title="Insert video slide into presentation" onClick={() => void insertVideo(slides.length)}><Video size={12} /> Video</button>
        <button type="button" data-on={running || undefined} title={running ? "Pause Auto-Slideshow" : "Start Auto-Slideshow"} onClick={toggleShow}>
          {running ? <Pause size={12} /> : <Play size={12} />} {running ? "Running" : "Auto"}
        </button>
        <button type="button" title="Show/Hide slide interval & auto-slide options" onClick={() => setOptionsOpen((o) => !o)}>
          <Clock3 size={12} /> {interval}s
        </button>
        <input ref={picker} type="file" hidden accept={VIDEO_TYPES} data-upload="video" onChange={(e) => void picked(e.currentTarget.files?.[0])} />
      </div>
      {(optionsOpen || running) && (
        <div className="kivo-ppt-options">
          <span>Interval:</span>
          {INTERVAL_CHOICES.map((n) => (
            <button key={n} type="button" data-on={interval === n || undefined} title={`Set slide interval to ${n} seconds`} onClick={() => chooseInterval(n)}>{n}s</button>
          ))}
          <button type="button" data-on={loop || undefined} title={loop ? "Looping: Enabled" : "Looping: Disabled"} onClick={flipLoop}>{loop ? "Loop On" : "Loop Off"}</button>
          {running && (
            <div className="kivo-ppt-progress">
              <span>Next Slide</span>
              <span data-countdown="">{countdown}s / {m}s</span>
              <span className="kivo-ppt-bar"><span style={{ width: `${Math.min(100, Math.max(0, ((m - countdown) / m) * 100))}%` }} /></span>
            </div>
          )}
        </div>
      )}
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={(e) => void onDragEnd(e)}>
        <SortableContext items={ids} strategy={verticalListSortingStrategy}>
          {slides.map((s, i) => (
            <SlideRow key={ids[i]} sortId={ids[i]} slide={s} index={i} live={liveOf(i)} previewed={current === i && props.currentSlide !== undefined}
              interval={interval} editing={timerAt === i} timerText={timerText}
              onClick={(e) => click(itemId(i), () => props.onSelectItem(itemId(i), i), () => props.onQuickLive("powerpoint", itemId(i), i), e)}
              onInsertVideo={() => void insertVideo(i)}
              onDelete={() => void removeSlide(i)}
              onEditTimer={() => { setTimerAt(i); setTimerText(String(slideSeconds(s, interval))); }}
              onTimerText={setTimerText}
              onSaveTimer={(secs) => void saveTimer(i, secs)}
              onCloseTimer={() => setTimerAt(null)} />
          ))}
        </SortableContext>
      </DndContext>
    </div>
  );
}

interface RowProps {
  sortId: string;
  slide: PresentationSlide;
  index: number;
  live: boolean;
  previewed: boolean;
  interval: number;
  editing: boolean;
  timerText: string;
  onClick(e: MouseEvent): void;
  onInsertVideo(): void;
  onDelete(): void;
  onEditTimer(): void;
  onTimerText(t: string): void;
  onSaveTimer(seconds: number | undefined): void;
  onCloseTimer(): void;
}

function SlideRow(r: RowProps) {
  const s = useSortable({ id: r.sortId });
  const n = r.index + 1;
  const own = Number(r.slide.duration) > 0;
  const secs = slideSeconds(r.slide, r.interval);
  const video = r.slide.type === "video";
  const typed = () => {
    const v = parseInt(r.timerText, 10);
    if (!Number.isFinite(v)) {
      r.onTimerText(String(secs));
      return;
    }
    r.onSaveTimer(Math.min(600, Math.max(1, v)));
  };
  return (
    <div ref={s.setNodeRef} style={{ transform: CSS.Transform.toString(s.transform), transition: s.transition, opacity: s.isDragging ? 0.6 : 1 }}>
      <button type="button" className="kivo-ppt-insert" title={`Insert video before slide ${n}`} onClick={r.onInsertVideo}>+ Insert Video</button>
      <div id={`subpanel-ppt-item-${r.index}`} className="kivo-cv-card kivo-ppt-card" title={CARD_TITLE} data-live={r.live || undefined}
        data-selected={r.previewed || undefined} onClick={r.onClick}>
        <div className="kivo-ppt-picture" data-video={video || undefined}>
          {r.slide.html ? <img src={r.slide.html} alt="" /> : <span>Slide {n}</span>}
          {video && <span className="kivo-ppt-play"><Play size={18} /></span>}
        </div>
        <div className="kivo-cv-card-head">
          <span className="kivo-bm-grip" title="Drag to reorder slide" {...s.attributes} {...s.listeners}><GripVertical size={12} /></span>
          <span className="kivo-cv-label">{pad2(n)}</span>
          {video && <span className="kivo-badge">Video</span>}
          <span className="kivo-cv-sub">{video ? r.slide.videoTitle || "Video Slide" : "Slide"}</span>
          {r.live ? <span className="kivo-cv-live">LIVE</span> : r.previewed ? <span className="kivo-cv-preview">PREVIEW</span> : null}
          <button type="button" className="kivo-ppt-timer" data-own={own || undefined} title={`Slide timer: ${secs}s. Click to customize.`}
            onPointerDown={(e) => e.stopPropagation()} onClick={(e) => { e.stopPropagation(); r.onEditTimer(); }}>{secs}s</button>
          <button type="button" className="kivo-lib-icon" title={`Delete slide ${n}`} aria-label={`Delete slide ${n}`}
            onPointerDown={(e) => e.stopPropagation()} onClick={(e) => { e.stopPropagation(); r.onDelete(); }}>
            <Trash2 size={12} /><span className="kivo-sr">Delete slide {n}</span>
          </button>
        </div>
        {r.editing && (
          <div className="kivo-ppt-timer-editor" onClick={(e) => e.stopPropagation()} onPointerDown={(e) => e.stopPropagation()}>
            {TIMER_CHOICES.map((c) => <button key={c} type="button" onClick={() => r.onSaveTimer(c)}>{c}s</button>)}
            <input type="number" min={1} max={600} aria-label="Slide timer seconds" value={r.timerText} onChange={(e) => r.onTimerText(e.target.value)}
              onKeyDown={(e) => { if (e.key === "Enter") typed(); }} />
            <button type="button" onClick={typed}>Save</button>
            <button type="button" title="Reset to default timer" onClick={() => r.onSaveTimer(undefined)}>Reset</button>
            <button type="button" className="kivo-lib-icon" aria-label="Close timer editor" onClick={r.onCloseTimer}><X size={12} /></button>
          </div>
        )}
      </div>
    </div>
  );
}

export const slide: LibraryFaces = {
  tab: { label: "Slides", short: "Slides", icon: PresentationIcon, place: 5 },
  list: "slides",
  content: PresentationSlideList,
};
