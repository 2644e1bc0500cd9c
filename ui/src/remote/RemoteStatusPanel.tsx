// The right panel's remote status and the live event log, newest first.
import type { LiveEvent } from "../live/types";
import { NOT_AVAILABLE, phoneAddress, phoneLinkLabel } from "./StartupModal";

export interface RemoteStatusPanelProps {
  connectionStatus: string;
  ipAddress: string;
  port: string;
  liveEvents: readonly LiveEvent[];
}

export function RemoteStatusPanel({ connectionStatus, ipAddress, port, liveEvents }: RemoteStatusPanelProps) {
  const dot = connectionStatus === "connected" ? "#22c55e" : connectionStatus === "disconnected" ? "#6b7280" : "#eab308";
  return (
    <div className="kivo-remote-status" style={{ display: "flex", flexDirection: "column", height: "100%", minHeight: 0, fontSize: 12 }}>
      <section style={{ padding: 12, borderBottom: "1px solid rgba(255,255,255,0.08)" }}>
        <div style={{ fontSize: 10, letterSpacing: "0.2em", opacity: 0.6 }}>REMOTE LINK</div>
        <div style={{ display: "flex", alignItems: "center", gap: 6, marginTop: 6 }}>
          <span style={{ width: 8, height: 8, borderRadius: 4, background: dot }} />
          <span className="kivo-remote-status-text" data-status={connectionStatus}>{phoneLinkLabel(connectionStatus, port)}</span>
        </div>
        <div className="kivo-remote-address" style={{ fontFamily: "monospace", marginTop: 4, opacity: 0.8 }}>
          {phoneAddress(ipAddress, port) ?? `Address ${NOT_AVAILABLE}`}
        </div>
      </section>
      <section style={{ flex: 1, overflow: "auto", padding: 12 }}>
        <div style={{ fontSize: 10, letterSpacing: "0.2em", opacity: 0.6, marginBottom: 6 }}>LIVE EVENTS</div>
        {liveEvents.length === 0 && <div style={{ opacity: 0.5 }}>No events yet.</div>}
        <ol className="kivo-live-events" style={{ listStyle: "none", margin: 0, padding: 0 }}>
          {liveEvents.map((e) => (
            <li key={e.id} data-type={e.type} style={{ padding: "4px 0", borderBottom: "1px solid rgba(255,255,255,0.05)" }}>
              <div style={{ display: "flex", gap: 6 }}>
                <span style={{ opacity: 0.5, fontFamily: "monospace" }}>{e.time}</span>
                <strong style={{ fontWeight: 600 }}>{e.action}</strong>
              </div>
              {e.detail && <div style={{ opacity: 0.7 }}>{e.detail}</div>}
            </li>
          ))}
        </ol>
      </section>
    </div>
  );
}
