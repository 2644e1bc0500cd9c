// The detail panel beside the backgrounds tab: the selected background item's details, or the
// colour backgrounds (presets and the operator's own), which go live on a double click.
import { typingInField } from "../core/keys";
import { useCallback, useEffect, useRef, useState } from "react";
import { Check, Film, Image as ImageIcon, MonitorPlay, Music, Palette, Star, Trash2, X } from "lucide-react";
import { useLibrary } from "../library/panels/context";
import { BackgroundVideo } from "./BackgroundVideo";
import {
  colorName, hexToRgbText, isColorValue, loadCustomColors, makeCustomColor, PRESET_BG_COLORS,
  removedColorsNotice, saveCustomColors, shownColor, subscribeCustomColors, type BgColor,
} from "./colors";
import { getMediaService, type MediaItem, type MediaService } from "./mediaService";
import { sameMediaRef } from "./player";
import "./media.css";

type BgType = "image" | "video" | "audio" | "color";

export interface BackgroundDetailPanelProps {
  contextId: string;
  activeBg: string;
  onSelectItem(value: string): void;
  onSetBackground(value: string, type: BgType, asDefault: boolean): void;
  store?: MediaService;
}

export interface ColorCardProps {
  color: BgColor;
  isSelected: boolean;
  isLiveBg: boolean;
  isCustom: boolean;
  isMultiSelected: boolean;
  isSelectionMode: boolean;
  onToggleSelect(): void;
  onSelect(): void;
  onLive(): void;
  onSetDefault(): void;
  onDelete(): void;
}

export function ColorCard(p: ColorCardProps) {
  const { name, hex } = p.color;
  const toggling = p.isCustom && (p.isSelectionMode || p.isMultiSelected);
  return (
    <div
      className="kivo-color-card"
      data-hex={hex}
      data-selected={p.isSelected || undefined}
      data-live={p.isLiveBg || undefined}
      data-multi={p.isMultiSelected || undefined}
      style={{ background: hex }}
      title={toggling ? `Click to toggle selection: ${name} (${hex})` : `Click to select · Double-click to project: ${name} (${hex})`}
      onClick={(e) => {
        if (p.isCustom && (p.isSelectionMode || e.metaKey || e.ctrlKey || e.shiftKey)) p.onToggleSelect();
        else p.onSelect();
      }}
      onDoubleClick={() => {
        if (p.isSelectionMode || (p.isCustom && p.isMultiSelected)) return;
        p.onLive();
      }}
    >
      <span className="kivo-color-name">{name}</span>
      <span className="kivo-color-hex">{hex}</span>
      {p.isLiveBg && <span className="kivo-bg-badge">LIVE</span>}
      <span className="kivo-color-actions" onClick={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()}>
        <button type="button" className="kivo-lib-icon" title={`Set ${name} as default background`} onClick={p.onSetDefault}>
          <Star size={11} /><span className="kivo-sr-only">Set as default</span>
        </button>
        {p.isCustom && (
          <>
            <button type="button" className="kivo-lib-icon" data-role="color-check"
              title={p.isMultiSelected ? "Deselect color" : "Select color for batch action"} onClick={p.onToggleSelect}>
              <Check size={11} />
            </button>
            <button type="button" className="kivo-lib-icon" title="Delete custom color" onClick={p.onDelete}><Trash2 size={11} /></button>
          </>
        )}
      </span>
    </div>
  );
}

/** The operator's colours as the panel keeps them: read at start and again on every change. */
function useCustomColors(): [BgColor[], (next: BgColor[], failure: string) => void] {
  const [list, setList] = useState<BgColor[]>(() => loadCustomColors());
  const saving = useRef(false);
  useEffect(() => {
    return subscribeCustomColors(() => {
      if (!saving.current) setList(loadCustomColors());
    });
  }, []);
  // This panel keeps its own change even when storing it fails; the other panels read the store.
  const save = useCallback((next: BgColor[], failure: string) => {
    setList(next);
    saving.current = true;
    try {
      saveCustomColors(next, failure);
    } finally {
      saving.current = false;
    }
  }, []);
  return [list, save];
}

export function BackgroundDetailPanel({ contextId, activeBg, onSelectItem, onSetBackground, store: given }: BackgroundDetailPanelProps) {
  const store = given ?? getMediaService();
  const lib = useLibrary();
  const [custom, saveCustom] = useCustomColors();
  const [hexField, setHexField] = useState("#1E40AF");
  const [nameField, setNameField] = useState("");
  const [view, setView] = useState<"details" | "colors">("details");
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [selectMode, setSelectMode] = useState(false);
  const [item, setItem] = useState<MediaItem | null>(null);
  const [address, setAddress] = useState("");

  useEffect(() => {
    let current = true;
    setItem(null);
    setAddress("");
    if (!contextId || isColorValue(contextId)) return;
    void store.getMediaById(contextId).then(async (found) => {
      if (!current || !found) return;
      setItem(found);
      const url = await store.getMediaUrl(found);
      if (current) setAddress(url);
    });
    return () => {
      current = false;
    };
  }, [contextId, store]);

  // Ids no longer present leave the selection.
  useEffect(() => {
    setPicked((p) => {
      const ids = new Set(custom.map((c) => c.id));
      const next = new Set([...p].filter((id) => ids.has(id)));
      return next.size === p.size ? p : next;
    });
  }, [custom]);

  const hex = shownColor(contextId, activeBg);
  const name = colorName(hex, custom);
  const live = sameMediaRef(activeBg, hex);
  const showColours = isColorValue(contextId) || !item || view === "colors";
  const shownCustom = custom.find((c) => c.hex.toLowerCase() === hex.toLowerCase());

  const setPickedSet = (next: Set<string>) => {
    setPicked(next);
    setSelectMode(next.size > 0);
  };
  const removeOne = (id: string) => {
    saveCustom(custom.filter((c) => c.id !== id), "[SubPanel] Failed to persist custom color deletion:");
    lib.notify.success("Custom color removed");
  };
  const removePicked = useCallback(() => {
    const n = picked.size;
    if (n === 0) return;
    saveCustom(custom.filter((c) => !picked.has(c.id)), "[SubPanel] Failed to persist custom colors batch deletion:");
    setPicked(new Set());
    setSelectMode(false);
    lib.notify.success(removedColorsNotice(n));
  }, [custom, picked, saveCustom, lib.notify]);

  useEffect(() => {
    if (picked.size === 0) return;
    const onKey = (e: KeyboardEvent) => {
      if (typingInField(e)) return;
      if (e.key === "Delete" || e.key === "Backspace") {
        e.preventDefault();
        removePicked();
      } else if (e.key === "Escape") {
        setPicked(new Set());
        setSelectMode(false);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [picked, removePicked]);

  const addColour = () => {
    const made = makeCustomColor(hexField, nameField, Date.now());
    if ("error" in made) {
      lib.notify.error(made.error);
      return;
    }
    saveCustom([...custom, made], "[SubPanel] Failed to persist custom color:");
    setNameField("");
    onSelectItem(made.hex);
    onSetBackground(made.hex, "color", false);
    lib.notify.success(`Set ${made.name} as background`);
  };

  const setDefault = (c: { hex: string; name: string }) => {
    onSetBackground(c.hex, "color", true);
    lib.notify.success(`Set ${c.name} as default background`);
  };

  const card = (c: BgColor, isCustom: boolean) => (
    <ColorCard
      key={c.id}
      color={c}
      isCustom={isCustom}
      isSelected={c.hex.toLowerCase() === hex.toLowerCase()}
      isLiveBg={sameMediaRef(activeBg, c.hex)}
      isMultiSelected={picked.has(c.id)}
      isSelectionMode={selectMode}
      onToggleSelect={() => {
        const next = new Set(picked);
        if (next.has(c.id)) next.delete(c.id);
        else next.add(c.id);
        setPickedSet(next);
      }}
      onSelect={() => {
        onSelectItem(c.hex);
        setView("colors");
      }}
      onLive={() => onSetBackground(c.hex, "color", false)}
      onSetDefault={() => setDefault(c)}
      onDelete={() => removeOne(c.id)}
    />
  );

  const grid = (
    <div className="kivo-color-grid-wrap">
      <div className="kivo-color-head">Presets <span>{PRESET_BG_COLORS.length}</span></div>
      <div className="kivo-color-grid">{PRESET_BG_COLORS.map((c) => card(c, false))}</div>
      {custom.length > 0 && (
        <>
          <div className="kivo-color-head">
            Custom Colors <span>({custom.length})</span>
            {picked.size > 0 ? (
              <button type="button" className="kivo-media-btn" onClick={() => { setPicked(new Set()); setSelectMode(false); }}>Cancel</button>
            ) : (
              <button type="button" className="kivo-media-btn" title="Toggle multi-select mode" onClick={() => setSelectMode(!selectMode)}>
                {selectMode ? "Done" : "Select"}
              </button>
            )}
          </div>
          {picked.size > 0 && (
            <div className="kivo-mp-selbar" data-role="color-selection">
              <span>{picked.size} {picked.size === 1 ? "color" : "colors"} selected</span>
              {picked.size === custom.length ? (
                <button type="button" className="kivo-media-btn" onClick={() => { setPicked(new Set()); setSelectMode(false); }}>Deselect All</button>
              ) : (
                <button type="button" className="kivo-media-btn" onClick={() => { setPicked(new Set(custom.map((c) => c.id))); setSelectMode(true); }}>Select All</button>
              )}
              <button type="button" className="kivo-media-btn kivo-media-btn-danger" title="Delete selected custom colors (or press Delete key)" onClick={removePicked}>Delete</button>
            </div>
          )}
          <div className="kivo-color-grid">{custom.map((c) => card(c, true))}</div>
        </>
      )}
    </div>
  );

  const switcher = item && (
    <div className="kivo-color-switch">
      <button type="button" data-on={!showColours || undefined} onClick={() => setView("details")}>
        {item.type === "video" ? <Film size={12} /> : <ImageIcon size={12} />}Media File
      </button>
      <button type="button" data-on={showColours || undefined} onClick={() => setView("colors")}><Palette size={12} />Colors</button>
    </div>
  );

  if (showColours) {
    const pickerValue = /^#[0-9a-fA-F]{6}$/.test(hexField) ? hexField : "#1E40AF";
    return (
      <div className="kivo-bg-detail" data-view="colors">
        {switcher}
        <header className="kivo-color-title">
          <Palette size={14} />
          <strong>Color Backgrounds</strong>
          <span>{PRESET_BG_COLORS.length + custom.length} TOTAL</span>
          <button type="button" className="kivo-lib-icon" title="Close color backgrounds" onClick={() => onSelectItem("")}><X size={12} /></button>
        </header>
        <div className="kivo-color-form">
          <label className="kivo-color-swatch" style={{ background: pickerValue }} title="Click to pick color">
            <input type="color" value={pickerValue} onChange={(e) => setHexField(e.target.value.toUpperCase())} />
          </label>
          <input className="kivo-lib-field" data-role="hex" value={hexField} maxLength={7} placeholder="#1E40AF" title="Hex color code"
            onChange={(e) => setHexField(e.target.value)} onKeyDown={(e) => e.key === "Enter" && addColour()} />
          <button type="button" className="kivo-media-btn kivo-media-btn-primary" title="Add color to palette" onClick={addColour}>Add</button>
          <input className="kivo-lib-field" data-role="color-name" value={nameField} maxLength={30} placeholder="Color name (optional)"
            onChange={(e) => setNameField(e.target.value)} />
        </div>
        {grid}
        <footer className="kivo-color-footer" data-role="shown-color" title={`${name} (${hex}) • ${hexToRgbText(hex)}`}>
          <span className="kivo-color-dot" style={{ background: hex }} />
          <span className="kivo-color-name">{name}</span>
          <span className="kivo-color-hex">{hex}</span>
          {live && <span className="kivo-bg-badge">LIVE</span>}
          <button type="button" className="kivo-media-btn" title={`Set ${name} as default background`} onClick={() => setDefault({ hex, name })}>Set as default</button>
          {shownCustom && (
            <button type="button" className="kivo-lib-icon" title={`Delete ${name}`} onClick={() => removeOne(shownCustom.id)}><Trash2 size={12} /></button>
          )}
        </footer>
      </div>
    );
  }

  const it = item!;
  const TypeIcon = it.type === "video" ? Film : it.type === "audio" ? Music : ImageIcon;
  const format = it.format && it.format.includes("/") ? it.format.split("/")[1].toUpperCase() : "N/A";
  return (
    <div className="kivo-bg-detail" data-view="details" data-id={it.id}>
      {switcher}
      <header className="kivo-color-title">
        <TypeIcon size={14} />
        <strong>{it.name}</strong>
        <button type="button" className="kivo-lib-icon" title="Apply as Background"
          onClick={() => (it.type === "image" || it.type === "video") && onSetBackground(it.url, it.type, false)}>
          <MonitorPlay size={12} />
        </button>
      </header>
      <div className="kivo-bg-detail-preview">
        {address && it.type === "image" && <img src={address} alt="" />}
        {address && it.type === "video" && <BackgroundVideo src={address} showSpinner={false} liveSurface="background-video" />}
        {address && it.type === "audio" && (
          <div className="kivo-mp-audio-overlay">
            <audio src={address} autoPlay loop />
            <Music size={36} />
            <span>Playing Audio Background...</span>
          </div>
        )}
      </div>
      <dl className="kivo-bg-facts">
        <dt>Details</dt><dd />
        <dt>Type</dt><dd>{String(it.type).toUpperCase()}</dd>
        <dt>Format</dt><dd>{format}</dd>
        {it.duration && (<><dt>Duration</dt><dd>{it.duration}</dd></>)}
        <dt>Category</dt><dd>{it.category}</dd>
      </dl>
      {grid}
    </div>
  );
}
