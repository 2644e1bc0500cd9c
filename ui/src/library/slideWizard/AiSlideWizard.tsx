// The "AI Slide Generator": pick a design and give the content (pasted text broken down by the AI,
// or slides typed by hand), review the storyboard, then watch the slides render. The result is a
// new picture presentation handed to the caller.
import { useEffect, useRef, useState } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { Check, ClipboardPaste, LoaderCircle, Plus, Sparkles, Trash2, X } from "lucide-react";
import { toast } from "../../core/Toaster";
import { ModalFrame } from "../../core/controls/ModalFrame";
import { presentationService, type Presentation } from "../presentationService";
import { AiSlideService, fallbackBreakdown, NO_SLIDES_KEY_TEXT, type Breakdown, type SlideProgress } from "../../ai/AiSlideService";
import { SLIDE_SAMPLES } from "./slideSamples";
import { DEFAULT_TEMPLATE_ID, MAX_SLIDES, SLIDE_TEMPLATES, templateThumb, type SlideSpec } from "../../ai/slideTemplates";
import "./aiSlideWizard.css";

let pageSlideService: AiSlideService | undefined;
/** The page's one slide service, storing its decks in the library's presentation store. */
function aiSlideService(): AiSlideService {
  return (pageSlideService ??= new AiSlideService({ presentations: presentationService }));
}

export const TEMPLATE_STORAGE_KEY = "kivo_ai_slides_template";
export const NOTE_WORD_LIMIT = 150;
const TARGETS = ["auto", 3, 5, 7, 10] as const;
type Target = (typeof TARGETS)[number];
type Step = "input" | "storyboard" | "generating";

export interface WizardNotify {
  success(message: string): void;
  error(message: string): void;
  info(message: string): void;
  warning(message: string): void;
}

const pageNotify: WizardNotify = {
  success: (m) => void toast.success(m),
  error: (m) => void toast.error(m),
  info: (m) => void toast.info(m),
  warning: (m) => void toast.warning(m),
};

export interface AiSlideWizardProps {
  onClose(): void;
  onSuccess(presentation: Presentation): void;
  aspectRatio?: string;
  service?: Pick<AiSlideService, "ready" | "breakdown" | "generateFromSpecs">;
  notify?: WizardNotify;
  readClipboard?: () => Promise<string>;
}

interface Entry {
  heading: string;
  content: string;
}

const words = (text: string) => text.trim().split(/\s+/).filter(Boolean).length;
const errorMessage = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "");
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const two = (n: number) => String(n).padStart(2, "0");

function storedTemplate(): string {
  try {
    const id = window.localStorage.getItem(TEMPLATE_STORAGE_KEY);
    return SLIDE_TEMPLATES.some((t) => t.id === id) ? (id as string) : DEFAULT_TEMPLATE_ID;
  } catch {
    return DEFAULT_TEMPLATE_ID;
  }
}

/** The manual entries as a storyboard: those with a heading, at most 10, numbered from 1. */
export function entriesToStoryboard(entries: Entry[]): SlideSpec[] {
  return entries
    .filter((e) => e.heading.trim())
    .slice(0, MAX_SLIDES)
    .map((e, k) => {
      const caption = e.heading.trim();
      const notes = e.content.trim();
      return {
        index: k + 1,
        caption,
        ...(notes ? { subtitle: notes.slice(0, 120) } : {}),
        visualPrompt: notes ? `${caption}. ${notes}` : caption,
      };
    });
}

/** What the storyboard step says of where its slides came from. */
export function storyboardLine(n: number, made: Pick<Breakdown, "source" | "reason"> | null): string {
  const tail = "Tweak any headlines or subtitles before generating.";
  if (made?.source === "split") {
    return `The AI could not structure your content (${made.reason}), so your text was split into ${n} ${plural(n, "slide", "slides")} at its paragraphs. ${tail}`;
  }
  return `The AI structured your context into ${n} slides. ${tail}`;
}

export function progressLabel(p: SlideProgress | null): string {
  if (!p) return "Preparing generation pipeline…";
  if (p.stage === "generating") return `Generating visual background ${p.current} of ${p.total}…`;
  if (p.stage === "compositing") return `Compositing typography on slide ${p.current} of ${p.total}…`;
  return "Packaging presentation deck…";
}

export function AiSlideWizard(props: AiSlideWizardProps) {
  const aspectRatio = props.aspectRatio ?? "16:9";
  const service = props.service ?? aiSlideService();
  const notify = props.notify ?? pageNotify;
  const readClipboard = props.readClipboard ?? (() => navigator.clipboard.readText());

  const [step, setStep] = useState<Step>("input");
  const [mode, setMode] = useState<"paste" | "manual">("paste");
  const [pasted, setPasted] = useState("");
  const [target, setTarget] = useState<Target>("auto");
  const [analysing, setAnalysing] = useState(false);
  const [entries, setEntries] = useState<Entry[]>([{ heading: "", content: "" }]);
  const [storyboard, setStoryboard] = useState<SlideSpec[]>([]);
  const [made, setMade] = useState<Pick<Breakdown, "source" | "reason"> | null>(null);
  const [templateId, setTemplateId] = useState(storedTemplate);
  const [generating, setGenerating] = useState(false);
  const [progress, setProgress] = useState<SlideProgress | null>(null);
  const [pictures, setPictures] = useState<Record<number, string>>({});
  const [ready, setReady] = useState(true);
  const stop = useRef<AbortController | null>(null);
  const kept = useRef<SlideSpec[]>([]);

  useEffect(() => {
    let current = true;
    service.ready().then(
      (ok) => current && setReady(ok),
      () => current && setReady(false),
    );
    return () => {
      current = false;
    };
  }, [service]);

  const close = () => {
    if (!generating) props.onClose();
  };

  const chooseTemplate = (id: string) => {
    setTemplateId(id);
    try {
      window.localStorage.setItem(TEMPLATE_STORAGE_KEY, id);
    } catch {
      // The choice still holds for this opening.
    }
  };

  const pasteFromClipboard = async () => {
    try {
      const text = await readClipboard();
      if (text) {
        setPasted(text);
        notify.success("Pasted from clipboard");
      } else notify.info("Clipboard is empty.");
    } catch {
      notify.error("Unable to access clipboard. Please press Cmd+V / Ctrl+V to paste.");
    }
  };

  const breakDown = async () => {
    if (!pasted.trim()) {
      notify.error("Please paste or type some notes or content first.");
      return;
    }
    setAnalysing(true);
    try {
      const result = await service.breakdown(pasted, { targetCount: target, maxSlides: MAX_SLIDES });
      const specs = result.slides;
      if (specs.length === 0) {
        notify.error("Could not structure slides from content. Please try adjusting your notes.");
        return;
      }
      setStoryboard(specs);
      setMade({ source: result.source, reason: result.reason });
      setStep("storyboard");
      if (result.source === "ai") notify.success(`Structured ${specs.length} slides from your content`);
      else notify.warning(`The AI could not structure your content (${result.reason}); your text was split into ${specs.length} ${plural(specs.length, "slide", "slides")} instead.`);
    } catch (e) {
      notify.error(errorMessage(e) || "Failed to analyze content");
    } finally {
      setAnalysing(false);
    }
  };

  const reviewManual = () => {
    const specs = entriesToStoryboard(entries);
    if (specs.length === 0) {
      notify.error("Add at least one slide with a heading.");
      return;
    }
    setStoryboard(specs);
    setMade(null);
    setStep("storyboard");
  };

  const generate = async () => {
    const specs = storyboard.filter((s) => s.caption.trim());
    if (specs.length === 0) {
      notify.error("At least one slide must have a heading.");
      return;
    }
    const controller = new AbortController();
    stop.current = controller;
    kept.current = specs;
    setGenerating(true);
    setStep("generating");
    setPictures({});
    setProgress({ current: 0, total: specs.length, stage: "generating" });
    try {
      const result = await service.generateFromSpecs(
        specs,
        templateId,
        (p) => setProgress(p),
        (slide, picture) => {
          const spec = specs[slide - 1];
          if (spec) setPictures((all) => ({ ...all, [spec.index]: picture }));
        },
        aspectRatio,
        () => controller.signal.aborted,
        controller.signal,
      );
      const n = result.generated;
      if (controller.signal.aborted) notify.info(`Stopped generation. Saved ${n} completed ${plural(n, "slide.", "slides.")}`);
      else if (n < result.requested) notify.warning(`Generated ${n} of ${result.requested} slides — saved what completed.`);
      else notify.success(`Generated ${n} ${plural(n, "slide", "slides")}`);
      setGenerating(false);
      props.onSuccess(result.presentation);
      props.onClose();
    } catch (e) {
      notify.error(errorMessage(e) || "Slide generation failed");
      setGenerating(false);
      setProgress(null);
      setStep("storyboard");
    } finally {
      stop.current = null;
    }
  };

  const requestStop = () => {
    stop.current?.abort();
    notify.info("Stopping generation and preserving completed slides…");
  };

  const template = SLIDE_TEMPLATES.find((t) => t.id === templateId);
  const stepIndex = step === "input" ? 0 : step === "storyboard" ? 1 : 2;
  const headings = entries.some((e) => e.heading.trim());

  let footerButtons: React.ReactNode;
  if (step === "input") {
    footerButtons = (
      <>
        <button type="button" className="kivo-aiw-btn" disabled={analysing} onClick={close}>Cancel</button>
        {mode === "paste" ? (
          <button type="button" className="kivo-aiw-btn kivo-aiw-primary" disabled={!ready || analysing || !pasted.trim()} onClick={() => void breakDown()}>
            {analysing ? <LoaderCircle size={14} className="kivo-aiw-spin" /> : <Sparkles size={14} />}
            {analysing ? "Analyzing Context…" : "Break Down with AI"}
          </button>
        ) : (
          <button type="button" className="kivo-aiw-btn kivo-aiw-primary" disabled={!ready || !headings} onClick={reviewManual}>Review Storyboard</button>
        )}
      </>
    );
  } else if (step === "storyboard") {
    const n = storyboard.length;
    footerButtons = (
      <>
        <button type="button" className="kivo-aiw-btn" disabled={generating} onClick={() => setStep("input")}>Back</button>
        <button type="button" className="kivo-aiw-btn kivo-aiw-primary" disabled={!ready || n === 0 || generating} onClick={() => void generate()}>
          <Sparkles size={14} />
          {`Generate ${n} ${plural(n, "Slide", "Slides")}`}
        </button>
      </>
    );
  } else {
    footerButtons = (
      <button type="button" className="kivo-aiw-btn kivo-aiw-danger" onClick={requestStop}>Stop &amp; Keep Completed</button>
    );
  }

  return (
    <ModalFrame
      open
      fullScreen
      layer={140}
      onClose={close}
      closeLabel="Close modal"
      className="kivo-aiw"
      title="AI Slide Generator"
      icon={<Sparkles size={18} />}
      badge={
        <>
          <span className="kivo-aiw-badge">{aspectRatio}</span>
          <span className="kivo-aiw-badge">Max 10 Slides</span>
        </>
      }
      headerActions={
        <ol className="kivo-aiw-steps">
          {["Content & Design", "Storyboard Review", "Rendering Deck"].map((label, i) => (
            <li key={label} data-current={i === stepIndex || undefined} aria-current={i === stepIndex ? "step" : undefined}>
              <span className="kivo-aiw-step-num">{i + 1}</span>
              {label}
            </li>
          ))}
        </ol>
      }
      cardProps={{
        "aria-describedby": "kivo-aiw-description",
        onPointerDownOutside: (e) => e.preventDefault(),
        onInteractOutside: (e) => e.preventDefault(),
      }}
      footer={
        <>
          <span className="kivo-aiw-footnote">{`Template: ${template?.name ?? "Default"} · ${aspectRatio}`}</span>
          <span style={{ flex: 1 }} />
          {footerButtons}
        </>
      }
    >
      <Dialog.Description id="kivo-aiw-description" className="kivo-aiw-hidden">
        {`Generate presentation slides from unstructured content or manual outlines at ${aspectRatio} aspect ratio.`}
      </Dialog.Description>
      <div className="kivo-aiw-body">
        {!ready && (
          <div className="kivo-aiw-notice" role="alert">
            {NO_SLIDES_KEY_TEXT}
          </div>
        )}
        {step === "input" && (
          <InputStep
            templateId={templateId}
            chooseTemplate={chooseTemplate}
            analysing={analysing}
            mode={mode}
            setMode={setMode}
            pasted={pasted}
            setPasted={setPasted}
            target={target}
            setTarget={setTarget}
            entries={entries}
            setEntries={setEntries}
            pasteFromClipboard={() => void pasteFromClipboard()}
            notify={notify}
          />
        )}
        {step === "storyboard" && <StoryboardStep storyboard={storyboard} setStoryboard={setStoryboard} made={made} onBack={() => setStep("input")} />}
        {step === "generating" && <GeneratingStep storyboard={storyboard} kept={kept.current} progress={progress} pictures={pictures} />}
      </div>
    </ModalFrame>
  );
}

interface InputStepProps {
  templateId: string;
  chooseTemplate(id: string): void;
  analysing: boolean;
  mode: "paste" | "manual";
  setMode(m: "paste" | "manual"): void;
  pasted: string;
  setPasted(t: string): void;
  target: Target;
  setTarget(t: Target): void;
  entries: Entry[];
  setEntries(f: (list: Entry[]) => Entry[]): void;
  pasteFromClipboard(): void;
  notify: WizardNotify;
}

const PLACEHOLDER = [
  "Paste your entire presentation notes, talking points, or key information here…",
  "",
  "Example:",
  "Topic: Q3 Business Performance Review",
  "Highlight: Revenue up 18% year-over-year",
  "Point 1: New product line launched in August",
  "Point 2: Customer retention improved to 94%",
  "Point 3: Expansion into two new regions",
  "",
  "The AI will understand the context, extract the core message, and create up to 10 projector-ready slides.",
].join("\n");

function InputStep(p: InputStepProps) {
  const chars = p.pasted.length;
  const loadManualSample = (id: string) => {
    const sample = SLIDE_SAMPLES.find((s) => s.id === id);
    if (!sample) return;
    p.setEntries(() => fallbackBreakdown(sample.text, MAX_SLIDES).map((s) => ({ heading: s.caption, content: s.subtitle ?? "" })));
    p.notify.success(`Loaded sample into slides: ${sample.label}`);
  };
  return (
    <>
      <section className="kivo-aiw-section">
        <h3>1 · Choose Visual Design</h3>
        <p className="kivo-aiw-help">The AI generates background artwork and typography matching the selected presentation style.</p>
        <div className="kivo-aiw-templates">
          {SLIDE_TEMPLATES.map((t) => {
            const chosen = t.id === p.templateId;
            return (
              <button key={t.id} type="button" className="kivo-aiw-template" data-template={t.id} data-chosen={chosen || undefined}
                aria-pressed={chosen} disabled={p.analysing} onClick={() => p.chooseTemplate(t.id)}>
                <img src={templateThumb(t)} alt="" />
                {chosen && <span className="kivo-aiw-check"><Check size={14} /></span>}
                <strong>{t.name}</strong>
                <span>{t.tagline}</span>
              </button>
            );
          })}
        </div>
      </section>
      <section className="kivo-aiw-section">
        <h3>2 · Slide Content</h3>
        <p className="kivo-aiw-help">Paste your content, notes, or key points — or compose manually.</p>
        <div className="kivo-aiw-switch" role="tablist">
          <button type="button" role="tab" aria-selected={p.mode === "paste"} onClick={() => p.setMode("paste")}>Smart Paste (AI Breakdown)</button>
          <button type="button" role="tab" aria-selected={p.mode === "manual"} onClick={() => p.setMode("manual")}>Manual Editor</button>
        </div>
        {p.mode === "paste" ? (
          <div className="kivo-aiw-paste">
            <div className="kivo-aiw-row">
              <button type="button" className="kivo-aiw-btn" onClick={p.pasteFromClipboard}><ClipboardPaste size={14} />Paste from Clipboard</button>
              {p.pasted !== "" && <button type="button" className="kivo-aiw-btn" onClick={() => p.setPasted("")}><X size={14} />Clear</button>}
              <span className="kivo-aiw-label">Target Slides:</span>
              {TARGETS.map((t) => (
                <button key={t} type="button" className="kivo-aiw-chip" aria-pressed={p.target === t} onClick={() => p.setTarget(t)}>
                  {t === "auto" ? "Auto" : t}
                </button>
              ))}
            </div>
            <div className="kivo-aiw-row">
              <span className="kivo-aiw-label">Paste Sample:</span>
              {SLIDE_SAMPLES.map((s) => (
                <button key={s.id} type="button" className="kivo-aiw-chip" data-sample={s.id}
                  onClick={() => { p.setPasted(s.text); p.notify.success(`Loaded sample: ${s.label}`); }}>
                  [{s.category}] {s.label}
                </button>
              ))}
            </div>
            <textarea rows={10} aria-label="Slide content" placeholder={PLACEHOLDER} value={p.pasted} onChange={(e) => p.setPasted(e.target.value)} />
            <div className="kivo-aiw-row kivo-aiw-meta">
              <span>{`${words(p.pasted)} words · ${chars} characters`}</span>
              <span style={{ flex: 1 }} />
              <span>Strict ceiling: 10 slides maximum</span>
            </div>
          </div>
        ) : (
          <ManualEditor entries={p.entries} setEntries={p.setEntries} loadSample={loadManualSample} />
        )}
      </section>
    </>
  );
}

function ManualEditor({ entries, setEntries, loadSample }: { entries: Entry[]; setEntries: InputStepProps["setEntries"]; loadSample(id: string): void }) {
  const edit = (i: number, patch: Partial<Entry>) => setEntries((list) => list.map((e, k) => (k === i ? { ...e, ...patch } : e)));
  const full = entries.length >= MAX_SLIDES;
  return (
    <div className="kivo-aiw-manual">
      <div className="kivo-aiw-row">
        <strong>{`${entries.length} / ${MAX_SLIDES} Slides`}</strong>
        <span className="kivo-aiw-label">Load Sample Slides:</span>
        {SLIDE_SAMPLES.map((s) => (
          <button key={s.id} type="button" className="kivo-aiw-chip" data-sample={s.id} onClick={() => loadSample(s.id)}>
            [{s.category}] {s.label}
          </button>
        ))}
      </div>
      {entries.map((e, i) => {
        const n = words(e.content);
        return (
          <div key={i} className="kivo-aiw-entry" data-entry={i + 1}>
            <div className="kivo-aiw-row">
              <strong>{`Slide ${i + 1}`}</strong>
              <input className="kivo-aiw-input" placeholder="Slide heading (displayed in big bold letters)" value={e.heading}
                onChange={(ev) => edit(i, { heading: ev.target.value })} />
              <button type="button" className="kivo-aiw-icon" title="Remove slide" aria-label={`Remove slide ${i + 1}`} disabled={entries.length <= 1}
                onClick={() => setEntries((list) => list.filter((_, k) => k !== i))}>
                <Trash2 size={14} />
              </button>
            </div>
            <textarea rows={3} placeholder="Notes or context driving the background imagery (optional)…" value={e.content}
              onChange={(ev) => edit(i, { content: ev.target.value })} />
            <span className="kivo-aiw-count" data-over={n > NOTE_WORD_LIMIT || undefined}>{`${n} / ${NOTE_WORD_LIMIT} words`}</span>
          </div>
        );
      })}
      <button type="button" className="kivo-aiw-btn" disabled={full} onClick={() => setEntries((list) => [...list, { heading: "", content: "" }])}>
        <Plus size={14} />
        {full ? `Maximum ${MAX_SLIDES} slides reached` : "Add Slide"}
      </button>
    </div>
  );
}

function StoryboardStep({ storyboard, setStoryboard, made, onBack }: {
  storyboard: SlideSpec[];
  setStoryboard(f: (s: SlideSpec[]) => SlideSpec[]): void;
  made: Pick<Breakdown, "source" | "reason"> | null;
  onBack(): void;
}) {
  const n = storyboard.length;
  const edit = (i: number, patch: Partial<SlideSpec>) => setStoryboard((list) => list.map((s, k) => (k === i ? { ...s, ...patch } : s)));
  const remove = (i: number) => setStoryboard((list) => list.filter((_, k) => k !== i).map((s, k) => ({ ...s, index: k + 1 })));
  const add = () =>
    setStoryboard((list) => [
      ...list,
      { index: list.length + 1, caption: `Slide ${list.length + 1}`, subtitle: "", visualPrompt: "Professional presentation background, clean modern design. No text." },
    ]);
  return (
    <section className="kivo-aiw-section">
      <div className="kivo-aiw-row">
        <h3>Review &amp; Refine Storyboard</h3>
        <span style={{ flex: 1 }} />
        <strong>{`${n} / ${MAX_SLIDES} Slides`}</strong>
        <button type="button" className="kivo-aiw-btn" onClick={onBack}>Back to Content</button>
      </div>
      <p className="kivo-aiw-help" data-source={made?.source}>{storyboardLine(n, made)}</p>
      <div className="kivo-aiw-cards">
        {storyboard.map((s, i) => (
          <div key={`${s.index}-${i}`} className="kivo-aiw-card" data-slide={s.index}>
            <div className="kivo-aiw-row">
              <span className="kivo-aiw-num">{two(s.index)}</span>
              <strong>{`Slide ${s.index}`}</strong>
              <span style={{ flex: 1 }} />
              <button type="button" className="kivo-aiw-icon" title="Remove slide" aria-label="Remove slide" disabled={n <= 1} onClick={() => remove(i)}>
                <Trash2 size={14} />
              </button>
            </div>
            <label>
              Slide Headline (Big Bold Caption)
              <input className="kivo-aiw-input" placeholder="Headline" value={s.caption} onChange={(e) => edit(i, { caption: e.target.value })} />
            </label>
            <label>
              Subtitle / Supporting Context (Optional)
              <input className="kivo-aiw-input" placeholder="Supporting detail or reference" value={s.subtitle ?? ""}
                onChange={(e) => edit(i, { subtitle: e.target.value })} />
            </label>
            <div className="kivo-aiw-art" title={s.visualPrompt}>Art Direction: {s.visualPrompt}</div>
          </div>
        ))}
        {n < MAX_SLIDES && (
          <button type="button" className="kivo-aiw-card kivo-aiw-add" onClick={add}>
            <Plus size={16} />
            {`Add Slide (${n + 1} of ${MAX_SLIDES})`}
          </button>
        )}
      </div>
    </section>
  );
}

function GeneratingStep({ storyboard, kept, progress, pictures }: { storyboard: SlideSpec[]; kept: SlideSpec[]; progress: SlideProgress | null; pictures: Record<number, string> }) {
  const percent = progress && progress.total > 0 ? Math.round((progress.current / progress.total) * 100) : 0;
  const rendering = progress && progress.stage !== "saving" ? kept[progress.current - 1]?.index : undefined;
  return (
    <section className="kivo-aiw-section">
      <div className="kivo-aiw-row kivo-aiw-status" role="status">
        <LoaderCircle size={16} className="kivo-aiw-spin" />
        <span>{progressLabel(progress)}</span>
        <span style={{ flex: 1 }} />
        <strong>{`${percent}%`}</strong>
      </div>
      <div className="kivo-aiw-bar"><span style={{ width: `${percent}%` }} /></div>
      <div className="kivo-aiw-cards">
        {storyboard.map((s) => {
          const picture = pictures[s.index];
          return (
            <div key={s.index} className="kivo-aiw-card kivo-aiw-render" data-slide={s.index} data-state={picture ? "done" : rendering === s.index ? "rendering" : "queued"}>
              <div className="kivo-aiw-frame">
                {picture ? (
                  <>
                    <img src={picture} alt={s.caption} />
                    <span className="kivo-aiw-check"><Check size={14} /></span>
                  </>
                ) : rendering === s.index ? (
                  <span><LoaderCircle size={16} className="kivo-aiw-spin" /> Rendering Artwork…</span>
                ) : (
                  <span>Queued</span>
                )}
              </div>
              <span className="kivo-aiw-num">{two(s.index)}</span>
              <strong>{s.caption}</strong>
              {s.subtitle && <span className="kivo-aiw-sub">{s.subtitle}</span>}
            </div>
          );
        })}
      </div>
    </section>
  );
}
