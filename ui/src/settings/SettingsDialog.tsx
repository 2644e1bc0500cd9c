import {
  closestCenter, DndContext, KeyboardSensor, PointerSensor, useSensor, useSensors, type DragEndEvent,
} from "@dnd-kit/core";
import { arrayMove, SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import {
  Gamepad2, GripVertical, Keyboard, Mic, Monitor, Network, Radio, RotateCcw, Settings2, SlidersHorizontal, Tv,
} from "lucide-react";
import { useEffect, useRef, useState, type ComponentType, type ReactNode } from "react";
import { ipc } from "../bridge";
import { AUDIENCE } from "../bridge/outputs";
import { ModalFrame } from "../core/controls/ModalFrame";
import { toast } from "../core/Toaster";
import { loadCategoryOrder, saveCategoryOrder, SETTINGS_CATEGORIES } from "./categories";
import { AiServiceSettings } from "./AiServiceSettings";
import { NdiCategory } from "./NdiCategory";
import { ShortcutsCategory } from "./ShortcutsCategory";
import { defaultAppSettings, defaultLowerThird, defaultNdiOutputs, defaultProjectorStyle } from "./defaults";
import { applyTheme, THEMES } from "./themes";
import type { AppSettings, LowerThirdSettings, ProjectorStyle } from "./types";

import { DISPLAYS_UNKNOWN, displayName, useDisplays, type DisplayInfo } from "../core/displays";
export type { DisplayInfo };

/** A game as the settings dialog's games card shows it. */
export interface SettingsGame {
  id: string;
  label: string;
  text: string;
}

export interface SettingsDialogProps {
  open: boolean;
  onClose: () => void;
  appSettings: Partial<AppSettings>;
  onUpdateSettings: (settings: AppSettings) => void;
  activeThemeId?: string;
  onThemeChange: (id: string) => void;
  styleSettings: Partial<ProjectorStyle>;
  onUpdateStyleSettings: (style: ProjectorStyle) => void;
  onBackgroundImageChange?: (image: string) => void;
  onBackgroundVideoChange?: (video: string) => void;
  previewBgImage?: string;
  previewBgVideo?: string;
  /** The "Interactive Games Console" card's games, in order (the console gives its catalogue's). */
  games?: readonly SettingsGame[];
  onLaunchGame?: (gameId: string) => void;
  /** Open the neighbouring dialogs: output settings, style settings, projector settings. */
  onOpenOutputSettings?: () => void;
  onOpenStyleSettings?: () => void;
  onOpenProjectorSettings?: () => void;
  /** "Engine Diagnostics": ask every output to show its operator controls. */
  onEngineDiagnostics?: () => void;
}

/** What a category panel of another subsystem gets: the dialog's working copies. */
export interface CategoryPanelProps {
  appSettings: AppSettings;
  setAppSettings: (update: (s: AppSettings) => AppSettings) => void;
  lowerThird: LowerThirdSettings;
  setLowerThird: (update: (l: LowerThirdSettings) => LowerThirdSettings) => void;
  ndiError: string | null;
  /** The monitors the core reported; null until it has answered. */
  displays: DisplayInfo[] | null;
  /** Writes these fields to the saved settings at once (and to the working copy); Cancel keeps them. */
  saveAppSettingsNow?: (patch: Partial<AppSettings>) => void;
}

const categoryPanels = new Map<string, ComponentType<CategoryPanelProps>>();

/** Subsystems that own a category (network, NDI, lower third, voice) put their panel in here. */
export function registerSettingsCategoryPanel(id: string, panel: ComponentType<CategoryPanelProps>): void {
  categoryPanels.set(id, panel);
}

const ICONS: Record<string, ComponentType<{ size?: number }>> = {
  general: Settings2, display: Monitor, network: Network, ndi: Radio, lowerthird: Tv,
  voice_tuning: SlidersHorizontal, offline_transcription: Mic, shortcuts: Keyboard,
};

// The selected category outlives the dialog while the console runs.
let lastCategory = "general";

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

function storedTheme(): string | null {
  try {
    return window.localStorage.getItem("kivo_theme");
  } catch {
    return null;
  }
}

function appCopy(props: SettingsDialogProps): AppSettings {
  const s = { ...defaultAppSettings(), ...props.appSettings } as AppSettings;
  s.theme = props.activeThemeId || props.appSettings.theme || storedTheme() || "default-dark";
  if (props.appSettings.ndiEnabled === undefined) s.ndiEnabled = false;
  if (!props.appSettings.ndiStreamName) s.ndiStreamName = defaultAppSettings().ndiStreamName;
  if (!Array.isArray(props.appSettings.ndiOutputs) || props.appSettings.ndiOutputs.length === 0) s.ndiOutputs = defaultNdiOutputs();
  if (props.appSettings.connectedNdiSource === undefined) s.connectedNdiSource = "";
  return s;
}

function lowerThirdCopy(style: Partial<ProjectorStyle>): LowerThirdSettings {
  const lt = style.lowerThird ? { ...style.lowerThird } : defaultLowerThird();
  if (!lt.modes) lt.modes = defaultLowerThird().modes;
  return lt;
}

interface Copies {
  app: AppSettings;
  lowerThird: LowerThirdSettings;
  style: ProjectorStyle;
}

const clone = <T,>(v: T): T => JSON.parse(JSON.stringify(v));

const card = (title: string, children: ReactNode, right?: ReactNode) => (
  <section style={{ background: "var(--panel)", border: "1px solid var(--border)", padding: 14, marginBottom: 14 }}>
    <div style={{ display: "flex", justifyContent: "space-between", marginBottom: 10, fontWeight: 600 }}>
      <h3 style={{ margin: 0, fontSize: 13 }}>{title}</h3>
      {right}
    </div>
    {children}
  </section>
);

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label style={{ display: "block", marginBottom: 10 }}>
      <div style={{ fontSize: 12 }}>{label}</div>
      {hint && <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>{hint}</div>}
      <div style={{ marginTop: 4 }}>{children}</div>
    </label>
  );
}

function Switch({ label, hint, value, onChange }: { label: string; hint: string; value: boolean; onChange: (v: boolean) => void }) {
  return (
    <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", padding: "6px 0" }}>
      <div>
        <div style={{ fontSize: 12 }}>{label}</div>
        <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>{hint}</div>
      </div>
      <button role="switch" aria-checked={value} aria-label={label} onClick={() => onChange(!value)}>
        {value ? "ON" : "OFF"}
      </button>
    </div>
  );
}

function CategoryRow({ id, label, selected, onSelect }: { id: string; label: string; selected: boolean; onSelect: () => void }) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id });
  const [hover, setHover] = useState(false);
  const Icon = ICONS[id] ?? Settings2;
  return (
    <div
      ref={setNodeRef}
      {...attributes}
      {...listeners}
      data-category={id}
      aria-current={selected ? "page" : undefined}
      onClick={onSelect}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: "flex", alignItems: "center", gap: 8, padding: "8px 10px", cursor: "pointer", position: "relative",
        transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.6 : 1,
        background: selected ? "rgb(var(--primary-ch) / 0.12)" : "transparent",
        borderLeft: `3px solid ${selected ? "var(--primary)" : "transparent"}`,
      }}
    >
      <Icon size={14} />
      <span style={{ flex: 1 }}>{label}</span>
      {hover && (
        <span title="Drag to reorder category" style={{ opacity: 0.5 }}>
          <GripVertical size={12} />
        </span>
      )}
    </div>
  );
}

/** The console's application preferences, edited as copies and handed back on Save. */
export function SettingsDialog(props: SettingsDialogProps) {
  const { open } = props;
  const [copies, setCopies] = useState<Copies | null>(null);
  const snapshot = useRef<Copies | null>(null);
  const [category, setCategoryState] = useState(lastCategory);
  const [order, setOrder] = useState<string[]>(() => loadCategoryOrder());
  const [saving, setSaving] = useState(false);
  const [ndiError, setNdiError] = useState<string | null>(null);
  // Loaded when the dialog is created and again on "Refresh Displays".
  const { displays, reload: loadDisplays } = useDisplays(true);
  const propsRef = useRef(props);
  propsRef.current = props;

  const setCategory = (id: string) => {
    lastCategory = id;
    setCategoryState(id);
  };

  useEffect(() => {
    if (!open) {
      setCopies(null);
      return;
    }
    const p = propsRef.current;
    const next: Copies = {
      app: appCopy(p),
      lowerThird: lowerThirdCopy(p.styleSettings),
      style: { ...defaultProjectorStyle(), ...p.styleSettings } as ProjectorStyle,
    };
    snapshot.current = clone(next);
    setCopies(next);
    setCategoryState(lastCategory);
    ipc()?.ndi_discovery_start().catch(() => {});
    return () => void ipc()?.ndi_discovery_stop().catch(() => {});
  }, [open]);

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    setOrder((o) => {
      const next = arrayMove(o, o.indexOf(String(e.active.id)), o.indexOf(String(e.over!.id)));
      saveCategoryOrder(next);
      return next;
    });
  };

  if (!copies) return null;

  const snap = snapshot.current!;
  const dirty = JSON.stringify(copies) !== JSON.stringify(snap);
  const app = copies.app;
  const setApp = (update: (s: AppSettings) => AppSettings) => setCopies((c) => c && { ...c, app: update(c.app) });
  const setLowerThird = (update: (l: LowerThirdSettings) => LowerThirdSettings) =>
    setCopies((c) => c && { ...c, lowerThird: update(c.lowerThird) });
  const setField = <K extends keyof AppSettings>(key: K, value: AppSettings[K]) => setApp((s) => ({ ...s, [key]: value }));
  // A change that applies at once: the saved settings and the dialog's baseline take it, so that
  // neither Cancel nor the unsaved-changes badge treat it as pending.
  const saveAppSettingsNow = (patch: Partial<AppSettings>) => {
    setApp((s) => ({ ...s, ...patch }));
    const base = snapshot.current!;
    snapshot.current = { ...base, app: { ...base.app, ...patch } };
    props.onUpdateSettings({ ...base.app, ...patch });
  };

  const previewTheme = (id: string) => {
    setField("theme", id);
    applyTheme(id);
  };

  const handleClose = () => {
    if (copies.app.theme !== snap.app.theme) {
      applyTheme(snap.app.theme);
      props.onThemeChange(snap.app.theme);
    }
    props.onClose();
  };

  const reset = () => {
    setCopies(clone(snap));
    applyTheme(snap.app.theme);
    props.onThemeChange(snap.app.theme);
  };

  const save = async () => {
    setSaving(true);
    try {
      await wait(400);
      props.onUpdateStyleSettings({ ...copies.style, lowerThird: copies.lowerThird });
      // A save that leaves NDI as it was does not restart running streams.
      const ndiTouched =
        app.ndiEnabled !== snap.app.ndiEnabled ||
        app.ndiStreamName !== snap.app.ndiStreamName ||
        JSON.stringify(app.ndiOutputs) !== JSON.stringify(snap.app.ndiOutputs) ||
        ndiError !== null;
      if (app.ndiEnabled && ndiTouched) {
        setNdiError(null);
        try {
          await ipc()?.ndi_start_all({ outputs: app.ndiOutputs, streamName: app.ndiStreamName });
        } catch (e) {
          const message = errorText(e);
          console.error("[Settings] NDI failed to start:", message);
          setNdiError(message);
          toast.error(`NDI broadcast failed: ${message}`);
          setCategory("ndi");
          props.onUpdateSettings(app);
          return;
        }
      } else if (!app.ndiEnabled) {
        ipc()?.ndi_stop_all().catch(() => {});
        setNdiError(null);
      }
      if (app.defaultBgImage !== snap.app.defaultBgImage) props.onBackgroundImageChange?.(app.defaultBgImage);
      if (app.defaultBgVideo !== snap.app.defaultBgVideo) props.onBackgroundVideoChange?.(app.defaultBgVideo);
      props.onUpdateSettings(app);
      props.onThemeChange(app.theme);
      snapshot.current = clone(copies);
      toast.success("Settings Saved Successfully");
      props.onClose();
    } catch (e) {
      console.error("Failed to save settings:", e);
      toast.error("Failed to save settings");
    } finally {
      setSaving(false);
    }
  };

  const readFile = (accept: string, done: (url: string) => void) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = accept;
    input.onchange = () => {
      const file = input.files?.[0];
      if (!file) return;
      const reader = new FileReader();
      reader.onload = () => typeof reader.result === "string" && done(reader.result);
      reader.readAsDataURL(file);
    };
    input.click();
  };

  const bgTile = (kind: "image" | "video") => {
    const value = kind === "image" ? app.defaultBgImage : app.defaultBgVideo;
    const consoleValue = kind === "image" ? props.previewBgImage : props.previewBgVideo;
    return (
      <div className="kivo-bg-tile" style={{ position: "relative", flex: 1, border: "1px solid var(--border)", padding: 8 }}>
        <div style={{ fontSize: 12 }}>{kind === "image" ? "Stage Background Image" : "Stage Background Video"}</div>
        <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>
          {kind === "image" ? "Permanent fallback image for live display" : "Dynamic motion loop for ambient projection"}
        </div>
        <div style={{ height: 90, marginTop: 6, background: "var(--surface)", display: "flex", alignItems: "center", justifyContent: "center" }}>
          {value ? (
            kind === "image" ? (
              <img src={value} alt="" style={{ maxWidth: "100%", maxHeight: "100%" }} />
            ) : (
              <video src={value} muted loop autoPlay style={{ maxWidth: "100%", maxHeight: "100%" }} />
            )
          ) : (
            <span style={{ color: "var(--muted-foreground)" }}>None</span>
          )}
        </div>
        <div style={{ display: "flex", gap: 6, marginTop: 6 }}>
          <button
            onClick={() =>
              readFile(kind === "image" ? "image/*" : "video/*", (url) =>
                setApp((s) => (kind === "image" ? { ...s, defaultBgImage: url, defaultBgVideo: "" } : { ...s, defaultBgVideo: url, defaultBgImage: "" })),
              )
            }
          >
            Upload
          </button>
          {(value || consoleValue) && (
            <button onClick={() => setField(kind === "image" ? "defaultBgImage" : "defaultBgVideo", "")}>Flush</button>
          )}
        </div>
      </div>
    );
  };

  const general = (
    <>
      {card(
        "Theme Colors & Appearance",
        <>
          <Field label="Application Color Theme" hint="Select visual accent color for interface controls">
            <select aria-label="Application Color Theme" value={app.theme} onChange={(e) => previewTheme(e.target.value)}>
              {THEMES.map((t) => (
                <option key={t.id} value={t.id}>{t.name}</option>
              ))}
            </select>
          </Field>
          <div style={{ display: "grid", gridTemplateColumns: "repeat(5, 1fr)", gap: 8 }}>
            {THEMES.map((t) => (
              <button key={t.id} data-theme-id={t.id} onClick={() => previewTheme(t.id)} style={{ padding: 6, textAlign: "left", color: "inherit", background: "var(--surface)", border: `1px solid ${t.id === app.theme ? "var(--primary)" : "var(--border)"}` }}>
                <div style={{ fontSize: 11 }}>
                  {t.id === app.theme && "● "}
                  {t.name.split(" (")[0]}
                </div>
                <div style={{ display: "flex", marginTop: 4 }}>
                  <span title="Background" style={{ flex: 1, height: 12, background: t.colors.background }} />
                  <span title="Panel" style={{ flex: 1, height: 12, background: t.colors.panel }} />
                  <span title="Accent" style={{ flex: 1, height: 12, background: t.colors.primary }} />
                </div>
              </button>
            ))}
          </div>
        </>,
        <span style={{ fontSize: 11, fontWeight: 400 }}>Active: {THEMES.find((t) => t.id === app.theme)?.name ?? "Default Dark"}</span>,
      )}
      {card(
        "Language & Localization",
        <Field label="System Language" hint="Select default language for menus and dialogs">
          <select aria-label="System Language" value={app.language} onChange={(e) => setField("language", e.target.value)}>
            <option value="en">English (US)</option>
            <option value="es">Español</option>
            <option value="fr">Français</option>
            <option value="de">Deutsch</option>
          </select>
        </Field>,
      )}
      {card(
        "System Engine & Performance",
        <>
          <Switch label="Interface Animations" hint="Smooth transitions and motion" value={app.animations} onChange={(v) => setField("animations", v)} />
          <Switch label="Automatic Save" hint="Periodically persist workspace" value={app.autoSave} onChange={(v) => setField("autoSave", v)} />
          <Switch label="Automatic Updates" hint="Check for releases automatically" value={app.autoUpdate} onChange={(v) => setField("autoUpdate", v)} />
          <Switch label="GPU Acceleration" hint="Hardware graphic acceleration" value={app.hardwareAcceleration} onChange={(v) => setField("hardwareAcceleration", v)} />
        </>,
      )}
      {card("AI Service", <AiServiceSettings app={app} setApp={setApp} />)}
      {card("Ambient Stage Backgrounds", <div style={{ display: "flex", gap: 10 }}>{bgTile("image")}{bgTile("video")}</div>)}
      {card(
        "Global Startup Assets",
        <div style={{ display: "flex", gap: 10, fontSize: 12 }}>
          <div style={{ flex: 1 }}>
            <div>Startup Image</div>
            <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>Splash screen asset</div>
            {app.defaultBgImage ? <img src={app.defaultBgImage} alt="" style={{ maxWidth: "100%", maxHeight: 60 }} /> : "None"}
          </div>
          <div style={{ flex: 1 }}>
            <div>Startup Video</div>
            <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>Launch sequence</div>
            {app.defaultBgVideo ? <video src={app.defaultBgVideo} muted style={{ maxWidth: "100%", maxHeight: 60 }} /> : "None"}
          </div>
          <div style={{ flex: 1 }}>
            <div>Startup Audio</div>
            <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>Ambient intro audio</div>
            <Radio size={18} style={{ opacity: app.defaultBgAudio ? 1 : 0.3 }} />
          </div>
        </div>,
      )}
      {card(
        "Interactive Games Console",
        <div style={{ display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(160px, 1fr))", gap: 8 }}>
          {(props.games ?? []).map((g) => (
            <button key={g.id} data-game={g.id} onClick={() => props.onLaunchGame?.(g.id)} style={{ textAlign: "left", padding: 8, color: "inherit", background: "var(--surface)", border: "1px solid var(--border)" }}>
              <Gamepad2 size={14} />
              <div>{g.label}</div>
              <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>{g.text}</div>
              <div style={{ fontSize: 11, marginTop: 4 }}>Launch Game</div>
            </button>
          ))}
        </div>,
      )}
    </>
  );

  // Only the monitors the core reported; until it answers, the card says so.
  const known = displays && displays.length > 0 ? displays : null;
  const display = (
    <>
      {card(
        "Hardware Monitor Routing",
        <>
          <Field label="Output Stage Display" hint="Select target monitor for live projector output">
            {known ? (
              <select aria-label="Output Stage Display" value={app.selectedMonitor} onChange={(e) => setField("selectedMonitor", e.target.value)}>
                {!known.some((d) => d.id === app.selectedMonitor) && <option value={app.selectedMonitor} disabled>{`${app.selectedMonitor} (not connected)`}</option>}
                {known.map((d) => <option key={d.id} value={d.id}>{displayName(d)}</option>)}
              </select>
            ) : (
              <select aria-label="Output Stage Display" disabled value="">
                <option value="">{displays ? "No monitors reported" : DISPLAYS_UNKNOWN}</option>
              </select>
            )}
          </Field>
          <Field label="Display Scaling">
            <select aria-label="Display Scaling" value={app.displayScaling} onChange={(e) => setField("displayScaling", e.target.value)}>
              <option value="100%">100% (Native)</option>
              <option value="125%">125%</option>
              <option value="150%">150%</option>
              <option value="200%">200% High DPI</option>
            </select>
          </Field>
          <Field label="Aspect Ratio">
            <select aria-label="Aspect Ratio" value={app.aspectRatio} onChange={(e) => setField("aspectRatio", e.target.value)}>
              <option value="16:9">Widescreen (16:9)</option>
              <option value="4:3">Standard (4:3)</option>
              <option value="21:9">Ultrawide (21:9)</option>
            </select>
          </Field>
          <div className="kivo-display-map" style={{ display: "flex", gap: 12 }}>
            {known ? known.map((d, i) => {
              const lit = app.selectedMonitor === d.id;
              return (
                <div key={d.id} data-display={d.id} data-lit={lit ? "true" : "false"} title={displayName(d)} style={{ flex: 1, height: 60, display: "flex", alignItems: "center", justifyContent: "center", border: `2px solid ${lit ? "var(--primary)" : "var(--border)"}` }}>
                  {`Display ${i + 1}`}
                </div>
              );
            }) : (
              <div style={{ flex: 1, padding: 12, textAlign: "center", color: "var(--muted-foreground)", border: "1px dashed var(--border)" }}>
                {displays ? "No monitors reported" : DISPLAYS_UNKNOWN}
              </div>
            )}
          </div>
        </>,
      )}
      <div style={{ display: "flex", gap: 8, marginBottom: 8 }}>
        <button
          onClick={async () => {
            await loadDisplays();
            toast.success("Display list refreshed");
          }}
        >
          Refresh Displays
        </button>
        <button
          onClick={() => {
            props.onEngineDiagnostics?.();
            toast.success("Projection diagnostics toggled");
          }}
        >
          Engine Diagnostics
        </button>
      </div>
      <button style={{ width: "100%" }} onClick={() => void ipc()?.window_open_projection({ monitorId: app.selectedMonitor, outputType: AUDIENCE.type }).catch(() => {})}>
        Show Projection on Screen
      </button>
      <div style={{ display: "flex", gap: 8, marginTop: 8 }}>
        {props.onOpenOutputSettings && <button onClick={props.onOpenOutputSettings}>Output Settings</button>}
        {props.onOpenStyleSettings && <button onClick={props.onOpenStyleSettings}>Style Settings</button>}
        {props.onOpenProjectorSettings && <button onClick={props.onOpenProjectorSettings}>Projector Settings</button>}
      </div>
    </>
  );

  const info = SETTINGS_CATEGORIES.find((c) => c.id === category) ?? SETTINGS_CATEGORIES[0];
  const Extra = categoryPanels.get(info.id);
  const panel =
    info.id === "general" ? general :
    info.id === "display" ? display :
    info.id === "shortcuts" ? <ShortcutsCategory /> :
    info.id === "ndi" ? <NdiCategory appSettings={app} savedAppSettings={snap.app} setAppSettings={setApp} ndiError={ndiError} /> :
    Extra ? <Extra appSettings={app} setAppSettings={setApp} lowerThird={copies.lowerThird} setLowerThird={setLowerThird} ndiError={ndiError} displays={displays} saveAppSettingsNow={saveAppSettingsNow} /> :
    <h2 style={{ margin: 0, fontSize: 15 }}>{info.label}</h2>;

  return (
    <ModalFrame
      open={open}
      onClose={handleClose}
      fullScreen
      layer={100}
      noDescription
      cardProps={{ "data-settings-dialog": "" }}
      title="Application Settings"
      closeLabel="Close (Esc)"
      badge={dirty && <span style={{ fontSize: 10, padding: "1px 6px", background: "var(--warning)", color: "#000" }}>Unsaved Changes</span>}
      subtitle="Configure preferences, hardware routing, display, and global controls"
      headerActions={dirty && (
        <button onClick={reset}>
          <RotateCcw size={12} /> Reset
        </button>
      )}
      footer={
        <>
          <button onClick={reset}>Reset All Settings</button>
          <span style={{ flex: 1 }} />
          <button onClick={handleClose}>Cancel</button>
          <button onClick={save} disabled={saving} style={{ background: "var(--primary)", color: "var(--primary-foreground)" }}>
            {saving ? "Saving Changes..." : "Save Changes"}
          </button>
        </>
      }
    >
      <div style={{ flex: 1, display: "flex", minHeight: 0 }}>
        <nav style={{ width: 220, borderRight: "1px solid var(--border)", display: "flex", flexDirection: "column", background: "var(--panel)" }}>
          <div style={{ padding: "10px 12px", fontSize: 11, color: "var(--muted-foreground)" }}>
            Categories <span>drag to reorder</span>
          </div>
          <div style={{ flex: 1 }}>
            <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
              <SortableContext items={order} strategy={verticalListSortingStrategy}>
                {order.map((id) => (
                  <CategoryRow
                    key={id}
                    id={id}
                    label={SETTINGS_CATEGORIES.find((c) => c.id === id)!.label}
                    selected={id === info.id}
                    onSelect={() => setCategory(id)}
                  />
                ))}
              </SortableContext>
            </DndContext>
          </div>
          <div style={{ margin: 12, padding: 8, border: "1px solid var(--border)", fontSize: 11 }}>
            <div style={{ color: "var(--muted-foreground)" }}>Status</div>
            <div style={{ color: "var(--success)" }}>SYSTEM ONLINE</div>
          </div>
        </nav>
        <main data-category-panel={info.id} style={{ flex: 1, overflow: "auto", padding: 16 }}>
          {panel}
        </main>
      </div>
    </ModalFrame>
  );
}


