// The Slides tab: the presentations with their slide grids, the import tiles, selection and deletion.
import { typingInField } from "../../core/keys";
import { useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { ChevronDown, ChevronRight, FileText, Image, LoaderCircle, Presentation as PresentationIcon, Settings, Sparkles, Trash2 } from "lucide-react";
import { useConfirm } from "../../core/ConfirmProvider";
import { DeferredClick } from "../../core/listRules";
import { errorText } from "../libraryText";
import { PRESENTATION_FILE_ACCEPT, type Presentation, type PresentationSlide } from "../presentationService";
import { AiSlideWizard } from "../slideWizard/AiSlideWizard";
import { useLibrary, type LibraryCallbacks } from "./context";

export const IMAGE_LIMIT_BYTES = 5 * 1024 * 1024;
const IMAGE_TYPES = ["image/png", "image/jpeg", "image/jpg", "image/webp"];

/** The first picture over the size limit, as the message that stops an image import. */
export function oversizedImage(files: { name: string; size: number }[]): string | null {
  const big = files.find((f) => f.size > IMAGE_LIMIT_BYTES);
  return big ? `File "${big.name}" exceeds the 5MB size limit.` : null;
}

/** The name of an image presentation: the first file's name without extension, and " (Slides)". */
export function imagePresentationName(files: { name: string }[]): string {
  const first = files[0]?.name.replace(/\.[^.]*$/, "") || "Image";
  return `${first} (Slides)`;
}

/** A range selection: every position from the anchor (0 without one) to the clicked one. */
export function rangeSelection(selected: ReadonlySet<number>, anchor: number | null, to: number): Set<number> {
  const from = anchor ?? 0;
  const next = new Set(selected);
  for (let i = Math.min(from, to); i <= Math.max(from, to); i++) next.add(i);
  return next;
}

const readDataUrl = (file: File) =>
  new Promise<string>((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error(`Could not read ${file.name}`));
    r.readAsDataURL(file);
  });

interface SlidesTabProps extends LibraryCallbacks {
  selectedContextId: string;
  appSettings?: Record<string, unknown>;
  presentations: Presentation[];
  setPresentations(f: (list: Presentation[]) => Presentation[]): void;
}

export function SlidesTab(props: SlidesTabProps) {
  const lib = useLibrary();
  const confirm = useConfirm();
  const pdfInput = useRef<HTMLInputElement>(null);
  const pptInput = useRef<HTMLInputElement>(null);
  const imgInput = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState<{ kind: "pdf" | "ppt" | "img"; progress: number } | null>(null);
  // The AI slide wizard while it is open (its aspect ratio), and the presentation it made, taken
  // into the list when it closes.
  const [wizardRatio, setWizardRatio] = useState<string | null>(null);
  const made = useRef<Presentation | null>(null);

  // The PDF renderers start while the operator looks for a file, not after it is chosen.
  useEffect(() => lib.presentations.prepareImport(), [lib.presentations]);

  const adopt = (p: Presentation) => {
    props.setPresentations((list) => [p, ...list.filter((x) => x.id !== p.id)]);
    props.onSelectContext(p.id);
    props.onSelectItem(`ppt:${p.id}:0`, 0);
  };

  const upload = async (kind: "pdf" | "ppt", input: HTMLInputElement) => {
    const file = input.files?.[0];
    if (!file || busy) return;
    setBusy({ kind, progress: 10 });
    try {
      // Every step is shown: the last pages and the start of saving can arrive in one turn.
      const p = await lib.presentations.uploadPresentation(file, (_stage, pct) => flushSync(() => setBusy({ kind, progress: pct })));
      adopt(p);
      lib.notify.success(kind === "pdf" ? `PDF uploaded: ${p.slideCount} pages ready for presentation` : "Presentation uploaded successfully");
    } catch (e) {
      const m = errorText(e);
      console.error(kind === "pdf" ? "[LeftPanel] PDF upload error:" : "[LeftPanel] PPT upload error:", m);
      lib.notify.error(m || (kind === "pdf" ? "Failed to upload PDF" : "Failed to upload presentation"));
    } finally {
      setBusy(null);
      input.value = "";
    }
  };

  const images = async (input: HTMLInputElement) => {
    const files = Array.from(input.files ?? []);
    if (files.length === 0 || busy) return;
    setBusy({ kind: "img", progress: 0 });
    try {
      const tooBig = oversizedImage(files);
      if (tooBig) throw new Error(tooBig);
      const urls: string[] = [];
      for (const f of files) urls.push(await readDataUrl(f));
      adopt(await lib.presentations.createFromImages(imagePresentationName(files), urls));
      lib.notify.success("Image slideshow created successfully");
    } catch (e) {
      lib.notify.error(errorText(e) || "Failed to create presentation from images");
    } finally {
      setBusy(null);
      input.value = "";
    }
  };

  const wizard = () => {
    made.current = null;
    setWizardRatio(String(props.appSettings?.aspectRatio ?? "16:9"));
  };
  const closeWizard = () => {
    setWizardRatio(null);
    if (made.current) adopt(made.current);
  };

  const removePresentation = async (p: Presentation) => {
    const ok = await confirm({
      title: "Delete Presentation", message: "Are you sure you want to delete this presentation? All slides will be removed.",
      confirmText: "Delete", cancelText: "Cancel", destructive: true,
    });
    if (!ok) return;
    try {
      await lib.presentations.deletePresentation(p.id);
      props.setPresentations((list) => list.filter((x) => x.id !== p.id));
      props.onSelectContext("");
      lib.notify.success("Presentation deleted");
    } catch (e) {
      lib.notify.error(errorText(e) || "Failed to delete presentation");
    }
  };

  const tile = (kind: "pdf" | "ppt" | "img", idle: string, icon: React.ReactNode, open: () => void) => {
    const mine = busy?.kind === kind;
    const state = kind === "pdf" ? (busy?.progress ? `${busy.progress}%` : "Reading...") : kind === "ppt" ? (busy?.progress ? `${busy.progress}%` : "Processing...") : "Uploading...";
    return (
      <button type="button" className="kivo-lib-tile" data-busy={mine || undefined} onClick={() => { if (!mine) open(); }}>
        {mine ? <LoaderCircle size={14} className="kivo-spin" /> : icon}
        {mine ? state : idle}
      </button>
    );
  };

  return (
    <div className="kivo-lib-tab" data-tab-content="powerpoint">
      <div className="kivo-lib-header">
        <strong className="kivo-lib-heading">Presentations</strong>
        <button type="button" className="kivo-lib-icon" title="Slide Transition Settings" aria-label="Slide Transition Settings" onClick={() => props.onOpenStyleSettings("slides")}>
          <Settings size={14} />
        </button>
      </div>
      <div className="kivo-lib-list">
        {props.presentations.length === 0 ? (
          <div className="kivo-lib-empty">
            <strong>No presentations available</strong>
            <span>Upload a PDF or PPTX to get started</span>
          </div>
        ) : (
          props.presentations.map((p) => (
            <PresentationItem key={p.id} presentation={p} selected={props.selectedContextId === p.id}
              onSingleClick={(tab, id, slide) => props.onSelectItem(id, slide)}
              onDoubleClick={(tab, id, slide) => props.onQuickLive(tab, id, slide)}
              onSelectContext={props.onSelectContext} onDelete={() => void removePresentation(p)} />
          ))
        )}
      </div>
      <div className="kivo-lib-tiles kivo-lib-tiles-4">
        <button type="button" className="kivo-lib-tile" onClick={wizard}><Sparkles size={14} />AI Slides</button>
        {tile("pdf", "Add PDF", <FileText size={14} />, () => {
          lib.presentations.prepareImport();
          pdfInput.current?.click();
        })}
        {tile("ppt", "Add PPTX", <PresentationIcon size={14} />, () => pptInput.current?.click())}
        {tile("img", "Add Images", <Image size={14} />, () => imgInput.current?.click())}
        <input ref={pdfInput} type="file" hidden accept=".pdf,application/pdf" data-upload="pdf" onChange={(e) => void upload("pdf", e.currentTarget)} />
        <input ref={pptInput} type="file" hidden accept={PRESENTATION_FILE_ACCEPT} data-upload="pptx" onChange={(e) => void upload("ppt", e.currentTarget)} />
        <input ref={imgInput} type="file" hidden multiple accept={IMAGE_TYPES.join(",")} data-upload="images" onChange={(e) => void images(e.currentTarget)} />
      </div>
      {wizardRatio && <AiSlideWizard aspectRatio={wizardRatio} onSuccess={(p) => void (made.current = p)} onClose={closeWizard} />}
    </div>
  );
}

interface ItemProps {
  presentation: Presentation;
  selected: boolean;
  onSelectContext(id: string): void;
  onSingleClick(tab: string, id: string, slide: number): void;
  onDoubleClick(tab: string, id: string, slide: number): void;
  onDelete(): void;
}

export function PresentationItem({ presentation: p, selected, onSelectContext, onSingleClick, onDoubleClick, onDelete }: ItemProps) {
  const lib = useLibrary();
  const confirm = useConfirm();
  const clicks = useMemo(() => new DeferredClick(lib.clock), [lib.clock]);
  const [expanded, setExpanded] = useState(selected);
  const [slides, setSlides] = useState<PresentationSlide[] | null>(null);
  const [thumb, setThumb] = useState<string | null>(p.thumbnail || null);
  const [thumbState, setThumbState] = useState<"loading" | "done">(p.thumbnail ? "done" : "loading");
  const [picked, setPicked] = useState<Set<number>>(() => new Set());
  const [anchor, setAnchor] = useState<number | null>(null);
  const [selecting, setSelecting] = useState(false);
  const pressActed = useRef(false);
  const rootRef = useRef<HTMLDivElement>(null);

  useEffect(() => () => clicks.dispose(), [clicks]);

  // The thumbnail: the stored one, else slide 0's picture.
  useEffect(() => {
    let current = true;
    if (p.thumbnail) {
      setThumb(p.thumbnail);
      setThumbState("done");
      return;
    }
    setThumbState("loading");
    lib.presentations.getSlide(p.id, 0).then(
      (s) => {
        if (!current) return;
        setThumb(s?.html || null);
        setThumbState("done");
      },
      (e) => {
        console.error("[PresentationItem] Failed to load ppt thumbnail", e);
        if (current) setThumbState("done");
      },
    );
    return () => {
      current = false;
    };
  }, [p.id, p.thumbnail, lib.presentations]);

  useEffect(() => {
    if (selected) setExpanded(true);
    else {
      setPicked(new Set());
      setSelecting(false);
    }
  }, [selected]);

  useEffect(() => {
    if (!expanded) return;
    let current = true;
    lib.presentations.getSlides(p.id).then(
      (list) => {
        if (!current) return;
        setSlides(list);
        if (!thumb && list[0]?.html) setThumb(list[0].html);
      },
      (e) => console.error("[PresentationItem] Failed to load slides", e),
    );
    return () => {
      current = false;
    };
  }, [expanded, p.id, lib.presentations]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(
    () =>
      lib.presentations.subscribe((n) => {
        if (n.kind !== "updated" || n.id !== p.id) return;
        const take = (list: PresentationSlide[]) => {
          setSlides(list);
          setThumb(list[0]?.html || null);
        };
        if (n.slides) take(n.slides);
        else lib.presentations.getSlides(p.id).then(take, (err) => console.error("[PresentationItem] Failed to refresh slides", err));
      }),
    [p.id, lib.presentations],
  );

  const list = slides ?? [];
  const count = list.length;

  const deleteSelection = async (positions: number[]) => {
    const n = positions.length;
    if (n >= count) {
      const ok = await confirm({
        title: "Delete Presentation",
        message: `You selected all ${n} slides. Deleting all slides will remove this presentation completely. Proceed?`,
        confirmText: "Delete Presentation", cancelText: "Cancel", destructive: true,
      });
      if (ok) onDelete();
      return;
    }
    const plural = n === 1 ? "" : "s";
    const ok = await confirm({
      title: "Delete Selected Slides",
      message: `Delete ${n} selected slide${plural}? This cannot be undone.`,
      confirmText: `Delete ${n} Slide${plural}`, cancelText: "Cancel", destructive: true,
    });
    if (!ok) return;
    try {
      setSlides(await lib.presentations.deleteSlides(p.id, positions, list));
      setPicked(new Set());
      setSelecting(false);
      lib.notify.success(`Deleted ${n} slide${plural}`);
    } catch (e) {
      lib.notify.error(errorText(e) || "Failed to delete slides");
    }
  };

  const deleteOne = async (position: number) => {
    if (picked.size > 1 && picked.has(position)) return deleteSelection([...picked].sort((a, b) => a - b));
    if (count <= 1) {
      const ok = await confirm({
        title: "Delete Presentation", message: "This presentation only has one slide. Deleting it will remove the presentation. Proceed?",
        confirmText: "Delete Presentation", cancelText: "Cancel", destructive: true,
      });
      if (ok) onDelete();
      return;
    }
    const ok = await confirm({
      title: "Delete Slide", message: `Delete slide ${position + 1}? This cannot be undone.`, confirmText: "Delete", cancelText: "Cancel", destructive: true,
    });
    if (!ok) return;
    try {
      setSlides(await lib.presentations.deleteSlide(p.id, position, list));
      setPicked((s) => {
        const next = new Set(s);
        next.delete(position);
        return next;
      });
      lib.notify.success(`Slide ${position + 1} deleted`);
    } catch (e) {
      lib.notify.error(errorText(e) || "Failed to delete slide");
    }
  };

  const toggle = (i: number) => {
    setPicked((s) => {
      const next = new Set(s);
      if (next.has(i)) next.delete(i);
      else next.add(i);
      return next;
    });
    setAnchor(i);
  };
  const range = (i: number) => {
    setPicked((s) => rangeSelection(s, anchor, i));
    setAnchor(i);
  };

  // One gesture may arrive as a pointer press, a click and a context-menu click: act once.
  const tileGesture = (e: React.MouseEvent, i: number) => {
    const mod = e.ctrlKey || e.metaKey;
    if (mod) {
      e.preventDefault();
      // The press acts; the click or context-menu click that follows it is the same gesture.
      if (e.type !== "mousedown" && pressActed.current) {
        pressActed.current = false;
        return;
      }
      pressActed.current = e.type === "mousedown";
      if (e.shiftKey) range(i);
      else toggle(i);
      return;
    }
    if (e.type !== "click") return;
    if (picked.size > 0 || selecting) {
      if (e.shiftKey) range(i);
      else toggle(i);
      return;
    }
    if (e.shiftKey) {
      range(i);
      return;
    }
    const id = `ppt:${p.id}:${i}`;
    clicks.click(
      `slide:${i}`,
      () => {
        onSelectContext(p.id);
        onSingleClick("powerpoint", id, i);
      },
      () => {
        onSelectContext(p.id);
        onDoubleClick("powerpoint", id, i);
      },
      e,
    );
  };

  // Keys while expanded, not while typing.
  useEffect(() => {
    if (!expanded) return;
    const onKey = (e: KeyboardEvent) => {
      if (typingInField(e)) return;
      if ((e.key === "Delete" || e.key === "Backspace") && picked.size > 0) {
        e.preventDefault();
        void deleteSelection([...picked].sort((a, b) => a - b));
      } else if (e.key === "Escape" && (picked.size > 0 || selecting)) {
        setPicked(new Set());
        setSelecting(false);
      } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "a" && count > 0 && (selected || selecting || picked.size > 0)) {
        e.preventDefault();
        setPicked(new Set(list.map((_, i) => i)));
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const header = (e: React.MouseEvent) => {
    const id = `ppt:${p.id}:0`;
    clicks.click(
      "main",
      () => {
        onSelectContext(p.id);
        onSingleClick("powerpoint", id, 0);
        setExpanded(true);
      },
      () => {
        onSelectContext(p.id);
        onDoubleClick("powerpoint", id, 0);
        setExpanded(true);
      },
      e,
    );
  };

  const firstIsVideo = list[0]?.type === "video";
  const pdf = p.type === "pdf";
  return (
    <div ref={rootRef} className="kivo-ppt-item" data-presentation-id={p.id} data-selected={selected || undefined}>
      <div className="kivo-ppt-head" onClick={header}>
        <button type="button" className="kivo-ppt-thumb" onClick={(e) => { e.stopPropagation(); setExpanded((x) => !x); }}>
          {thumb ? <img src={thumb} alt="" decoding="async" /> : <span>{thumbState === "loading" ? "LOADING..." : firstIsVideo ? "VIDEO" : "NO PREVIEW"}</span>}
        </button>
        <span className="kivo-lib-row-text">
          <span className="kivo-lib-row-title">{p.name}</span>
          <span className="kivo-lib-row-sub">
            {pdf && <span className="kivo-badge">PDF</span>} {p.slideCount ?? 0} {pdf ? "Pages" : "Slides"}
          </span>
        </span>
        <button type="button" className="kivo-lib-icon" title={expanded ? "Collapse slides" : "Expand slides"} aria-label={expanded ? "Collapse slides" : "Expand slides"}
          onClick={(e) => { e.stopPropagation(); setExpanded((x) => !x); }}>
          {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        </button>
        <button type="button" className="kivo-lib-icon" title="Delete presentation" aria-label="Delete presentation" onClick={(e) => { e.stopPropagation(); onDelete(); }}>
          <Trash2 size={14} />
        </button>
      </div>
      {expanded && (
        <div className="kivo-ppt-body">
          {slides === null ? (
            <div className="kivo-lib-empty">Loading Slides...</div>
          ) : (
            <>
              <div className="kivo-ppt-selbar">
                {picked.size > 0 ? (
                  <>
                    <span>{picked.size} selected</span>
                    <button type="button" onClick={() => setPicked(new Set(list.map((_, i) => i)))}>All</button>
                    <button type="button" onClick={() => { setPicked(new Set()); setSelecting(false); }}>Clear</button>
                    <button type="button" className="kivo-danger" title="Delete selected slides (or press Delete / Backspace key)"
                      onClick={() => void deleteSelection([...picked].sort((a, b) => a - b))}>Delete ({picked.size}) <kbd>Del</kbd></button>
                  </>
                ) : (
                  <>
                    <span>{count} {count === 1 ? "Slide" : "Slides"}</span>
                    <button type="button" onClick={() => setSelecting((x) => !x)}>{selecting ? "Done" : "Select"}</button>
                  </>
                )}
              </div>
              {count === 0 ? (
                <div className="kivo-lib-empty">No slides available</div>
              ) : (
                <div className="kivo-ppt-grid">
                  {list.map((s, i) => (
                    <div key={`${s.slideIndex}-${i}`} className="kivo-ppt-tile" data-slide={i} data-picked={picked.has(i) || undefined}
                      onMouseDown={(e) => tileGesture(e, i)} onClick={(e) => tileGesture(e, i)} onContextMenu={(e) => tileGesture(e, i)}>
                      {/* A long deck's pictures are decoded off the page's thread, and only once scrolled near. */}
                      {s.html ? <img src={s.html} alt="" loading="lazy" decoding="async" /> : <span>{s.type === "video" ? "Video" : `Slide ${i + 1}`}</span>}
                      <button type="button" className="kivo-ppt-check" title={picked.has(i) ? "Deselect slide" : "Select slide"}
                        aria-label={picked.has(i) ? "Deselect slide" : "Select slide"} aria-pressed={picked.has(i)}
                        onMouseDown={(e) => e.stopPropagation()} onClick={(e) => { e.stopPropagation(); toggle(i); }} />
                      {picked.size === 0 && !selecting && (
                        <button type="button" className="kivo-ppt-del" title={`Delete slide ${i + 1}`} aria-label={`Delete slide ${i + 1}`}
                          onMouseDown={(e) => e.stopPropagation()} onClick={(e) => { e.stopPropagation(); void deleteOne(i); }}>
                          <Trash2 size={11} />
                        </button>
                      )}
                      <span className="kivo-ppt-num">{i + 1}</span>
                    </div>
                  ))}
                </div>
              )}
            </>
          )}
        </div>
      )}
    </div>
  );
}
