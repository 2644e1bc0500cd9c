// The pieces both console monitors draw with: the empty monitor, the text box, the top bar, and
// the event bus their media players talk on.
import type { CSSProperties, MouseEvent as ReactMouseEvent, ReactNode } from "react";
import { Monitor } from "lucide-react";
import type { MediaCommandEvent } from "../output/audience";

/** The event bus the media players talk on (the page's bridge). */
export interface MediaBus {
  emit(event: MediaCommandEvent, payload: unknown): void;
  on(event: MediaCommandEvent, listener: (payload: unknown) => void): () => void;
}

export const fill: CSSProperties = { position: "absolute", inset: 0 };

export function Centered({ className, children, style }: { className: string; children: ReactNode; style?: CSSProperties }) {
  return (
    <div className={className} style={{ ...fill, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 8, textAlign: "center", ...style }}>
      {children}
    </div>
  );
}

/** The large faint monitor symbol of an empty monitor. */
export function EmptyMonitor() {
  return (
    <Centered className="kivo-monitor-empty" style={{ opacity: 0.15, color: "#fff" }}>
      <Monitor size={56} />
    </Centered>
  );
}

/** The text box of the text cases: the panel's spacing (`kivo-monitor-pad`) around the shared slide renderer. */
export function TextBox({ children, draggable = false, onMouseDown, onClick }: {
  children: ReactNode; draggable?: boolean; onMouseDown?: (e: ReactMouseEvent<HTMLDivElement>) => void; onClick?: () => void;
}) {
  return (
    <div className="kivo-monitor-pad" style={{ ...fill, boxSizing: "border-box" }}>
      <div
        className="kivo-monitor-text"
        data-draggable={draggable || undefined}
        title={draggable ? "Drag to reposition · double-click to reset" : undefined}
        onMouseDown={draggable ? onMouseDown : undefined}
        onClick={onClick}
        style={{ position: "relative", width: "100%", height: "100%", cursor: draggable ? "move" : onClick ? "pointer" : undefined }}
      >
        {children}
      </div>
    </div>
  );
}

/** A monitor's top bar: its name (and a badge) on the left, its buttons on the right. */
export function MonitorBar({ className, labelClassName, label, pinned, badge, children }: {
  className: string; labelClassName: string; label: string; pinned?: boolean; badge?: ReactNode; children: ReactNode;
}) {
  return (
    <div className={className} data-pinned={pinned || undefined}>
      <span className={labelClassName}>{label}</span>
      {badge}
      <span style={{ flex: 1 }} />
      <div className="kivo-live-bar-actions">{children}</div>
    </div>
  );
}
