// The "Info & Logs" side panel: the phone link's status, the address and port phones reach the
// console at, and the recent activity, newest first.
import { ChevronDown, ChevronRight, Inbox } from "lucide-react";
import { useState, type ReactNode } from "react";
import type { LiveEvent } from "../live/types";
import { NOT_AVAILABLE } from "./StartupModal";

export interface RemoteStatusPanelProps {
  connectionStatus: string;
  ipAddress: string;
  port: string;
  liveEvents: readonly LiveEvent[];
}

/** The status row's word and colour. */
export function statusRow(status: string): { label: string; colour: string } {
  if (status === "connected") return { label: "Connected", colour: "#22c55e" };
  if (status === "waiting") return { label: "Waiting", colour: "#eab308" };
  return { label: "Disconnected", colour: "#ef4444" };
}

/** The thin bar's colour of each type of activity entry. */
const ACTIVITY_COLOURS: Readonly<Record<string, string>> = {
  bible: "var(--primary, #3b82f6)",
  song: "#a855f7",
  songs: "#a855f7",
  media: "#3b82f6",
  voice: "#f59e0b",
  system: "#22c55e",
};

/** The thin bar's colour of an activity entry by its type. */
export function activityColour(type: string): string {
  return Object.hasOwn(ACTIVITY_COLOURS, type) ? ACTIVITY_COLOURS[type] : "#6b7280";
}

const ellipsis = { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" } as const;

function Section({ title, badge, children }: { title: string; badge?: ReactNode; children: ReactNode }) {
  const [open, setOpen] = useState(true);
  return (
    <section style={{ borderBottom: "1px solid rgba(255,255,255,0.08)" }}>
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}
        style={{ display: "flex", alignItems: "center", gap: 6, width: "100%", padding: "8px 12px", background: "none", border: 0, color: "inherit", fontSize: 11, fontWeight: 600, cursor: "pointer" }}>
        {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
        <span style={{ flex: 1, textAlign: "left" }}>{title}</span>
        {badge}
      </button>
      {open && <div style={{ padding: "0 12px 10px" }}>{children}</div>}
    </section>
  );
}

export function RemoteStatusPanel({ connectionStatus, ipAddress, port, liveEvents }: RemoteStatusPanelProps) {
  const status = statusRow(connectionStatus);
  const row = (label: string, value: ReactNode) => (
    <div style={{ display: "flex", justifyContent: "space-between", gap: 8, padding: "2px 0" }}>
      <span style={{ opacity: 0.6 }}>{label}</span>
      {value}
    </div>
  );
  return (
    <div className="kivo-remote-status" style={{ display: "flex", flexDirection: "column", height: "100%", minHeight: 0, fontSize: 12, overflow: "auto" }}>
      <div style={{ padding: "10px 12px", fontSize: 12, fontWeight: 700 }}>Info &amp; Logs</div>
      <Section title="Connection Status">
        {row("Status", <span className="kivo-remote-status-text" data-status={connectionStatus} style={{ color: status.colour }}>{status.label}</span>)}
        {row("IP Address", <span className="kivo-remote-ip" style={{ fontFamily: "monospace" }}>{ipAddress || NOT_AVAILABLE}</span>)}
        {row("Port", <span className="kivo-remote-port" style={{ fontFamily: "monospace" }}>{port || NOT_AVAILABLE}</span>)}
      </Section>
      <Section title="Recent Activity" badge={liveEvents.length > 0 ? <span className="kivo-activity-count" style={{ fontSize: 10, padding: "0 6px", borderRadius: 8, background: "rgba(255,255,255,0.12)" }}>{liveEvents.length}</span> : undefined}>
        {liveEvents.length === 0 ? (
          <div className="kivo-activity-idle" style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 4, padding: 16, opacity: 0.5 }}>
            <Inbox size={24} />
            <div>System Idle</div>
            <div style={{ fontSize: 10 }}>Awaiting user interaction</div>
          </div>
        ) : (
          <ol className="kivo-live-events" style={{ listStyle: "none", margin: 0, padding: 0 }}>
            {liveEvents.map((e) => (
              <li key={e.id} data-type={e.type} style={{ display: "flex", gap: 8, padding: "4px 0", borderBottom: "1px solid rgba(255,255,255,0.05)" }}>
                <span className="kivo-activity-bar" style={{ width: 3, borderRadius: 2, flex: "none", background: activityColour(e.type) }} />
                <div style={{ minWidth: 0, flex: 1 }}>
                  <div style={{ display: "flex", gap: 6 }}>
                    <strong style={{ ...ellipsis, flex: 1, fontWeight: 600, textTransform: "uppercase" }}>{e.action}</strong>
                    <span style={{ opacity: 0.5, fontFamily: "monospace" }}>{e.time}</span>
                  </div>
                  {e.detail && <div style={{ ...ellipsis, opacity: 0.7 }}>{e.detail}</div>}
                </div>
              </li>
            ))}
          </ol>
        )}
      </Section>
    </div>
  );
}
