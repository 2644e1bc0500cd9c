// The connection-lost screen: shown by the voice hub above itself when the page loses its network
// while cloud transcription is selected. It checks the local engine and offers to switch to it.
import { RefreshCw, WifiOff } from "lucide-react";
import { ipc, type IpcRenderer } from "../bridge";
import { checkEngineStrict } from "../speech/providers/engineCheck";
import { useEngineCheck } from "./useEngineCheck";

export interface ConnectionLostOverlayProps {
  onSwitchToOffline: () => void;
  onDismiss: () => void;
  bridge?: () => IpcRenderer | undefined;
}

export function ConnectionLostOverlay({ onSwitchToOffline, onDismiss, bridge = ipc }: ConnectionLostOverlayProps) {
  const { status, checking, check } = useEngineCheck(() => checkEngineStrict(bridge()), true);

  const ready = !checking && status?.ready === true;
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label="Connection Lost"
      data-connection-lost=""
      style={{
        position: "fixed", inset: 0, zIndex: 200, display: "flex", alignItems: "center", justifyContent: "center",
        background: "rgba(2, 6, 23, 0.92)", color: "#e2e8f0",
      }}
    >
      <div style={{ width: 440, maxWidth: "90vw", padding: 28, border: "1px solid #334155", background: "#0f172a", textAlign: "center" }}>
        <WifiOff size={36} color="#f87171" />
        <h2 style={{ margin: "12px 0 8px", fontSize: 22 }}>
          Connection <span style={{ color: "#f87171" }}>Lost</span>
        </h2>
        <p style={{ fontSize: 13, lineHeight: 1.5, color: "#cbd5e1" }}>
          Cloud transcription needs an internet connection. Kivo can keep listening with the <em>on-device Whisper engine</em> — voice control keeps working fully offline.
        </p>
        <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", padding: "10px 12px", margin: "14px 0", border: "1px solid #334155", fontSize: 13 }}>
          <span>Local Engine</span>
          <span data-local-engine={checking ? "checking" : ready ? "ready" : "unavailable"} style={{ color: checking ? "#94a3b8" : ready ? "#22c55e" : "#f87171" }}>
            {checking ? "… Checking" : ready ? "● Ready" : "● Unavailable"}
          </span>
          {!checking && !ready && (
            <button type="button" title="Re-check the local engine" aria-label="Re-check the local engine" onClick={() => void check()}>
              <RefreshCw size={12} />
            </button>
          )}
        </div>
        {!checking && !ready && (
          <p data-engine-missing="" style={{ fontSize: 12, color: "#fca5a5" }}>
            The offline Whisper engine is not installed on this machine. Please contact your administrator.
          </p>
        )}
        {!checking && !ready && status?.error && (
          <p data-engine-error="" style={{ fontSize: 11, fontFamily: "monospace", color: "#94a3b8" }}>{status.error}</p>
        )}
        <div style={{ display: "flex", flexDirection: "column", gap: 8, marginTop: 12 }}>
          <button type="button" disabled={!ready} onClick={onSwitchToOffline} style={{ padding: 10, background: ready ? "#2563eb" : "#1e293b", color: "#fff" }}>
            Switch to Offline Voice
          </button>
          <button type="button" onClick={onDismiss} style={{ padding: 10, background: "transparent", color: "#cbd5e1", border: "1px solid #334155" }}>
            Continue Online Anyway
          </button>
        </div>
        <div style={{ marginTop: 16, fontSize: 10, letterSpacing: 1, color: "#64748b" }}>Status: Offline Detected • Security Protocol: High</div>
      </div>
    </div>
  );
}
