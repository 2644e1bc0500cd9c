// The messages speakers sent from their phones, over the workspace's right edge.
import { Send, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { speakerMessages as defaultStore, useSpeakerMessages, type SpeakerMessages } from "./speakerMessages";

export interface SpeakerMessageOverlayProps {
  store?: SpeakerMessages;
  /** Distance from the right edge, in px (the right panel's width while it covers that edge). */
  rightOffset?: number;
}

export function SpeakerMessageOverlay({ store = defaultStore, rightOffset = 0 }: SpeakerMessageOverlayProps) {
  const view = useSpeakerMessages(store);
  const [reply, setReply] = useState("");
  const list = useRef<HTMLOListElement>(null);
  // The newest message shows when the panel opens and whenever one arrives.
  useEffect(() => {
    if (view.open && list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [view.open, view.messages.length]);
  if (!view.open) return null;
  const send = () => {
    if (store.sendReply(reply)) setReply("");
  };
  return (
    <aside
      className="kivo-speaker-messages"
      data-overlay-panel=""
      style={{ position: "absolute", top: 8, bottom: 8, right: 8 + rightOffset, width: 340, zIndex: 40, display: "flex", flexDirection: "column", background: "rgba(15,15,16,0.96)", color: "#fff", border: "1px solid rgba(255,255,255,0.1)", borderRadius: 10, boxShadow: "0 12px 32px rgba(0,0,0,0.6)" }}
    >
      <header style={{ display: "flex", alignItems: "center", padding: "8px 12px", borderBottom: "1px solid rgba(255,255,255,0.08)" }}>
        <strong style={{ flex: 1, fontSize: 12 }}>Speaker Messages</strong>
        <button type="button" aria-label="Close messages" title="Close" onClick={() => store.close()} style={{ background: "none", border: 0, color: "inherit" }}><X size={14} /></button>
      </header>
      <ol ref={list} style={{ listStyle: "none", margin: 0, padding: 12, overflow: "auto", flex: 1 }}>
        {view.messages.length === 0 && <li style={{ opacity: 0.5, fontSize: 12 }}>No messages yet. The speaker&apos;s cues will appear here.</li>}
        {view.messages.map((m) => (
          <li key={m.id} className="kivo-speaker-message" data-from-me={m.fromMe ? "true" : "false"}
            style={{ marginBottom: 10, display: "flex", flexDirection: "column", alignItems: m.fromMe ? "flex-end" : "flex-start" }}>
            <div style={{ maxWidth: "85%", padding: "6px 10px", borderRadius: 10, background: m.fromMe ? "var(--primary, #3b82f6)" : "#2a2a2e", fontSize: 13, whiteSpace: "pre-wrap" }}>{m.text}</div>
            <div style={{ fontSize: 10, opacity: 0.5, marginTop: 2 }}>
              {new Date(m.timestamp).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}
            </div>
          </li>
        ))}
      </ol>
      <form style={{ display: "flex", gap: 6, padding: 8, borderTop: "1px solid rgba(255,255,255,0.08)" }} onSubmit={(e) => { e.preventDefault(); send(); }}>
        <input value={reply} onChange={(e) => setReply(e.target.value)} placeholder="Reply to the speaker…" style={{ flex: 1, minWidth: 0 }} />
        <button type="submit" aria-label="Send reply" title="Send reply"><Send size={14} /></button>
      </form>
    </aside>
  );
}
