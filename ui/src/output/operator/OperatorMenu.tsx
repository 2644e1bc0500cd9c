// The operator menu of an output window: a faint hot corner that toggles it, and a bar with the
// window's status, pin-on-top, focus-the-console and close buttons. The audience never sees it
// unless the operator opens it.
import { useEffect, useState, type CSSProperties, type ReactNode } from "react";
import { EVENTS, ipc, type IpcRenderer } from "../../bridge";
import { outputWindow } from "../../bridge/outputs";
import { OPERATOR_KEY_TITLE, outputTypeFromAddress, useOperatorMenu, type OutputType } from "./operatorControls";

/** Whether a phone remote is connected: asked once, then followed. */
export function useRemoteConnected(bridge: IpcRenderer | undefined = ipc()): boolean {
  const [connected, setConnected] = useState(false);
  useEffect(() => {
    if (!bridge) return;
    let live = true;
    bridge.remote_get_status().then(
      (r) => live && setConnected(!!r?.connected),
      () => {},
    );
    const off = bridge.on(EVENTS.remote_status_changed, (s: { connected?: boolean } | null) => setConnected(!!s?.connected));
    return () => {
      live = false;
      off();
    };
  }, [bridge]);
  return connected;
}

const bar: CSSProperties = {
  position: "fixed",
  top: 16,
  left: "50%",
  transform: "translateX(-50%)",
  zIndex: 1000,
  display: "flex",
  alignItems: "center",
  gap: 10,
  padding: "8px 14px",
  background: "rgba(10, 10, 14, 0.92)",
  border: "1px solid rgba(255, 255, 255, 0.15)",
  borderRadius: 10,
  color: "#fff",
  font: "600 12px Inter, system-ui, sans-serif",
  letterSpacing: "0.06em",
  pointerEvents: "auto",
  boxShadow: "0 10px 30px rgba(0,0,0,0.5)",
};
const button: CSSProperties = { background: "rgba(255,255,255,0.08)", color: "#fff", border: "1px solid rgba(255,255,255,0.2)", borderRadius: 6, padding: "4px 10px", font: "inherit", cursor: "pointer" };
const status = (on: boolean): CSSProperties => ({ color: on ? "#4ade80" : "#fbbf24" });

export interface OperatorMenuProps {
  /** The window; the one the page's address names when none is given. */
  type?: OutputType;
  /** What the bar says of this window first (e.g. "L-Third" and the mode). */
  heading: ReactNode;
  /** Extra status entries. */
  extra?: ReactNode;
  /** The hot corner's size. */
  corner?: { width: number; height: number };
  bridge?: IpcRenderer;
  /** The pin button shows its state as ON or OFF beside a steady "PINNED". */
  pinSwitch?: boolean;
  /** The close button pulses a few times when the bar opens. */
  pulseClose?: boolean;
}

export function OperatorMenu({ type: given, heading, extra, corner = { width: 48, height: 48 }, bridge = ipc(), pinSwitch, pulseClose }: OperatorMenuProps) {
  const type = outputTypeFromAddress(given);
  const [open, setOpen] = useOperatorMenu(type, { bridge });
  const [pinned, setPinned] = useState(true);
  const [hover, setHover] = useState(false);
  const remote = useRemoteConnected(bridge);
  const close = outputWindow(type).close;
  const pin = () => {
    const next = !pinned;
    setPinned(next);
    bridge?.window_set_always_on_top({ enabled: next }).catch(() => {});
  };
  return (
    <>
      <div
        className="kivo-operator-corner"
        title={OPERATOR_KEY_TITLE}
        onClick={() => setOpen((o) => !o)}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        style={{ position: "fixed", top: 0, left: 0, width: corner.width, height: corner.height, zIndex: 999, opacity: hover ? 0.4 : 0, background: "rgba(255,255,255,0.35)", borderBottomRightRadius: 8, cursor: "pointer", pointerEvents: "auto" }}
      />
      {open && (
        <div className="kivo-operator-menu" data-output-type={type} role="toolbar" aria-label="Operator controls" style={bar}>
          <span>{heading}</span>
          {extra}
          <span>
            REMOTE: <span style={status(remote)}>{remote ? "CONNECTED" : "WAITING"}</span>
          </span>
          <button type="button" style={button} title="Toggle Always on Top" onClick={pin}>
            {pinSwitch ? <>PINNED <span style={status(pinned)}>{pinned ? "ON" : "OFF"}</span></> : pinned ? "PINNED" : "UNPINNED"}
          </button>
          <button type="button" style={button} title="Force focus back to Dashboard" onClick={() => void bridge?.window_focus_dashboard().catch(() => {})}>
            DASHBOARD
          </button>
          <button type="button" style={{ ...button, borderColor: "rgba(248,113,113,0.6)", color: "#fca5a5", animation: pulseClose ? "kivo-operator-pulse 1.6s steps(3, jump-none) 3" : undefined }} title={close.title} onClick={() => void bridge?.window_close_projection({ outputType: type }).catch(() => {})}>
            {close.label}
          </button>
          <button type="button" style={{ ...button, padding: "4px 8px" }} title="Close Menu (ESC)" aria-label="Close Menu (ESC)" onClick={() => setOpen(false)}>
            ✕
          </button>
          <style>{"@keyframes kivo-operator-pulse { 0%, 100% { opacity: 1; } 50% { opacity: 0.55; } }"}</style>
        </div>
      )}
    </>
  );
}
