// The projector's text style and its monitor, with a button that opens the projection there.
import { useEffect, useState } from "react";
import { DISPLAYS_UNKNOWN, displayName, useDisplays } from "../core/displays";
import type { AppSettings, ProjectorStyle } from "./types";
import { ModalFrame } from "../core/controls/ModalFrame";

export interface ProjectorSettingsDialogProps {
  open: boolean;
  onClose(): void;
  styleSettings: ProjectorStyle;
  onSave(style: ProjectorStyle): void;
  appSettings: AppSettings;
  onUpdateSettings(settings: AppSettings): void;
  /** Opens the audience projection on a monitor. */
  onOpenProjection(monitorId: string | null): void;
}

export function ProjectorSettingsDialog(props: ProjectorSettingsDialogProps) {
  const { open, onClose, appSettings } = props;
  const { displays } = useDisplays(open);
  const [style, setStyle] = useState(props.styleSettings);
  const [monitor, setMonitor] = useState(appSettings.selectedMonitor ?? "");
  useEffect(() => {
    if (!open) return;
    setStyle(props.styleSettings);
    setMonitor(appSettings.selectedMonitor ?? "");
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  const set = <K extends keyof ProjectorStyle>(key: K, value: ProjectorStyle[K]) => setStyle((s) => ({ ...s, [key]: value }));
  const monitors = (displays ?? []).map((d) => ({ id: d.id, name: displayName(d) }));
  // The stored choice stays selectable while its monitor is not among the reported ones.
  if (monitor && displays?.length && !monitors.some((m) => m.id === monitor)) monitors.unshift({ id: monitor, name: `${monitor} (not connected)` });
  const save = () => {
    props.onSave(style);
    if (monitor !== (appSettings.selectedMonitor ?? "")) props.onUpdateSettings({ ...appSettings, selectedMonitor: monitor });
    onClose();
  };
  return (
    <ModalFrame open={open} onClose={onClose} className="kivo-projector-settings" title="Projector Settings" width={420} layer={150} look="theme" noDescription>
      <label style={{ display: "flex", gap: 8, alignItems: "center", marginBottom: 8 }}>
        <span style={{ flex: 1 }}>Projection Monitor</span>
        {monitors.length ? (
          <select aria-label="Projection Monitor" value={monitor} onChange={(e) => setMonitor(e.target.value)}>
            {monitors.map((m) => <option key={m.id} value={m.id}>{m.name}</option>)}
          </select>
        ) : (
          <select aria-label="Projection Monitor" disabled value=""><option value="">{displays ? "No monitors reported" : DISPLAYS_UNKNOWN}</option></select>
        )}
      </label>
      <label style={{ display: "flex", gap: 8, alignItems: "center", marginBottom: 8 }}>
        <span style={{ flex: 1 }}>Font Size</span>
        <input aria-label="Font Size" type="number" min={8} max={300} value={style.fontSize}
          onChange={(e) => { const n = Number(e.target.value); if (Number.isFinite(n) && n > 0) set("fontSize", n); }} />
      </label>
      <label style={{ display: "flex", gap: 8, alignItems: "center", marginBottom: 8 }}>
        <span style={{ flex: 1 }}>Text Colour</span>
        <input aria-label="Text Colour" type="color" value={style.fontColor} onChange={(e) => set("fontColor", e.target.value)} />
      </label>
      <label style={{ display: "flex", gap: 8, alignItems: "center", marginBottom: 8 }}>
        <span style={{ flex: 1 }}>Background Colour</span>
        <input aria-label="Background Colour" type="color" value={style.backgroundColor} onChange={(e) => set("backgroundColor", e.target.value)} />
      </label>
      <div style={{ display: "flex", gap: 8, marginTop: 12 }}>
        <button type="button" onClick={() => props.onOpenProjection(monitor || null)}>Open Projection</button>
        <span style={{ flex: 1 }} />
        <button type="button" onClick={onClose}>Cancel</button>
        <button type="button" onClick={save} style={{ background: "var(--primary)", color: "var(--primary-foreground)" }}>Save</button>
      </div>
    </ModalFrame>
  );
}
