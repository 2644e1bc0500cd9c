// The teleprompter's settings: the pyramid of context lines, motion and timing, the anchor of the
// active line, and a simulator that plays the edited settings over sample lines.
import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useEffect, useState, type CSSProperties, type ReactNode } from "react";
import { realClock, type Clock } from "../../core/clock";
import type { StyleSettings } from "../../content/textStyle";
import { ANIMATION_PRESETS, MAX_GLIDE_MS, presetName, simulatorStepMs, transitionLengthText, type TeleprompterSettings } from "./teleprompterModel";
import { TeleprompterView } from "./TeleprompterView";

export interface TeleprompterSettingsDialogProps {
  open: boolean;
  onClose(): void;
  styleSettings?: StyleSettings;
  /** The style dialog passes the style as `settings`. */
  settings?: StyleSettings;
  onSave(style: StyleSettings): void;
  clock?: Clock;
}

export const CONTEXT_DEPTHS: readonly [number, string][] = [
  [0, "Active Only (0 lines)"], [1, "1 Line each side (3 total)"], [2, "2 Lines each side (5 total)"], [3, "3 Lines each side (7 total)"],
  [4, "4 Lines each side (9 total · Default)"], [5, "5 Lines each side (11 total)"], [6, "6 Lines each side (13 total)"],
];
export const ACTIVE_SCALES: readonly [number, string][] = [
  [0.85, "Compact (0.85x)"], [1, "Normal (1.0x · Default)"], [1.2, "Large (1.2x)"], [1.4, "Extra Large (1.4x)"], [1.6, "Giant (1.6x)"],
];
export const FADE_INTENSITIES: readonly [number, string][] = [
  [0.3, "Subtle — gentle opacity falloff"], [0.6, "Balanced — standard pyramid"], [1, "Strong — deep focus, rapid fade"],
];
export const SPEED_PRESETS: readonly [number, string][] = [
  [0, "Instant (0ms)"], [400, "Fast (400ms)"], [850, "Default (850ms)"], [2000, "Smooth (2s)"], [5000, "Slow (5s)"],
  [60000, "1 min"], [300000, "5 min"], [600000, "10 min"],
];
const SAMPLE_LINES = [
  "Morning light across the valley",
  "Every shadow slips away",
  "We will lift our voices higher",
  "Sing the dawn into the day",
  "Hearts awake to something greater",
  "Hope is rising, here to stay",
];

/** A typed number as an integer within the bounds; nothing when it is no number. */
export function stepperValue(text: string, min: number, max: number): number | undefined {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? Math.min(max, Math.max(min, n)) : undefined;
}

export function NumberStepper({ label, value, min, max, step, onChange, disabled }: { label: string; value: number; min: number; max: number; step: number; onChange(v: number): void; disabled?: boolean }) {
  return (
    <span style={{ display: "inline-flex", gap: 4, alignItems: "center" }}>
      <button type="button" aria-label={`${label} down`} disabled={disabled || value <= min} onClick={() => onChange(Math.max(min, value - step))}>−</button>
      <input aria-label={label} value={value} disabled={disabled} style={{ width: 80 }} onChange={(e) => { const n = stepperValue(e.target.value, min, max); if (n !== undefined) onChange(n); }} />
      <button type="button" aria-label={`${label} up`} disabled={disabled || value >= max} onClick={() => onChange(Math.min(max, value + step))}>+</button>
    </span>
  );
}

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section style={{ border: "1px solid var(--border)", borderRadius: 8, padding: 14, marginBottom: 14, background: "var(--panel)" }}>
      <h3 style={{ margin: "0 0 10px", fontSize: 13 }}>{title}</h3>
      {children}
    </section>
  );
}

const row: CSSProperties = { display: "flex", flexDirection: "column", gap: 4, marginBottom: 12, fontSize: 12 };

export function TeleprompterSettingsDialog(p: TeleprompterSettingsDialogProps) {
  const given = p.styleSettings ?? p.settings ?? {};
  const clock = p.clock ?? realClock;
  const [copy, setCopy] = useState<StyleSettings>(given);
  const [line, setLine] = useState(2);
  const [playing, setPlaying] = useState(false);

  useEffect(() => {
    if (!p.open) {
      setPlaying(false);
      return;
    }
    setCopy(given);
    setLine(2);
  }, [p.open]); // eslint-disable-line react-hooks/exhaustive-deps

  const tele: TeleprompterSettings = copy.songStyle?.teleprompter ?? {};
  const set = (patch: Partial<TeleprompterSettings>) =>
    setCopy((c) => ({ ...c, songStyle: { ...(c.songStyle ?? {}), teleprompter: { ...(c.songStyle?.teleprompter ?? {}), ...patch } } }));
  const setAnchor = (vAlign: string) => setCopy((c) => ({ ...c, songStyle: { ...(c.songStyle ?? {}), vAlign } }));
  const speed = typeof tele.transitionSpeed === "number" ? tele.transitionSpeed : 850;
  const seconds = typeof tele.secondsPerLyric === "number" ? tele.secondsPerLyric : 8;
  const preset = presetName(tele.animationMode);

  useEffect(() => {
    if (!playing) return;
    const id = clock.setInterval(() => setLine((l) => (l + 1) % SAMPLE_LINES.length), simulatorStepMs(tele.secondsPerLyric));
    return () => clock.clearInterval(id);
  }, [playing, tele.secondsPerLyric, clock]);

  return (
    <Dialog.Root open={p.open} onOpenChange={(o) => !o && p.onClose()}>
      <Dialog.Portal>
        <Dialog.Content aria-describedby={undefined} data-teleprompter-settings="" style={{ position: "fixed", inset: 0, zIndex: 120, display: "flex", flexDirection: "column", background: "var(--background)", color: "var(--foreground)", fontSize: 13 }}>
          <header style={{ display: "flex", alignItems: "center", padding: "12px 16px", borderBottom: "1px solid var(--border)" }}>
            <div style={{ flex: 1 }}>
              <Dialog.Title style={{ margin: 0, fontSize: 16 }}>Teleprompter Settings</Dialog.Title>
              <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>Pyramid visual hierarchy · motion timing · live stage simulator</div>
            </div>
            <Dialog.Close aria-label="Close" title="Close" style={{ background: "none", border: 0, color: "inherit" }}><X size={16} /></Dialog.Close>
          </header>
          <div style={{ flex: 1, overflow: "auto", display: "grid", gridTemplateColumns: "minmax(320px, 1fr) minmax(320px, 1fr)", gap: 16, padding: 16 }}>
            <div>
              <Group title="Pyramid & Visual Hierarchy">
                <label style={row}>Context Depth
                  <select aria-label="Context Depth" value={typeof tele.contextLines === "number" ? tele.contextLines : 4} onChange={(e) => set({ contextLines: Number(e.target.value) })}>
                    {CONTEXT_DEPTHS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
                  </select>
                </label>
                <label style={row}>Active Line Scale
                  <select aria-label="Active Line Scale" value={tele.activeScale ?? 1} onChange={(e) => set({ activeScale: Number(e.target.value) })}>
                    {ACTIVE_SCALES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
                  </select>
                </label>
                <label style={row}>Fade Intensity
                  <select aria-label="Fade Intensity" value={tele.fadeIntensity ?? 0.6} onChange={(e) => set({ fadeIntensity: Number(e.target.value) })}>
                    {FADE_INTENSITIES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
                  </select>
                </label>
              </Group>
              <Group title="Motion & Scrolling Timing">
                <label style={row}>Lyric Animation Style
                  <select aria-label="Lyric Animation Style" value={preset} onChange={(e) => set({ animationMode: e.target.value })}>
                    {ANIMATION_PRESETS.map((a) => <option key={a.value} value={a.value}>{a.label}</option>)}
                  </select>
                  <span style={{ color: "var(--muted-foreground)", fontSize: 11 }}>{ANIMATION_PRESETS.find((a) => a.value === preset)?.description ?? ""}</span>
                </label>
                <label style={row}>Scroll Motion Style
                  <select aria-label="Scroll Motion Style" value={String(tele.continuousScroll ?? true)} onChange={(e) => set({ continuousScroll: e.target.value === "true" })}>
                    <option value="false">On Lyric Change — smooth centering</option>
                    <option value="true">Continuous — steady upward glide</option>
                  </select>
                </label>
                <label style={{ ...row, flexDirection: "row", alignItems: "center" }}>
                  <input type="checkbox" aria-label="Auto-Advance Timer" checked={!!tele.autoScroll} onChange={(e) => set({ autoScroll: e.target.checked })} /> Auto-Advance Timer
                </label>
                <div style={row}>Seconds Per Lyric (Duration)
                  <span style={{ display: "flex", gap: 8, alignItems: "center" }}>
                    <input type="range" aria-label="Seconds Per Lyric" min={1} max={60} step={1} value={seconds} disabled={!tele.autoScroll} onChange={(e) => set({ secondsPerLyric: Number(e.target.value) })} style={{ flex: 1 }} />
                    <NumberStepper label="Seconds Per Lyric value" value={seconds} min={1} max={60} step={1} disabled={!tele.autoScroll} onChange={(v) => set({ secondsPerLyric: v })} />
                  </span>
                </div>
                <div style={row}>Transition Speed / Length (0 ms – 10 min)
                  <span style={{ display: "flex", gap: 8, alignItems: "center" }}>
                    <input type="range" aria-label="Transition Speed" min={0} max={MAX_GLIDE_MS} step={50} value={speed} onChange={(e) => set({ transitionSpeed: Math.min(MAX_GLIDE_MS, Math.max(0, Number(e.target.value))) })} style={{ flex: 1 }} />
                    <NumberStepper label="Transition Speed value" value={speed} min={0} max={MAX_GLIDE_MS} step={100} onChange={(v) => set({ transitionSpeed: v })} />
                  </span>
                  <span style={{ display: "flex", flexWrap: "wrap", gap: 4 }}>
                    {SPEED_PRESETS.map(([v, l]) => <button key={v} type="button" aria-pressed={speed === v} onClick={() => set({ transitionSpeed: v })}>{l}</button>)}
                  </span>
                  <span className="kivo-tp-length" style={{ color: "var(--muted-foreground)" }}>{transitionLengthText(speed)}</span>
                </div>
              </Group>
              <Group title="Vertical Positioning & Anchor">
                <div role="group" aria-label="Active Lyric Vertical Anchor" style={row}>Active Lyric Vertical Anchor
                  <span style={{ display: "flex", gap: 4 }}>
                    {([["top", "Top"], ["middle", "Center"], ["bottom", "Bottom"]] as const).map(([v, l]) => (
                      <button key={v} type="button" aria-pressed={(copy.songStyle?.vAlign ?? "middle") === v} onClick={() => setAnchor(v)}>{l}</button>
                    ))}
                  </span>
                </div>
              </Group>
            </div>
            <Group title="Live Teleprompter Simulator">
              {/* What the output draws, in the operator's own colours (context lines dimmed by design). */}
              <div data-output-preview="" style={{ position: "relative", height: 360, background: "#000", borderRadius: 8, overflow: "hidden" }}>
                <TeleprompterView lyrics={SAMPLE_LINES} activeIndex={line} styleSettings={copy} />
              </div>
              <div style={{ display: "flex", gap: 8, marginTop: 10 }}>
                <button type="button" onClick={() => setLine((l) => Math.max(0, l - 1))}>Prev</button>
                <button type="button" onClick={() => setPlaying((v) => !v)}>{playing ? "Pause" : "Play"}</button>
                <button type="button" onClick={() => setLine((l) => (l + 1) % SAMPLE_LINES.length)}>Next</button>
              </div>
            </Group>
          </div>
          <footer style={{ display: "flex", justifyContent: "flex-end", gap: 8, padding: "10px 16px", borderTop: "1px solid var(--border)" }}>
            <button type="button" onClick={p.onClose}>Cancel</button>
            <button type="button" style={{ background: "var(--primary)", color: "var(--primary-foreground)" }} onClick={() => { p.onSave(copy); p.onClose(); }}>Save Changes</button>
          </footer>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
