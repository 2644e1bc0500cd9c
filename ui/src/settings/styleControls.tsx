// Shared controls of the presentation style dialog.
import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical } from "lucide-react";
import type { ReactNode } from "react";
import { ENTER_PRESETS, EXIT_PRESETS, DURATION_MAX, DURATION_MIN, DURATION_STEP } from "./animationPresets";
import { parseStepperInput } from "./styleHelpers";
import type { TransitionSpec } from "./types";

const label = { fontSize: 12, display: "block", marginBottom: 4 } as const;

export function SliderField(p: {
  label: string; value: number | undefined; fallback: number; min: number; max: number; step?: number; unit?: string;
  onChange: (v: number) => void;
}) {
  const step = p.step ?? 1;
  const value = typeof p.value === "number" && Number.isFinite(p.value) ? p.value : p.fallback;
  const fromSlider = (text: string) => {
    const n = step < 1 ? parseFloat(text) : parseInt(text, 10);
    p.onChange(Number.isFinite(n) ? n : p.min);
  };
  const round = (n: number) => Math.round(n / step) * step;
  return (
    <div style={{ marginBottom: 10 }} data-field={p.label}>
      <div style={{ display: "flex", justifyContent: "space-between" }}>
        <span style={label}>{p.label}</span>
        <span style={{ fontSize: 11, padding: "0 4px", background: "var(--surface)" }}>
          {value}
          {p.unit ?? ""}
        </span>
      </div>
      <div style={{ display: "flex", gap: 6, alignItems: "center" }}>
        <input type="range" aria-label={p.label} min={p.min} max={p.max} step={step} value={value} onChange={(e) => fromSlider(e.target.value)} style={{ flex: 1 }} />
        <button title="Decrease" disabled={value <= p.min} onClick={() => p.onChange(Math.max(p.min, +round(value - step).toFixed(4)))}>−</button>
        <input
          type="number"
          aria-label={`${p.label} value`}
          value={value}
          min={p.min}
          max={p.max}
          step={step}
          style={{ width: 64 }}
          onChange={(e) => {
            const n = parseStepperInput(e.target.value, p.min, p.max, step);
            if (n !== undefined) p.onChange(n);
          }}
        />
        <button title="Increase" disabled={value >= p.max} onClick={() => p.onChange(Math.min(p.max, +round(value + step).toFixed(4)))}>+</button>
      </div>
    </div>
  );
}

export function ColorField(p: { label: string; value: string | undefined; fallback?: string; onChange: (v: string) => void }) {
  const value = (p.value || p.fallback || "#000000").toUpperCase();
  return (
    <div style={{ marginBottom: 10 }}>
      <span style={label}>{p.label}</span>
      <div style={{ display: "flex", gap: 6 }}>
        <input type="color" aria-label={`${p.label} picker`} value={/^#[0-9A-F]{6}$/.test(value) ? value.toLowerCase() : "#000000"} onChange={(e) => p.onChange(e.target.value.toUpperCase())} />
        <input type="text" aria-label={p.label} value={value} onChange={(e) => p.onChange(e.target.value.toUpperCase())} style={{ width: 90 }} />
      </div>
    </div>
  );
}

export function SelectField(p: { label: string; value: string; options: readonly { value: string; label: string }[]; onChange: (v: string) => void; children?: ReactNode }) {
  return (
    <label style={{ display: "block", marginBottom: 10 }}>
      <span style={label}>{p.label}</span>
      <select aria-label={p.label} value={p.value} onChange={(e) => p.onChange(e.target.value)} style={{ width: "100%" }}>
        {p.options.map((o) => (
          <option key={o.value} value={o.value}>{o.label}</option>
        ))}
        {p.children}
      </select>
    </label>
  );
}

export function ChoiceButtons(p: {
  label: string; value: string; options: readonly { value: string; label: string }[]; disabled?: string[]; onChange: (v: string) => void;
}) {
  return (
    <div style={{ marginBottom: 10 }} role="group" aria-label={p.label}>
      <span style={label}>{p.label}</span>
      <div style={{ display: "flex", gap: 4 }}>
        {p.options.map((o) => (
          <button
            key={o.value}
            aria-pressed={p.value === o.value}
            disabled={p.disabled?.includes(o.value)}
            onClick={() => p.onChange(o.value)}
            style={{ flex: 1, background: p.value === o.value ? "var(--primary)" : "var(--surface)", color: p.value === o.value ? "var(--primary-foreground)" : "inherit" }}
          >
            {o.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function SectionCard(p: { id: string; title: string; icon?: ReactNode; action?: ReactNode; children: ReactNode }) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: p.id });
  return (
    <section
      ref={setNodeRef}
      data-section={p.id}
      style={{
        background: "var(--panel)", border: "1px solid var(--border)", padding: 12, marginBottom: 12,
        transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.6 : 1,
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 6, marginBottom: 10 }}>
        <span ref={setActivatorNodeRef} {...attributes} {...listeners} title="Drag to reposition section" style={{ cursor: "grab" }}>
          <GripVertical size={12} />
        </span>
        {p.icon}
        <h3 style={{ margin: 0, fontSize: 13, flex: 1 }}>{p.title}</h3>
        {p.action}
      </div>
      {p.children}
    </section>
  );
}

const upper = (list: readonly { value: string; label: string }[]) => list.map((p) => ({ value: p.value, label: p.label.toUpperCase() }));
const ENTER = upper(ENTER_PRESETS);
const EXIT = upper(EXIT_PRESETS);

export function TransitionEditor(p: { value: Partial<TransitionSpec> | undefined; onChange: (field: keyof TransitionSpec, v: string | number) => void }) {
  return (
    <>
      <SelectField label="Enter Animation" value={p.value?.inTransition ?? "fadeIn"} options={ENTER} onChange={(v) => p.onChange("inTransition", v)} />
      <SelectField label="Exit Animation" value={p.value?.outTransition ?? "fadeOut"} options={EXIT} onChange={(v) => p.onChange("outTransition", v)} />
      <SliderField label="Animation Duration" value={p.value?.transitionDuration} fallback={500} min={DURATION_MIN} max={DURATION_MAX} step={DURATION_STEP} unit="ms" onChange={(v) => p.onChange("transitionDuration", v)} />
    </>
  );
}
