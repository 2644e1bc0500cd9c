// The version picker: quick-reference pins, the current version, and the translations side panel.
import { useEffect, useMemo, useRef, useState } from "react";
import { DndContext, KeyboardSensor, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, rectSortingStrategy, sortableKeyboardCoordinates } from "@dnd-kit/sortable";
import { ChevronRight, Download, Pin, PinOff, Search, Star } from "lucide-react";
import type { BibleVersion } from "../types";
import { PinnedVersionChip } from "./PinnedVersionChip";
import { loadPins, matchesVersion, missingBookCount, movePin, savePins } from "./helpers";
import "./panels.css";

/** A pin drag starts after this much pointer movement, so a click on a chip stays a click. */
export const PIN_DRAG_DISTANCE_PX = 5;

export interface BibleTranslationPickerProps {
  bibleVersions: BibleVersion[];
  selectedVersion: string;
  onVersionChange(id: string): void;
  onTranslationDoubleClick?(id: string): void;
  onSetDefault?(id: string): void;
  onOpenBibleDownloads?(): void;
  storage?: Pick<Storage, "getItem" | "setItem"> | null;
}

function leftPanelWidth(): number | null {
  const el = document.querySelector('[data-panel="left"]') ?? document.getElementById("kivo-left-panel");
  return el ? el.getBoundingClientRect().width || null : null;
}

export function BibleTranslationPicker({
  bibleVersions,
  selectedVersion,
  onVersionChange,
  onTranslationDoubleClick,
  onSetDefault,
  onOpenBibleDownloads,
  storage = typeof localStorage !== "undefined" ? localStorage : null,
}: BibleTranslationPickerProps) {
  const [pins, setPinsState] = useState<string[]>(() => loadPins(storage));
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const [flash, setFlash] = useState<string | null>(null);
  const [width, setWidth] = useState(300);
  const filterRef = useRef<HTMLInputElement>(null);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: PIN_DRAG_DISTANCE_PX } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const setPins = (next: string[]) => {
    setPinsState(next);
    savePins(storage, next);
  };
  const byId = useMemo(() => new Map(bibleVersions.map((v) => [v.id, v])), [bibleVersions]);
  const chips = pins.map((id) => byId.get(id)).filter((v): v is BibleVersion => !!v);
  const current = byId.get(selectedVersion);
  const defaultId = bibleVersions.find((v) => v.isDefault)?.id;
  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.over.id === e.active.id) return;
    setPins(movePin(pins, String(e.active.id), String(e.over.id)));
  };

  useEffect(() => {
    if (!open) return;
    const t = setTimeout(() => filterRef.current?.focus(), 60);
    const measure = () => {
      const w = leftPanelWidth();
      if (w) setWidth(w);
    };
    measure();
    const el = document.querySelector('[data-panel="left"]') ?? document.getElementById("kivo-left-panel");
    const ro = el && typeof ResizeObserver !== "undefined" ? new ResizeObserver(measure) : null;
    if (el) ro?.observe(el);
    return () => {
      clearTimeout(t);
      ro?.disconnect();
    };
  }, [open]);

  const list = bibleVersions
    .filter((v) => matchesVersion(v, filter))
    .sort((a, b) => a.name.localeCompare(b.name));

  const openDownloads = () => {
    setOpen(false);
    onOpenBibleDownloads?.();
  };

  return (
    <div className="kivo-bible-picker">
      <div className="kivo-bible-picker__head">
        QUICK REFERENCE <span className="kivo-bible-picker__count">{chips.length} SAVED</span>
      </div>
      <div className="kivo-bible-picker__pins">
        {chips.length === 0 && <span className="kivo-bible-picker__empty">Search and pin translations to see them here</span>}
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <SortableContext items={chips.map((v) => v.id)} strategy={rectSortingStrategy}>
            {chips.map((v) => (
              <PinnedVersionChip
                key={v.id}
                version={v}
                isActive={v.id === selectedVersion}
                onClick={() => onVersionChange(v.id)}
                onRemove={() => setPins(pins.filter((p) => p !== v.id))}
              />
            ))}
          </SortableContext>
        </DndContext>
      </div>
      <button
        type="button"
        className="kivo-bible-current"
        data-missing={!current || undefined}
        title="Open Bible Translations"
        onClick={() => setOpen(true)}
      >
        {current ? (
          <>
            <span className="kivo-bible-current__label">CURRENT VERSION</span> <span className="kivo-bible-current__name">{current.name}</span>
          </>
        ) : (
          <>
            <span className="kivo-bible-current__label">NOT INSTALLED</span>{" "}
            <span className="kivo-bible-current__name">{selectedVersion} (Click to switch/download)</span>
          </>
        )}
        <span className="kivo-bible-picker__change">CHANGE</span>
        <ChevronRight size={14} className="kivo-bible-current__chevron" aria-hidden="true" />
      </button>
      {open && (
        <div
          role="dialog"
          aria-label="Bible Translations Subpanel"
          className="kivo-bible-translations"
          style={{ width }}
        >
          <div className="kivo-bible-translations__head">
            Bible Translations{" "}
            <span className="kivo-bible-translations__counts">
              {bibleVersions.length} Available • {chips.length} Pinned
            </span>
          </div>
          <div className="kivo-bible-translations__filter">
            <Search size={12} className="kivo-bible-translations__filter-icon" aria-hidden="true" />
            <input
              ref={filterRef}
              className="kivo-bible-input"
              placeholder="Filter translations by name or code..."
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
              onKeyDown={(e) => {
                if (e.key !== "Escape") return;
                e.preventDefault();
                if (filter) setFilter("");
                else setOpen(false);
              }}
            />
          </div>
          <div className="kivo-bible-translations__list">
            {list.map((v) => {
              const pinned = pins.includes(v.id);
              const missing = missingBookCount(v);
              return (
                <div
                  key={v.id}
                  className="kivo-bible-translation"
                  role="option"
                  aria-selected={v.id === selectedVersion}
                  data-flash={flash === v.id || undefined}
                  onClick={() => {
                    onVersionChange(v.id);
                    onTranslationDoubleClick?.(v.id);
                    setFlash(v.id);
                    setTimeout(() => {
                      setFlash(null);
                      setOpen(false);
                    }, 180);
                  }}
                >
                  <span className="kivo-bible-translation__id">{v.id}</span> <span className="kivo-bible-translation__name">{v.name}</span>
                  <span className="kivo-bible-translation__badges">
                    {v.id === selectedVersion && (
                      <span className="kivo-bible-badge" data-tone="primary">
                        ACTIVE
                      </span>
                    )}
                    {v.id === defaultId && (
                      <span className="kivo-bible-badge" data-tone="amber">
                        DEFAULT
                      </span>
                    )}
                    {missing > 0 && (
                      <span className="kivo-bible-badge" data-tone="warn" title={`${v.name} covers ${v.bookCount} of 66 books`}>
                        {v.bookCount} of 66 books
                      </span>
                    )}
                  </span>
                  <button
                    type="button"
                    className="kivo-bible-icon-btn"
                    data-on={pinned || undefined}
                    title={pinned ? "Unpin from Quick Reference" : "Pin to Quick Reference"}
                    onClick={(e) => {
                      e.stopPropagation();
                      setPins(pinned ? pins.filter((p) => p !== v.id) : [...pins, v.id]);
                    }}
                  >
                    {pinned ? <PinOff size={12} /> : <Pin size={12} />}
                  </button>
                  <button
                    type="button"
                    className="kivo-bible-icon-btn kivo-bible-star"
                    data-on={v.id === defaultId || undefined}
                    title={v.id === defaultId ? "Default Version" : "Set as Default"}
                    onClick={(e) => {
                      e.stopPropagation();
                      onSetDefault?.(v.id);
                    }}
                  >
                    <Star size={12} fill={v.id === defaultId ? "currentColor" : "none"} aria-hidden="true" />
                  </button>
                </div>
              );
            })}
            {list.length === 0 && (
              <div className="kivo-bible-empty">
                <span className="kivo-bible-empty__text">No translations match "{filter}"</span>
                <button type="button" className="kivo-bible-btn" onClick={() => setFilter("")}>
                  Clear Filter
                </button>
                {onOpenBibleDownloads && (
                  <button type="button" className="kivo-bible-btn" data-tone="primary" onClick={openDownloads}>
                    Download Bibles
                  </button>
                )}
              </div>
            )}
          </div>
          {onOpenBibleDownloads && (
            <button type="button" className="kivo-bible-btn kivo-bible-translations__more" onClick={openDownloads}>
              <Download size={12} aria-hidden="true" />
              Download More Translations
            </button>
          )}
        </div>
      )}
    </div>
  );
}
