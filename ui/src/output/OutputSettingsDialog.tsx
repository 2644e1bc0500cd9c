// Which output each monitor carries: the audience projection, the stage display or the lower third.
import { useEffect, useState } from "react";
import { AUDIENCE, OUTPUT_TYPES } from "../bridge/outputs";
import type { AppSettings } from "../settings/types";
import { DISPLAYS_UNKNOWN, displayName, useDisplays } from "../core/displays";
import { ModalFrame } from "../core/controls/ModalFrame";

/** The roles a monitor can have: none, or one output window of the core's table. */
export const OUTPUT_ROLES: readonly { id: string; label: string }[] = [{ id: "", label: "None" }, ...OUTPUT_TYPES.map((o) => ({ id: o.type, label: o.role }))];

export interface OutputSettingsDialogProps {
  open: boolean;
  onClose(): void;
  appSettings: AppSettings;
  onUpdateSettings(settings: AppSettings): void;
}

/** The roles after giving `monitor` the role `role`: a role belongs to one monitor at a time. */
export function assignRole(roles: Record<string, string>, monitor: string, role: string): Record<string, string> {
  const next: Record<string, string> = {};
  for (const [m, r] of Object.entries(roles)) if (m !== monitor && (!role || r !== role)) next[m] = r;
  if (role) next[monitor] = role;
  return next;
}

export function OutputSettingsDialog({ open, onClose, appSettings, onUpdateSettings }: OutputSettingsDialogProps) {
  const { displays } = useDisplays(open);
  const [roles, setRoles] = useState<Record<string, string>>({});
  useEffect(() => {
    if (open) setRoles({ ...(appSettings.monitorRoles ?? {}) });
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  // Only reported monitors get a role; stored roles of absent monitors are kept as they are.
  const monitors = (displays ?? []).map((d) => ({ id: d.id, name: displayName(d) }));
  const save = () => {
    // The audience projection's monitor is the selected one.
    const audience = Object.entries(roles).find(([, r]) => r === AUDIENCE.type)?.[0];
    onUpdateSettings({ ...appSettings, monitorRoles: roles, selectedMonitor: audience ?? appSettings.selectedMonitor });
    onClose();
  };
  return (
    <ModalFrame open={open} onClose={onClose} className="kivo-output-settings" title="Output Settings" width={440} layer={150} look="theme" noDescription>
      {monitors.length === 0 && <p style={{ color: "var(--muted-foreground)" }}>{displays ? "No monitors reported." : `${DISPLAYS_UNKNOWN}.`}</p>}
      {monitors.map((m) => (
        <label key={m.id} style={{ display: "flex", alignItems: "center", gap: 8, marginBottom: 8 }}>
          <span style={{ flex: 1 }}>{m.name}</span>
          <select aria-label={`Output on ${m.name}`} value={roles[m.id] ?? ""} onChange={(e) => setRoles((r) => assignRole(r, m.id, e.target.value))}>
            {OUTPUT_ROLES.map((r) => <option key={r.id} value={r.id}>{r.label}</option>)}
          </select>
        </label>
      ))}
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8, marginTop: 12 }}>
        <button type="button" onClick={onClose}>Cancel</button>
        <button type="button" onClick={save} style={{ background: "var(--primary)", color: "var(--primary-foreground)" }}>Save</button>
      </div>
    </ModalFrame>
  );
}
