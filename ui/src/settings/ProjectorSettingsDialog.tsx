// The projector's text style and its monitor, with a button that opens the projection there.
import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { displayName, useDisplays } from "../output/displays";
import type { AppSettings, ProjectorStyle } from "./types";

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
  const displays = useDisplays(open);
  const [style, setStyle] = useState(props.styleSettings);
  const [monitor, setMonitor] = useState(appSettings.selectedMonitor ?? "");
  useEffect(() => {
    if (!open) return;
    setStyle(props.styleSettings);
    setMonitor(appSettings.selectedMonitor ?? "");
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  const set = <K extends keyof ProjectorStyle>(key: K, value: ProjectorStyle[K]) => setStyle((s) => ({ ...s, [key]: value }));
  const monitors = displays.length ? displays.map((d) => ({ id: d.id, name: displayName(d) })) : monitor ? [{ id: monitor, name: monitor }] : [];
  const save = () => {
    props.onSave(style);
    if (monitor !== (appSettings.selectedMonitor ?? "")) props.onUpdateSettings({ ...appSettings, selectedMonitor: monitor });
    onClose();
  };
  return (
    <Dialog.Root open={open} onOpenChange={(o) => { if (!o) onClose(); }}>
      <Dialog.Portal>
        <Dialog.Overlay style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.6)", zIndex: 150 }} />
        <Dialog.Content
          aria-describedby={undefined}
          className="kivo-projector-settings"
          style={{ position: "fixed", top: "50%", left: "50%", transform: "translate(-50%,-50%)", width: 420, zIndex: 151, background: "var(--background)", color: "var(--foreground)", border: "1px solid var(--border)", padding: 18 }}
        >
          <div style={{ display: "flex", alignItems: "center", marginBottom: 12 }}>
            <Dialog.Title style={{ margin: 0, fontSize: 15, flex: 1 }}>Projector Settings</Dialog.Title>
            <Dialog.Close aria-label="Close" title="Close" style={{ background: "none", border: 0, color: "inherit" }}><X size={14} /></Dialog.Close>
          </div>
          <label style={{ display: "flex", gap: 8, alignItems: "center", marginBottom: 8 }}>
            <span style={{ flex: 1 }}>Projection Monitor</span>
            <select aria-label="Projection Monitor" value={monitor} onChange={(e) => setMonitor(e.target.value)}>
              {monitors.map((m) => <option key={m.id} value={m.id}>{m.name}</option>)}
            </select>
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
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
