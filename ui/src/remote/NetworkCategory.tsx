// The settings dialog's "Network & Connectivity" category: where phones reach this computer (the
// phone server's own address, as the connect dialog shows it) beside the operator's stored address
// override and port, the automatic projection of detected verses, and the announcement on the local
// network again (a restart of the phone server, which announces itself by mDNS when it binds).
import { useEffect, useState } from "react";
import { ipc, type IpcRenderer } from "../bridge";
import { toast } from "../core/Toaster";
import { registerSettingsCategoryPanel, type CategoryPanelProps } from "../settings/SettingsDialog";
import { phoneServerAddress } from "./connectDialog";

export interface NetworkCategoryProps extends Pick<CategoryPanelProps, "appSettings" | "setAppSettings"> {
  bridge?: IpcRenderer;
  notify?: { success(m: string): unknown; error(m: string): unknown };
}

/** Restarts the phone server, which announces it again; the outcome is told by a toast only. */
export async function broadcastAgain(bridge: IpcRenderer | undefined, notify: NonNullable<NetworkCategoryProps["notify"]>): Promise<boolean> {
  try {
    if (!bridge) throw new Error("no command bridge");
    await bridge.remote_restart();
    notify.success("Broadcast beacon started on local subnet");
    return true;
  } catch {
    notify.error("Failed to start broadcast beacon");
    return false;
  }
}

/** The detected address line: looking up, found (with the port once bound), or not known. */
export function detectedAddressText(found: { ip: string; port: string } | null | undefined): string {
  if (found === undefined) return "Looking up…";
  if (!found) return "Not available";
  return found.port ? `${found.ip}:${found.port}` : found.ip;
}

const card = { border: "1px solid rgba(127,127,127,0.25)", borderRadius: 8, padding: 12, display: "flex", flexDirection: "column", gap: 8 } as const;
const hint = { fontSize: 11, opacity: 0.6 } as const;

export function NetworkCategory({ appSettings, setAppSettings, bridge = ipc(), notify = toast }: NetworkCategoryProps) {
  const [busy, setBusy] = useState(false);
  const [detected, setDetected] = useState<{ ip: string; port: string } | null | undefined>(undefined);
  useEffect(() => {
    let current = true;
    if (!bridge) {
      setDetected(null);
      return;
    }
    phoneServerAddress(bridge).then(
      (found) => current && setDetected(found),
      () => current && setDetected(null),
    );
    return () => {
      current = false;
    };
  }, [bridge]);
  const app = appSettings as unknown as Record<string, unknown>;
  const set = (key: string, value: unknown) => setAppSettings((s) => ({ ...s, [key]: value }));
  const sync = app.voiceAutoSync === true;
  return (
    <div className="kivo-network-category" style={{ display: "flex", flexDirection: "column", gap: 12 }}>
      <div>
        <h2 style={{ margin: 0, fontSize: 15 }}>Network &amp; Connectivity</h2>
        <div style={hint}>Kivo Hub, Local Server &amp; Satellite Environment</div>
      </div>
      <section style={card}>
        <strong style={{ fontSize: 12 }}>Host Connection Parameters</strong>
        <div style={{ display: "flex", flexDirection: "column", gap: 2 }}>
          This Computer
          <span className="kivo-network-detected" data-state={detected === undefined ? "looking" : detected ? "found" : "none"}
            style={{ fontFamily: "monospace" }}>{detectedAddressText(detected)}</span>
          <span style={hint}>Where phones on this network reach the phone server</span>
        </div>
        <label style={{ display: "flex", flexDirection: "column", gap: 2 }}>
          Local Host IP Override
          <input value={String(app.ipAddress ?? "")} placeholder="None — the address above is used" onChange={(e) => set("ipAddress", e.target.value)} />
          <span style={hint}>Only to name another address for incoming satellite remotes; leave empty otherwise</span>
        </label>
        <label style={{ display: "flex", flexDirection: "column", gap: 2 }}>
          Network Port
          <input value={String(app.port ?? "")} onChange={(e) => set("port", e.target.value)} />
          <span style={hint}>TCP/WebSocket listening port</span>
        </label>
      </section>
      <section style={card}>
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <span className="kivo-sync-dot" data-on={sync ? "true" : "false"}
            style={{ width: 8, height: 8, borderRadius: 4, background: sync ? "var(--primary, #3b82f6)" : "rgba(239,68,68,0.5)", animation: sync ? "pulse 1.5s steps(3, jump-none) infinite" : undefined }} />
          <strong style={{ fontSize: 12, flex: 1 }}>RovarErad Engine</strong>
          <button type="button" aria-pressed={sync} onClick={() => set("voiceAutoSync", true)}>ON</button>
          <button type="button" aria-pressed={!sync} onClick={() => set("voiceAutoSync", false)}>OFF</button>
        </div>
        <span style={hint}>Real-time satellite synchronization across devices</span>
      </section>
      <section style={card}>
        <strong style={{ fontSize: 12 }}>Discovery Mode</strong>
        <span style={hint}>Make this terminal visible to Kivo Hub on the local subnet</span>
        <button type="button" disabled={busy} onClick={async () => {
          setBusy(true);
          await broadcastAgain(bridge, notify);
          setBusy(false);
        }}>Broadcast</button>
      </section>
    </div>
  );
}

registerSettingsCategoryPanel("network", NetworkCategory);
