// The settings dialog's "lowerthird" category: the lower third's position, band height and the
// look of each mode, with a live preview and the order of the templates. It edits the dialog's
// working copy of the style settings' lower-third record; the dialog saves it.
import { useState, type ReactNode } from "react";
import { closestCenter, DndContext, KeyboardSensor, PointerSensor, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { arrayMove, SortableContext, sortableKeyboardCoordinates, useSortable, rectSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { ipc, type IpcRenderer } from "../../bridge";
import { outputShowing } from "../../bridge/outputs";
import type { KeyValueStorage } from "../../live/services";
import { defaultLowerThirdModes } from "../../settings/defaults";
import type { AppSettings, LowerThirdModeStyle, LowerThirdSettings } from "../../settings/types";
import { LOWER_THIRD_MODES, SAMPLE_REFERENCE, SAMPLE_SPEAKER_NAME, SAMPLE_SPEAKER_TITLE, type LowerThirdModeName } from "./lowerThirdModel";
import { LowerThirdView } from "./LowerThirdView";
import "./overlays.css";

export const SHOW_PREVIEW_KEY = "kivo_lt_show_preview";
export const MODE_ORDER_KEY = "kivo_lt_mode_order";

/** Each mode's names in the category: the template choice, the style heading and its card. */
export const LT_MODES: Record<LowerThirdModeName, { template: string; style: string; card: string; description: string }> = {
  speaker_tag: { template: "Speaker", style: "Speaker", card: "Speaker Tag", description: "Speaker name and title" },
  scripture: { template: "Bible Verse", style: "Bible Verse", card: "Bible Verse", description: "Bible verses and citations" },
  lyric: { template: "Lyrics", style: "Song Lyrics", card: "Song Lyrics", description: "Worship lyrics and lines" },
  sermon_point: { template: "Notes", style: "Sermon Notes", card: "Sermon Notes", description: "Sermon points and takeaways" },
};

/** The texts the preview shows for each mode. */
export const LT_SAMPLES: Record<LowerThirdModeName, { titleText: string; bodyText: string; referenceText: string }> = {
  speaker_tag: { titleText: SAMPLE_SPEAKER_NAME, bodyText: SAMPLE_SPEAKER_TITLE, referenceText: SAMPLE_REFERENCE },
  scripture: {
    titleText: "John 3:16",
    bodyText: "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.",
    referenceText: "John 3:16 (NIV)",
  },
  lyric: { titleText: "Amazing grace! How sweet the sound", bodyText: "That saved a wretch like me!", referenceText: "" },
  sermon_point: { titleText: "Point 1: Walking in Supernatural Authority", bodyText: "Faith requires action beyond your comfort zone.", referenceText: "Hebrews 11:1" },
};

const POSITIONS = [["top", "Top"], ["middle", "Middle"], ["bottom", "Bottom"]] as const;
const HEIGHTS = [["compact", "Small"], ["normal", "Medium"], ["tall", "Large"]] as const;
const BAND_COLOURS = ["#000000", "#111111", "#1A1D24", "#252526", "#0F172A"];
const TEXT_COLOURS = ["#FFFFFF", "#FACC15", "#007FD4", "#E2E8F0", "#F87171"];
const SUBTITLE_COLOURS = ["#FACC15", "#FFFFFF", "#60A5FA", "#94A3B8", "#34D399"];
const ALIGNMENTS = [["left", "Left"], ["center", "Center"], ["full-width", "Full Width"]] as const;

/** A typed or slid size as stored: a whole number from 8 to 160. */
export function clampLtSize(value: number): number {
  if (!Number.isFinite(value)) return 8;
  return Math.min(160, Math.max(8, Math.round(value)));
}

/** The stored template order: the four modes, a saved order first, unknown names dropped. */
export function loadModeOrder(storage: KeyValueStorage | undefined): LowerThirdModeName[] {
  let saved: unknown = null;
  try {
    saved = JSON.parse(storage?.getItem(MODE_ORDER_KEY) ?? "null");
  } catch {
    saved = null;
  }
  const order: LowerThirdModeName[] = [];
  if (Array.isArray(saved)) for (const m of saved) if ((LOWER_THIRD_MODES as readonly unknown[]).includes(m) && !order.includes(m)) order.push(m);
  for (const m of LOWER_THIRD_MODES) if (!order.includes(m)) order.push(m);
  return order;
}

/** The lower-third record with one mode's fields changed (a missing mode starts from its defaults). */
export function withModeFields(lt: LowerThirdSettings, mode: string, patch: Partial<LowerThirdModeStyle>): LowerThirdSettings {
  const modes = lt.modes ?? {};
  const base = modes[mode] ?? defaultLowerThirdModes()[mode];
  return { ...lt, modes: { ...modes, [mode]: { ...base, ...patch } } };
}

export interface LowerThirdCategoryProps {
  appSettings: AppSettings;
  lowerThird: LowerThirdSettings;
  setLowerThird: (update: (l: LowerThirdSettings) => LowerThirdSettings) => void;
  bridge?: Pick<IpcRenderer, "window_open_projection">;
  storage?: KeyValueStorage;
}

const pageStorage = (): KeyValueStorage | undefined => {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
};

function store(storage: KeyValueStorage | undefined, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // kept for this session only
  }
}

function Choice<T extends string>({ label, options, value, onChange }: { label: string; options: readonly (readonly [T, string])[]; value: string; onChange: (v: T) => void }) {
  return (
    <div className="kivo-lt-row" role="group" aria-label={label}>
      <span>{label}</span>
      {options.map(([v, text]) => (
        <button key={v} type="button" aria-pressed={value === v} onClick={() => onChange(v)}>{text}</button>
      ))}
    </div>
  );
}

function Swatches({ label, colours, value, onChange }: { label: string; colours: readonly string[]; value: string; onChange: (c: string) => void }) {
  return (
    <div className="kivo-lt-row" role="group" aria-label={label}>
      <span>{label}</span>
      {colours.map((c) => (
        <button key={c} type="button" className="kivo-lt-swatch" title={c} aria-label={`${label} ${c}`} aria-pressed={value.toUpperCase() === c} style={{ background: c }} onClick={() => onChange(c)} />
      ))}
    </div>
  );
}

/** A size: a stepper, a slider and a number field whose typed value counts when it is left. */
function SizeField({ label, value, max, onChange }: { label: string; value: number; max: number; onChange: (v: number) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft === null) return;
    const n = Number(draft);
    setDraft(null);
    if (draft.trim() !== "" && Number.isFinite(n)) onChange(clampLtSize(n));
  };
  return (
    <div className="kivo-lt-row">
      <span>{label}</span>
      <button type="button" aria-label={`${label} smaller`} onClick={() => onChange(clampLtSize(value - 1))}>−</button>
      <input type="number" aria-label={label} min={8} max={max} style={{ width: 60 }} value={draft ?? String(value)}
        onChange={(e) => setDraft(e.target.value)} onBlur={commit} onKeyDown={(e) => e.key === "Enter" && commit()} />
      <button type="button" aria-label={`${label} larger`} onClick={() => onChange(clampLtSize(value + 1))}>+</button>
      <input type="range" aria-label={`${label} slider`} min={8} max={max} value={Math.min(value, max)} onChange={(e) => onChange(clampLtSize(Number(e.target.value)))} />
      <span>{value}px</span>
    </div>
  );
}

function TemplateCard({ mode, rec, editing, onSelect }: { mode: LowerThirdModeName; rec: Partial<LowerThirdModeStyle>; editing: boolean; onSelect: () => void }) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: mode });
  const names = LT_MODES[mode];
  return (
    <div ref={setNodeRef} {...attributes} {...listeners} className="kivo-lt-card" data-mode={mode} data-editing={editing ? "true" : "false"}
      style={{ transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.6 : 1 }}>
      <strong>{names.card}</strong>
      <span style={{ fontSize: 11, color: "var(--muted-foreground)" }}>{names.description}</span>
      {editing && <span style={{ fontSize: 10, color: "var(--primary)" }}>Editing</span>}
      <span style={{ fontSize: 11 }}>
        {`${rec.fontSize ?? 36}px`} · {`${rec.refFontSize ?? 22}px sub`} · {rec.alignment ?? "left"}
      </span>
      <button type="button" onPointerDown={(e) => e.stopPropagation()} onClick={onSelect}>{editing ? "Editing" : "Edit Template"}</button>
    </div>
  );
}

export function LowerThirdCategory(props: LowerThirdCategoryProps) {
  const storage = props.storage ?? pageStorage();
  const lt = props.lowerThird;
  const [mode, setMode] = useState<LowerThirdModeName>("scripture");
  const [showPreview, setShowPreview] = useState(() => {
    try {
      return storage?.getItem(SHOW_PREVIEW_KEY) === "true";
    } catch {
      return false;
    }
  });
  const [order, setOrder] = useState(() => loadModeOrder(storage));
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const rec: Partial<LowerThirdModeStyle> = lt.modes?.[mode] ?? {};
  const setMode_ = (patch: Partial<LowerThirdModeStyle>) => props.setLowerThird((l) => withModeFields(l, mode, patch));
  const set = (patch: Partial<LowerThirdSettings>) => props.setLowerThird((l) => ({ ...l, ...patch }));
  const opacity = rec.backgroundOpacity ?? lt.bandOpacity ?? 85;

  const openWindow = () => {
    props.setLowerThird((l) => ({ ...l, currentMode: mode }));
    void (props.bridge ?? ipc())
      ?.window_open_projection({ monitorId: props.appSettings.selectedMonitor ?? null, outputType: outputShowing("lower-third")?.type ?? null })
      .catch(() => {});
  };
  const preview = (on: boolean) => {
    setShowPreview(on);
    store(storage, SHOW_PREVIEW_KEY, on ? "true" : "false");
  };
  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    setOrder((o) => {
      const next = arrayMove(o, o.indexOf(e.active.id as LowerThirdModeName), o.indexOf(e.over!.id as LowerThirdModeName));
      store(storage, MODE_ORDER_KEY, JSON.stringify(next));
      return next;
    });
  };

  const section = (title: string, children: ReactNode, right?: ReactNode) => (
    <section>
      <div className="kivo-lt-row" style={{ justifyContent: "space-between" }}>
        <h3>{title}</h3>
        {right}
      </div>
      {children}
    </section>
  );
  const sample = LT_SAMPLES[mode];

  return (
    <div className="kivo-lt-settings" data-lt-mode={mode}>
      <div className="kivo-lt-row" style={{ justifyContent: "space-between" }}>
        <div>
          <h2 style={{ margin: 0, fontSize: 15 }}>Lower Thirds</h2>
          <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>Customize titles, Bible verses, song lyrics, and notes on screen</div>
        </div>
        <button type="button" onClick={openWindow}>Open Window</button>
      </div>

      <div className="kivo-lt-row">
        <label>
          Template:{" "}
          <select aria-label="Template" value={mode} onChange={(e) => setMode(e.target.value as LowerThirdModeName)}>
            {LOWER_THIRD_MODES.map((m) => <option key={m} value={m}>{LT_MODES[m].template}</option>)}
          </select>
        </label>
      </div>

      {section(
        "LOWERTHIRD PREVIEW",
        showPreview && (
          <div className="kivo-lt-preview kivo-ov-checkered" data-lt-preview="">
            <div className="kivo-lt-tags">
              <span>{`Position: ${(lt.position || "bottom").toUpperCase()}`}</span>
              <span>{`Band: ${(lt.bandHeight || "normal").toUpperCase()}`}</span>
            </div>
            <LowerThirdView mode={mode} {...sample} anchor="contain" isInstant settings={{ ...lt, enabled: true }} />
          </div>
        ),
        <span className="kivo-lt-row">
          <button type="button" aria-pressed={showPreview} onClick={() => preview(true)}>ON</button>
          <button type="button" aria-pressed={!showPreview} onClick={() => preview(false)}>OFF</button>
        </span>,
      )}

      {section(
        "Position & Background",
        <>
          <Choice label="Screen Position" options={POSITIONS} value={lt.position || "bottom"} onChange={(v) => set({ position: v })} />
          <Choice label="Bar Height" options={HEIGHTS} value={lt.bandHeight || "normal"} onChange={(v) => set({ bandHeight: v })} />
          <div className="kivo-lt-row">
            <span>Background Bar</span>
            <button type="button" role="switch" aria-label="Background Bar" aria-checked={rec.showBand !== false} onClick={() => setMode_({ showBand: rec.showBand === false })}>
              {rec.showBand !== false ? "ON" : "OFF"}
            </button>
          </div>
          <div className="kivo-lt-row">
            <span>Opacity</span>
            <input type="range" aria-label="Opacity" min={0} max={100} value={opacity}
              onChange={(e) => {
                const v = Number(e.target.value);
                props.setLowerThird((l) => ({ ...withModeFields(l, mode, { backgroundOpacity: v }), bandOpacity: v }));
              }} />
            <span>{opacity}%</span>
          </div>
          <Swatches label="Color" colours={BAND_COLOURS} value={rec.backgroundColor ?? lt.bandColor ?? ""}
            onChange={(c) => props.setLowerThird((l) => ({ ...withModeFields(l, mode, { backgroundColor: c }), bandColor: c }))} />
        </>,
      )}

      {section(
        `Text & Style — ${LT_MODES[mode].style}`,
        <>
          <SizeField label="Main Text Size" value={rec.fontSize ?? 36} max={160} onChange={(v) => setMode_({ fontSize: v })} />
          <SizeField label="Subtitle / Citation Size" value={rec.refFontSize ?? 22} max={80} onChange={(v) => setMode_({ refFontSize: v })} />
          <Choice label="Alignment" options={ALIGNMENTS} value={rec.alignment ?? "left"} onChange={(v) => setMode_({ alignment: v })} />
          <Choice label="Text Weight" options={[["normal", "Regular"], ["bold", "Bold"]] as const} value={rec.fontWeight === "normal" ? "normal" : "bold"} onChange={(v) => setMode_({ fontWeight: v })} />
          <Swatches label="Text Color" colours={TEXT_COLOURS} value={rec.fontColor ?? "#FFFFFF"} onChange={(c) => setMode_({ fontColor: c })} />
          <Swatches label="Subtitle Color" colours={SUBTITLE_COLOURS} value={rec.refFontColor ?? "#FACC15"} onChange={(c) => setMode_({ refFontColor: c })} />
        </>,
      )}

      {section(
        "Templates",
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <SortableContext items={order} strategy={rectSortingStrategy}>
            <div className="kivo-lt-cards">
              {order.map((m) => (
                <TemplateCard key={m} mode={m} rec={lt.modes?.[m] ?? {}} editing={m === mode} onSelect={() => setMode(m)} />
              ))}
            </div>
          </SortableContext>
        </DndContext>,
        <span style={{ fontSize: 11, color: "var(--muted-foreground)" }}>Drag to change order</span>,
      )}
    </div>
  );
}
