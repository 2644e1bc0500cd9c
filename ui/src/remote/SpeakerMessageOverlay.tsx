// The messages speakers sent from their phones, over the workspace's right edge.
import { X } from "lucide-react";
import { speakerMessages as defaultStore, useSpeakerMessages, type SpeakerMessages } from "./speakerMessages";

export interface SpeakerMessageOverlayProps {
  store?: SpeakerMessages;
  /** Distance from the right edge, in px (the right panel's width while it covers that edge). */
  rightOffset?: number;
}

export function SpeakerMessageOverlay({ store = defaultStore, rightOffset = 0 }: SpeakerMessageOverlayProps) {
  const view = useSpeakerMessages(store);
  if (!view.open) return null;
  return (
    <aside
      className="kivo-speaker-messages"
      data-overlay-panel=""
      style={{ position: "absolute", top: 8, bottom: 8, right: 8 + rightOffset, width: 300, zIndex: 40, display: "flex", flexDirection: "column", background: "rgba(15,15,16,0.96)", color: "#fff", border: "1px solid rgba(255,255,255,0.1)", borderRadius: 10, boxShadow: "0 12px 32px rgba(0,0,0,0.6)" }}
    >
      <header style={{ display: "flex", alignItems: "center", padding: "8px 12px", borderBottom: "1px solid rgba(255,255,255,0.08)" }}>
        <strong style={{ flex: 1, fontSize: 12 }}>Speaker Messages</strong>
        <button type="button" aria-label="Close" title="Close" onClick={() => store.close()} style={{ background: "none", border: 0, color: "inherit" }}><X size={14} /></button>
      </header>
      <ol style={{ listStyle: "none", margin: 0, padding: 12, overflow: "auto", flex: 1 }}>
        {view.messages.length === 0 && <li style={{ opacity: 0.5, fontSize: 12 }}>No messages yet.</li>}
        {view.messages.map((m) => (
          <li key={m.id} className="kivo-speaker-message" style={{ marginBottom: 10 }}>
            <div style={{ fontSize: 10, opacity: 0.5 }}>
              {new Date(m.timestamp).toLocaleTimeString("en-US", { hour: "2-digit", minute: "2-digit" })}
            </div>
            <div style={{ fontSize: 13, whiteSpace: "pre-wrap" }}>{m.text}</div>
          </li>
        ))}
      </ol>
    </aside>
  );
}
