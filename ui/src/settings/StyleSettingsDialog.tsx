import { closestCenter, DndContext, KeyboardSensor, PointerSensor, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { arrayMove, SortableContext, sortableKeyboardCoordinates, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { Check } from "lucide-react";
import { useEffect, useState, type ComponentType, type ReactNode } from "react";
import { ipc } from "../bridge";
import { ModalFrame } from "../core/controls/ModalFrame";
import {
  defaultCountdown, defaultMarquee, defaultNoteStyle, defaultProjectorStyle, defaultSongStyle, defaultTransition, DEFAULT_FONT,
} from "./defaults";
import type { CustomFont } from "./fontIngest";
import { AddFontButton, DROP_TEXTS, GoogleFontBrowser, InstalledFontsDialog, installFonts, isFontDrop } from "./FontTools";
import { ChoiceButtons, ColorField, SectionCard, SelectField, SliderField, TransitionEditor } from "./styleControls";
import {
  categoryForSection, cssFontWeight, durationToMinutes, FONT_WEIGHTS, loadSectionOrder, minutesToDuration, previewModeFor,
  saveSectionOrder, simulatorClock, songAlignment, SYSTEM_FONTS, type StyleCategory,
} from "./styleHelpers";
import { StyleSimulator, type SimulatorParts } from "./StyleSimulator";
import type { ProjectorStyle, TransitionSpec } from "./types";

export interface StyleSettingsDialogProps {
  open: boolean;
  onClose: () => void;
  settings: ProjectorStyle;
  onSave: (style: ProjectorStyle) => void;
  initialSection?: string;
  initialBibleSubTab?: "settings" | "download";
}

/** Parts of the dialog that other subsystems provide: the Bible store, the teleprompter dialog and the
 *  output renderers the preview draws with (the verse view, rich note text, the ticker). */
export interface StyleDialogParts extends SimulatorParts {
  BibleStore?: ComponentType;
  TeleprompterDialog?: ComponentType<{ open: boolean; onClose: () => void; settings: ProjectorStyle; onSave: (s: ProjectorStyle) => void }>;
}
const parts: StyleDialogParts = {};
export function registerStyleDialogParts(p: StyleDialogParts): void {
  Object.assign(parts, p);
}

const CATEGORIES: { id: StyleCategory; label: string }[] = [
  { id: "global", label: "Bible / Global" },
  { id: "song", label: "Song Style" },
  { id: "note", label: "Note Style" },
  { id: "slides", label: "Slide Transitions" },
  { id: "announcement", label: "Announcements" },
  { id: "countdown", label: "Countdown" },
];

const H_ALIGN = [{ value: "left", label: "Left" }, { value: "center", label: "Center" }, { value: "right", label: "Right" }];
const V_ALIGN = [{ value: "top", label: "Top" }, { value: "middle", label: "Middle" }, { value: "bottom", label: "Bottom" }];

type Sub = "songStyle" | "noteStyle" | "bibleTransition" | "slideTransition" | "marquee" | "countdown";
const SUB_DEFAULTS: Record<Sub, () => object> = {
  songStyle: defaultSongStyle, noteStyle: defaultNoteStyle, bibleTransition: defaultTransition,
  slideTransition: defaultTransition, marquee: defaultMarquee, countdown: defaultCountdown,
};

/** The cards of the two text families with a style of their own, one row each. */
const TEXT_CARDS = {
  song: { style: "songStyle", cap: "Song", weight: "bold", size: 120, spacing: "Lyrics Line Spacing", middle: "Middle", teleprompter: true },
  note: { style: "noteStyle", cap: "Note", weight: "normal", size: 42, spacing: "Note Line Spacing", middle: undefined, teleprompter: false },
} as const satisfies Record<string, { style: "songStyle" | "noteStyle"; cap: string; weight: string; size: number; spacing: string; middle?: string; teleprompter: boolean }>;

export function StyleSettingsDialog(props: StyleSettingsDialogProps) {
  const { open, settings } = props;
  const [copy, setCopy] = useState<ProjectorStyle>(settings);
  const [category, setCategory] = useState<StyleCategory>("global");
  const [bibleTab, setBibleTab] = useState<"settings" | "download">("settings");
  const [mode, setMode] = useState<string>("bible");
  const [orders, setOrders] = useState<Record<string, string[]>>({});
  const [fonts, setFonts] = useState<CustomFont[]>([]);
  const [clock, setClock] = useState(() => simulatorClock(new Date()));
  const [annView, setAnnView] = useState<"content" | "style">("content");
  const [manageOpen, setManageOpen] = useState(false);
  const [googleOpen, setGoogleOpen] = useState(false);
  const [teleOpen, setTeleOpen] = useState(false);
  const [dragOver, setDragOver] = useState(false);

  const reloadFonts = async () => {
    try {
      const list = await ipc()?.font_get_custom();
      if (Array.isArray(list)) setFonts(list);
    } catch (e) {
      console.error("Failed to load custom fonts:", e);
    }
  };

  useEffect(() => {
    if (open) setCopy(settings);
  }, [open, settings]);

  useEffect(() => {
    if (!open) return;
    void reloadFonts();
    const cat = categoryForSection(props.initialSection);
    setCategory(cat);
    setMode(previewModeFor(cat));
    if (cat === "global" && props.initialBibleSubTab) setBibleTab(props.initialBibleSubTab);
    setOrders(Object.fromEntries(CATEGORIES.map((c) => [c.id, loadSectionOrder(c.id)])));
    const timer = setInterval(() => setClock(simulatorClock(new Date())), 1000);
    return () => clearInterval(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const set = (field: keyof ProjectorStyle, value: unknown) => setCopy((c) => ({ ...c, [field]: value }));
  const setSub = (sub: Sub, field: string, value: unknown) =>
    setCopy((c) => ({ ...c, [sub]: { ...((c[sub] as object) ?? SUB_DEFAULTS[sub]()), [field]: value } }));
  const setNestedTransition = (sub: "songStyle" | "noteStyle", field: keyof TransitionSpec, value: unknown) =>
    setCopy((c) => {
      const base = (c[sub] ?? SUB_DEFAULTS[sub]()) as { transition?: TransitionSpec };
      return { ...c, [sub]: { ...base, transition: { ...(base.transition ?? defaultTransition()), [field]: value } } };
    });

  const chooseCategory = (id: StyleCategory) => {
    setCategory(id);
    setMode(previewModeFor(id));
  };

  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    setOrders((o) => {
      const list = o[category] ?? loadSectionOrder(category);
      const next = arrayMove(list, list.indexOf(String(e.active.id)), list.indexOf(String(e.over!.id)));
      saveSectionOrder(category, next);
      return { ...o, [category]: next };
    });
  };

  const fontOptions = (
    <>
      <optgroup label="System Fonts">
        {SYSTEM_FONTS.map((f) => (
          <option key={f.value} value={f.value}>{f.label}</option>
        ))}
      </optgroup>
      {fonts.length > 0 && (
        <optgroup label="Custom Fonts">
          {fonts.map((f) => (
            <option key={f.path} value={f.name}>{f.name}</option>
          ))}
        </optgroup>
      )}
    </>
  );
  const fontSelect = (label: string, value: string, onChange: (v: string) => void) => (
    <SelectField label={label} value={value} options={[]} onChange={onChange}>{fontOptions}</SelectField>
  );

  const song = copy.songStyle ?? defaultSongStyle();
  const note = copy.noteStyle ?? defaultNoteStyle();
  const tele = !!copy.songStyle?.teleprompter?.enabled;
  const marquee = copy.marquee ?? defaultMarquee();
  const countdown = copy.countdown ?? defaultCountdown();

  const edge = (id: string, title: string, blur: number | undefined, fade: number | undefined, onBlur: (v: number) => void, onFade: (v: number) => void) => (
    <SectionCard key={id} id={id} title={title}>
      <SliderField label="Edge Blur (Softness)" value={blur} fallback={0} min={0} max={100} unit="px" onChange={onBlur} />
      <SliderField label="Border Fade / Vignette" value={fade} fallback={0} min={0} max={100} unit="%" onChange={onFade} />
    </SectionCard>
  );

  const textCards = (kind: keyof typeof TEXT_CARDS): Record<string, ReactNode> => {
    const row = TEXT_CARDS[kind];
    const sub = row.style;
    const raw = (copy[sub] ?? {}) as Partial<typeof song & typeof note>;
    const Cap = row.cap;
    const w = (f: string, v: unknown) => setSub(sub, f, v);
    const align = row.teleprompter ? songAlignment(raw.hAlign, tele) : { shown: raw.hAlign || "center", disabled: [], note: null };
    return {
      [`${kind}_typography`]: (
        <SectionCard key={`${kind}_typography`} id={`${kind}_typography`} title={`${Cap} Typography & Layout`}>
          {fontSelect(`${Cap} Font Family`, raw.fontName || copy.fontName || DEFAULT_FONT, (v) => w("fontName", v))}
          <SelectField label="Font Weight" value={cssFontWeight(raw.fontWeight, row.weight)} options={FONT_WEIGHTS} onChange={(v) => w("fontWeight", v)} />
          <SliderField label={`${Cap} Font Size`} value={raw.fontSize} fallback={row.size} min={12} max={200} unit="px" onChange={(v) => w("fontSize", v)} />
          <SliderField label={row.spacing} value={raw.lineSpacing ?? copy.lineSpacing} fallback={1.1} min={0.5} max={3} step={0.05} unit="×" onChange={(v) => w("lineSpacing", v)} />
        </SectionCard>
      ),
      [`${kind}_color_align`]: (
        <SectionCard key={`${kind}_color_align`} id={`${kind}_color_align`} title={`${Cap} Color & Alignment`}>
          <ColorField label={`${Cap} Text Color`} value={raw.fontColor ?? copy.fontColor} fallback="#FFFFFF" onChange={(v) => w("fontColor", v)} />
          <ChoiceButtons
            label="Horizontal Align"
            value={align.shown}
            options={row.middle ? H_ALIGN.map((o) => (o.value === "center" ? { ...o, label: row.middle! } : o)) : H_ALIGN}
            disabled={align.disabled}
            onChange={(v) => w("hAlign", v)}
          />
          {align.note && <div style={{ fontSize: 11, color: "var(--warning)" }}>{align.note}</div>}
          <ChoiceButtons label="Vertical Align" value={raw.vAlign || "middle"} options={V_ALIGN} onChange={(v) => w("vAlign", v)} />
        </SectionCard>
      ),
      [`${kind}_stroke_shadow`]: (
        <SectionCard key={`${kind}_stroke_shadow`} id={`${kind}_stroke_shadow`} title={`${Cap} Stroke & Shadow Effects`}>
          <SliderField label={`${Cap} Stroke Width`} value={raw.outlineWidth ?? copy.outlineWidth} fallback={0} min={0} max={20} unit="px" onChange={(v) => w("outlineWidth", v)} />
          <ColorField label={`${Cap} Stroke Color`} value={raw.outlineColor ?? copy.outlineColor} fallback="#000000" onChange={(v) => w("outlineColor", v)} />
          <SliderField label="Shadow Intensity" value={raw.shadowIntensity ?? copy.shadowIntensity} fallback={100} min={0} max={100} step={5} unit="%" onChange={(v) => w("shadowIntensity", v)} />
          <ColorField label="Shadow Color" value={raw.shadowColor ?? copy.shadowColor} fallback="#000000" onChange={(v) => w("shadowColor", v)} />
        </SectionCard>
      ),
      [`${kind}_edge_effects`]: edge(`${kind}_edge_effects`, `${Cap} Border Blur & Vignette`, raw.borderBlur, raw.borderFade, (v) => w("borderBlur", v), (v) => w("borderFade", v)),
      // The teleprompter scrolls on its own: a song's transition card hides while it is on.
      [`${kind}_transitions`]: row.teleprompter && tele ? null : (
        <SectionCard key={`${kind}_transitions`} id={`${kind}_transitions`} title={`${Cap} Slide Transition Animation`}>
          <TransitionEditor value={raw.transition} onChange={(f, v) => setNestedTransition(sub, f, v)} />
        </SectionCard>
      ),
    };
  };

  const cards: Record<StyleCategory, Record<string, ReactNode>> = {
    global: {
      typography: (
        <SectionCard
          key="typography"
          id="typography"
          title="Global Typography & Sizing"
          action={
            <span style={{ display: "flex", gap: 4 }}>
              <AddFontButton onAdded={(f) => { void reloadFonts(); set("fontName", f.name); }} />
              <button onClick={() => setGoogleOpen(true)}>Get Fonts</button>
              {fonts.length > 0 && <button title="Remove installed custom fonts" onClick={() => setManageOpen(true)}>Manage</button>}
            </span>
          }
        >
          {fontSelect("Default Font Family", copy.fontName || DEFAULT_FONT, (v) => set("fontName", v))}
          <SelectField label="Font Weight" value={cssFontWeight(copy.fontWeight, "bold")} options={FONT_WEIGHTS} onChange={(v) => set("fontWeight", v)} />
          <SliderField label="Bible Font Size" value={copy.fontSize} fallback={73} min={12} max={200} unit="px" onChange={(v) => set("fontSize", v)} />
          <SliderField label="Bible Line Spacing" value={copy.lineSpacing} fallback={1.1} min={0.5} max={3} step={0.05} unit="×" onChange={(v) => set("lineSpacing", v)} />
        </SectionCard>
      ),
      color_align: (
        <SectionCard key="color_align" id="color_align" title="Text Color & Alignment">
          <ColorField label="Global Text Color" value={copy.fontColor} fallback="#FFFFFF" onChange={(v) => set("fontColor", v)} />
          <ChoiceButtons label="Horizontal Align" value={copy.hAlign || "center"} options={H_ALIGN} onChange={(v) => set("hAlign", v)} />
          <ChoiceButtons label="Vertical Align" value={copy.vAlign || "middle"} options={V_ALIGN} onChange={(v) => set("vAlign", v)} />
        </SectionCard>
      ),
      verse_ref: (
        <SectionCard key="verse_ref" id="verse_ref" title="Bible Verse Reference Style">
          <SliderField label="Reference Font Size" value={copy.refFontSize} fallback={60} min={12} max={200} unit="px" onChange={(v) => set("refFontSize", v)} />
          <SelectField label="Reference Font Style" value={copy.refFontStyle || "normal"} options={[{ value: "normal", label: "Normal" }, { value: "italic", label: "Italic" }, { value: "oblique", label: "Oblique" }]} onChange={(v) => set("refFontStyle", v)} />
          <ColorField label="Reference Font Color" value={copy.refFontColor} fallback="#FACC15" onChange={(v) => set("refFontColor", v)} />
          <ChoiceButtons label="Reference Position" value={copy.refPosition || "bottom"} options={[{ value: "top", label: "Top" }, { value: "bottom", label: "Bottom" }]} onChange={(v) => set("refPosition", v)} />
        </SectionCard>
      ),
      stroke_shadow: (
        <SectionCard key="stroke_shadow" id="stroke_shadow" title="Bible Stroke & Shadow Effects">
          <SliderField label="Text Stroke Width" value={copy.outlineWidth} fallback={0} min={0} max={20} unit="px" onChange={(v) => set("outlineWidth", v)} />
          <ColorField label="Text Stroke Color" value={copy.outlineColor} onChange={(v) => set("outlineColor", v)} />
          <SliderField label="Shadow Intensity" value={copy.shadowIntensity} fallback={100} min={0} max={100} step={5} unit="%" onChange={(v) => set("shadowIntensity", v)} />
          <ColorField label="Shadow Color" value={copy.shadowColor} onChange={(v) => set("shadowColor", v)} />
        </SectionCard>
      ),
      edge_effects: edge("edge_effects", "Bible Border Blur & Vignette", copy.borderBlur, copy.borderFade, (v) => set("borderBlur", v), (v) => set("borderFade", v)),
      transitions: (
        <SectionCard key="transitions" id="transitions" title="Bible Slide Transition Animation">
          <TransitionEditor value={copy.bibleTransition} onChange={(f, v) => setSub("bibleTransition", f, v)} />
        </SectionCard>
      ),
    },
    song: {
      ...textCards("song"),
      song_teleprompter: (
        <SectionCard key="song_teleprompter" id="song_teleprompter" title="Teleprompter Engine Settings" action={<button disabled={!parts.TeleprompterDialog} onClick={() => setTeleOpen(true)}>Configure</button>}>
          <div>Advanced Lyrics Teleprompter</div>
          <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>Pyramid view · smooth scrolling · auto-advance · live simulator</div>
        </SectionCard>
      ),
    },
    note: textCards("note"),
    slides: {
      slide_info: (
        <SectionCard key="slide_info" id="slide_info" title="Presentation Slide Behavior">
          <div style={{ fontSize: 12 }}>Slide transitions govern presentation slides and full-screen image transitions.</div>
        </SectionCard>
      ),
      slide_transitions: (
        <SectionCard key="slide_transitions" id="slide_transitions" title="Slide Transition Animation">
          <TransitionEditor value={copy.slideTransition} onChange={(f, v) => setSub("slideTransition", f, v)} />
        </SectionCard>
      ),
      slide_edge_effects: edge("slide_edge_effects", "Slide Border Blur & Vignette", copy.slideBorderBlur, copy.slideBorderFade, (v) => set("slideBorderBlur", v), (v) => set("slideBorderFade", v)),
    },
    announcement: {
      announcement_banner: (
        <SectionCard
          key="announcement_banner"
          id="announcement_banner"
          title="Announcement Banner & Broadcast Text"
          action={
            <span style={{ display: "flex", gap: 4 }}>
              <button aria-pressed={annView === "content"} onClick={() => setAnnView("content")}>Broadcast Text</button>
              <button aria-pressed={annView === "style"} onClick={() => setAnnView("style")}>Visual Style</button>
            </span>
          }
        >
          {annView === "content" ? (
            <label style={{ display: "block" }}>
              <div style={{ fontSize: 12 }}>Scrolling Announcement Message</div>
              <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>Use | to separate multiple items</div>
              <textarea
                aria-label="Scrolling Announcement Message"
                rows={3}
                style={{ width: "100%" }}
                placeholder="Enter announcement text here... e.g. Welcome to Sunday Service! | Refreshments served after meeting."
                value={marquee.text ?? ""}
                onChange={(e) => setSub("marquee", "text", e.target.value)}
              />
            </label>
          ) : (
            <>
              <SelectField label="Scroll Speed" value={marquee.speed || "normal"} options={[{ value: "slow", label: "Slow & Steady" }, { value: "normal", label: "Normal Broadcast" }, { value: "fast", label: "Fast Ticker" }]} onChange={(v) => setSub("marquee", "speed", v)} />
              <SliderField label="Announcement Font Size" value={copy.marquee?.fontSize} fallback={24} min={10} max={80} unit="px" onChange={(v) => setSub("marquee", "fontSize", v)} />
              <ColorField label="Banner Background Color" value={copy.marquee?.backgroundColor} fallback="#000000" onChange={(v) => setSub("marquee", "backgroundColor", v)} />
              <ColorField label="Banner Text Color" value={copy.marquee?.textColor} fallback="#FACC15" onChange={(v) => setSub("marquee", "textColor", v)} />
            </>
          )}
        </SectionCard>
      ),
      announcement_edge_effects: edge("announcement_edge_effects", "Announcement Border Blur & Vignette", marquee.borderBlur, marquee.borderFade, (v) => setSub("marquee", "borderBlur", v), (v) => setSub("marquee", "borderFade", v)),
    },
    countdown: {
      countdown_setup: (
        <SectionCard key="countdown_setup" id="countdown_setup" title="Countdown Timer Setup">
          <SelectField label="Countdown Mode" value={countdown.mode || "duration"} options={[{ value: "duration", label: "Timer Duration" }, { value: "target_time", label: "Target Clock Time" }]} onChange={(v) => setSub("countdown", "mode", v)} />
          {(countdown.mode || "duration") === "duration" ? (
            <SliderField label="Duration (Minutes)" value={durationToMinutes(copy.countdown?.duration)} fallback={5} min={1} max={120} unit=" min" onChange={(v) => setSub("countdown", "duration", minutesToDuration(v))} />
          ) : (
            <label style={{ display: "block", marginBottom: 10 }}>
              <div style={{ fontSize: 12 }}>Target Time (24H Format: HH:MM:SS)</div>
              <input aria-label="Target Time (24H Format: HH:MM:SS)" placeholder="e.g. 12:00:00 or 18:30:00" value={countdown.targetTime ?? ""} onChange={(e) => setSub("countdown", "targetTime", e.target.value)} />
            </label>
          )}
          <label style={{ display: "block" }}>
            <div style={{ fontSize: 12 }}>Completion Message</div>
            <input aria-label="Completion Message" placeholder="e.g. Service Starting Soon" value={countdown.completedMessage ?? ""} onChange={(e) => setSub("countdown", "completedMessage", e.target.value)} />
          </label>
        </SectionCard>
      ),
      countdown_appearance: (
        <SectionCard key="countdown_appearance" id="countdown_appearance" title="Countdown Appearance & Display">
          <SliderField label="Timer Font Size" value={copy.countdown?.fontSize} fallback={72} min={24} max={200} unit="px" onChange={(v) => setSub("countdown", "fontSize", v)} />
          <ColorField label="Timer Text Color" value={copy.countdown?.textColor} fallback="#FFFFFF" onChange={(v) => setSub("countdown", "textColor", v)} />
          <ColorField label="Background Color" value={copy.countdown?.backgroundColor} fallback="#000000" onChange={(v) => setSub("countdown", "backgroundColor", v)} />
          <label style={{ display: "block" }}>
            <input type="checkbox" checked={!!copy.countdown?.showHours} onChange={(e) => setSub("countdown", "showHours", e.target.checked)} /> Show Hours (HH:MM:SS)
          </label>
          <label style={{ display: "block" }}>
            <input type="checkbox" checked={copy.countdown?.showSeconds ?? true} onChange={(e) => setSub("countdown", "showSeconds", e.target.checked)} /> Show Seconds
          </label>
        </SectionCard>
      ),
      countdown_edge_effects: edge("countdown_edge_effects", "Countdown Border Blur & Vignette", (countdown as { borderBlur?: number }).borderBlur, (countdown as { borderFade?: number }).borderFade, (v) => setSub("countdown", "borderBlur", v), (v) => setSub("countdown", "borderFade", v)),
    },
  };

  const order = (orders[category] ?? loadSectionOrder(category)).filter((id) => cards[category][id]);
  const BibleStore = parts.BibleStore;
  const TeleDialog = parts.TeleprompterDialog;

  const verseLayout = (
    <section style={{ background: "var(--panel)", border: "1px solid var(--border)", padding: 12 }}>
      <h3 style={{ margin: 0, fontSize: 13 }}>Bible Verse Display Layout</h3>
      <div style={{ fontSize: 11, color: "var(--muted-foreground)", marginBottom: 8 }}>Select verse numbering presentation</div>
      <div style={{ display: "flex", gap: 8 }}>
        {[
          { on: true, title: "Supertext Verse Number", text: "Displays the plain verse number (16) as a neat supertext directly preceding the scripture text." },
          { on: false, title: "Plain Scripture (No Verse Number)", text: "Displays clean, pure scripture text with no verse numbers." },
        ].map((c) => {
          const chosen = (copy.showVerseNumber !== false) === c.on;
          return (
            <button
              key={c.title}
              aria-pressed={chosen}
              onClick={() => setCopy((s) => (c.on ? { ...s, showVerseNumber: true, verseNumberPosition: "inline" } : { ...s, showVerseNumber: false }))}
              style={{ flex: 1, textAlign: copy.hAlign === "left" ? "left" : copy.hAlign === "right" ? "right" : "center", padding: 8, color: "inherit", background: "var(--surface)", border: `1px solid ${chosen ? "var(--primary)" : "var(--border)"}` }}
            >
              {chosen && <Check size={12} />}
              <div style={{ fontFamily: copy.fontName, color: copy.fontColor, fontSize: 12 }}>
                {c.on && <sup>16</sup>}For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him...
              </div>
              <div style={{ fontFamily: copy.refFontName, color: copy.refFontColor, fontSize: 11 }}>John 3:16</div>
              <div style={{ fontWeight: 600, marginTop: 4 }}>{c.title}</div>
              <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>{c.text}</div>
            </button>
          );
        })}
      </div>
    </section>
  );

  return (
    <ModalFrame
      open={open}
      onClose={props.onClose}
      fullScreen
      layer={100}
      noDescription
      title="Presentation Style Settings"
      subtitle="Configure typography, colors, animations, and output styles (Drag sections to reorder)"
      cardProps={{
        "data-style-dialog": "",
        onDragOver: (e) => {
          if ([...e.dataTransfer.types].includes("Files")) {
            e.preventDefault();
            setDragOver(true);
          }
        },
        onDragLeave: () => setDragOver(false),
        onDrop: async (e) => {
          e.preventDefault();
          setDragOver(false);
          const files = [...e.dataTransfer.files].filter((f) => isFontDrop(f.name));
          if (!files.length) return;
          const font = await installFonts(files, DROP_TEXTS);
          if (font) {
            void reloadFonts();
            set("fontName", font.name);
          }
        },
      }}
      footer={
        <>
          <button onClick={() => setCopy(defaultProjectorStyle())}>Reset Defaults</button>
          <span style={{ flex: 1 }} />
          <button onClick={props.onClose}>Cancel</button>
          <button
            onClick={() => {
              props.onSave(copy);
              props.onClose();
            }}
            style={{ background: "var(--primary)", color: "var(--primary-foreground)" }}
          >
            Save Changes
          </button>
        </>
      }
    >
      <div style={{ flex: 1, display: "flex", minHeight: 0 }}>
        <nav style={{ width: 200, borderRight: "1px solid var(--border)", background: "var(--panel)" }}>
          <div style={{ padding: "10px 12px", fontSize: 11, color: "var(--muted-foreground)" }}>Categories</div>
          {CATEGORIES.map((c) => (
            <button
              key={c.id}
              data-style-category={c.id}
              aria-pressed={category === c.id}
              onClick={() => chooseCategory(c.id)}
              style={{ display: "block", width: "100%", textAlign: "left", padding: "8px 12px", color: "inherit", border: 0, background: category === c.id ? "rgb(var(--primary-ch) / 0.12)" : "transparent" }}
            >
              {c.label}
            </button>
          ))}
        </nav>
        <main data-style-panel={category} style={{ flex: 1, overflow: "auto", padding: 16 }}>
          {category === "global" && (
            <div style={{ display: "flex", gap: 6, marginBottom: 12 }}>
              <button aria-pressed={bibleTab === "settings"} onClick={() => setBibleTab("settings")}>Bible Settings</button>
              <button aria-pressed={bibleTab === "download"} onClick={() => setBibleTab("download")}>Download Bibles</button>
            </div>
          )}
          {category === "global" && bibleTab === "download" ? (
            BibleStore ? <BibleStore /> : null
          ) : (
            <>
              <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
                <SortableContext items={order} strategy={verticalListSortingStrategy}>
                  {order.map((id) => cards[category][id])}
                </SortableContext>
              </DndContext>
              {category === "global" && verseLayout}
            </>
          )}
          <StyleSimulator copy={copy} mode={mode} setMode={setMode} clock={clock} parts={parts} />
        </main>
      </div>
      {dragOver && (
        <div style={{ position: "absolute", inset: 0, background: "rgba(0,0,0,0.7)", display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", pointerEvents: "none" }}>
          <div style={{ fontSize: 18 }}>Drop Font to Install</div>
          <div style={{ fontSize: 12 }}>Accepts .ttf, .otf, .woff, .woff2, and .zip archives</div>
        </div>
      )}
      <InstalledFontsDialog
        open={manageOpen}
        onClose={() => setManageOpen(false)}
        fonts={fonts}
        onChanged={() => void reloadFonts()}
        onRemoved={(f) => setCopy((c) => (c.fontName === f.name ? { ...c, fontName: DEFAULT_FONT } : c))}
      />
      <GoogleFontBrowser open={googleOpen} onClose={() => setGoogleOpen(false)} fonts={fonts} onDownloaded={() => void reloadFonts()} />
      {TeleDialog && <TeleDialog open={teleOpen} onClose={() => setTeleOpen(false)} settings={copy} onSave={(s) => setCopy(s)} />}
    </ModalFrame>
  );
}
