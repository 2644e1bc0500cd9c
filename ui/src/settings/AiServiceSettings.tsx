// The "AI Service" card of the settings dialog: the AI key as the core's key store holds it
// (only whether it is set and its length; Replace stores a new one at once, Clear removes it),
// and the chat model, image model, base URL and lyric model of the working copy, which Save
// Changes persists with the other settings.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "../core/Toaster";
import { AI_DEFAULTS, clearKey, readKeyStatus, serviceAddressProblem, storeKey, type StoredKey } from "./aiSettings";
import type { AppSettings } from "./types";

export interface AiServiceSettingsProps {
  app: AppSettings;
  setApp: (update: (s: AppSettings) => AppSettings) => void;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const muted = { fontSize: 11, color: "var(--muted-foreground)" } as const;

/** A labelled field; `group` for a row of several controls (a label would name them all alike). */
function Row({ label, hint, group, children }: { label: string; hint?: string; group?: boolean; children: ReactNode }) {
  const inner = (
    <>
      <div style={{ fontSize: 12 }}>{label}</div>
      {hint && <div style={muted}>{hint}</div>}
      <div style={{ marginTop: 4 }}>{children}</div>
    </>
  );
  const style = { display: "block", marginBottom: 10 } as const;
  return group ? <div role="group" aria-label={label} style={style}>{inner}</div> : <label style={style}>{inner}</label>;
}

// The key buttons read like the other buttons of the settings cards, on the card's own surface in every theme.
const KEY_BUTTON = { color: "inherit", background: "var(--surface)", border: "1px solid var(--border)" } as const;

type KeyState = { kind: "loading" } | { kind: "known"; key: StoredKey } | { kind: "failed"; text: string };

export function AiServiceSettings({ app, setApp }: AiServiceSettingsProps) {
  const [state, setState] = useState<KeyState>({ kind: "loading" });
  const [editing, setEditing] = useState(false);
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);

  // A reading that ends after the card has closed changes nothing.
  const mounted = useRef(true);
  const refresh = async () => {
    let next: KeyState;
    try {
      next = { kind: "known", key: (await readKeyStatus()).ai };
    } catch (e) {
      next = { kind: "failed", text: errorText(e) };
    }
    if (mounted.current) setState(next);
  };
  useEffect(() => {
    mounted.current = true;
    void refresh();
    return () => {
      mounted.current = false;
    };
  }, []);

  const act = async (work: () => Promise<void>, done: string) => {
    setBusy(true);
    try {
      await work();
      toast.success(done);
      setEditing(false);
      setTyped("");
    } catch (e) {
      toast.error(`The AI key was not changed: ${errorText(e)}`);
    } finally {
      setBusy(false);
      await refresh();
    }
  };

  const field = (key: "aiModel" | "aiImageModel" | "aiBaseUrl" | "lyricsSearchModel", placeholder: string) => (
    <input
      aria-label={{ aiModel: "Chat Model", aiImageModel: "Image Model", aiBaseUrl: "Base URL", lyricsSearchModel: "Lyric Model" }[key]}
      value={(app[key] as string | undefined) ?? ""}
      placeholder={placeholder}
      spellCheck={false}
      onChange={(e) => setApp((s) => ({ ...s, [key]: e.target.value }))}
      style={{ width: "100%" }}
    />
  );

  const key = state.kind === "known" ? state.key : null;
  const baseProblem = app.aiBaseUrl?.trim() ? serviceAddressProblem(app.aiBaseUrl.trim()) : null;

  return (
    <div data-ai-service-settings="">
      <Row group label="API Key" hint="Kept by Kivodex in the desktop keyring (or a private file); it is never shown again">
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <span data-ai-key-state={state.kind === "known" ? (key!.present ? "set" : "unset") : state.kind} style={{ flex: 1, fontSize: 12 }}>
            {state.kind === "loading" && "Checking…"}
            {state.kind === "failed" && `Key state unknown: ${state.text}`}
            {key && (key.present ? `Set (${key.length} characters)` : "Not set")}
          </span>
          {!editing && (
            <button type="button" style={KEY_BUTTON} disabled={busy || state.kind === "loading"} onClick={() => setEditing(true)}>
              {key?.present ? "Replace" : "Add Key"}
            </button>
          )}
          {!editing && key?.present && (
            <button type="button" style={KEY_BUTTON} disabled={busy} onClick={() => void act(() => clearKey("ai"), "AI key cleared")}>
              Clear
            </button>
          )}
        </div>
        {editing && (
          <div style={{ display: "flex", gap: 8, marginTop: 6 }}>
            <input
              type="password"
              aria-label="New AI Key"
              autoComplete="off"
              spellCheck={false}
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
              style={{ flex: 1 }}
            />
            <button type="button" style={KEY_BUTTON} disabled={busy || !typed.trim()} onClick={() => void act(() => storeKey("ai", typed.trim()), "AI key saved")}>
              Save Key
            </button>
            <button
              type="button"
              style={KEY_BUTTON}
              disabled={busy}
              onClick={() => {
                setEditing(false);
                setTyped("");
              }}
            >
              Cancel
            </button>
          </div>
        )}
      </Row>
      <Row label="Chat Model" hint="Slide breakdown and scripture detection">
        {field("aiModel", AI_DEFAULTS.textModel)}
      </Row>
      <Row label="Image Model" hint="AI slide backgrounds">
        {field("aiImageModel", AI_DEFAULTS.imageModel)}
      </Row>
      <Row label="Base URL" hint="An OpenAI-compatible service; https, or http to this computer">
        {field("aiBaseUrl", AI_DEFAULTS.baseURL)}
        {baseProblem && <div role="alert" style={{ ...muted, color: "var(--destructive, #f44336)" }}>{baseProblem}</div>}
      </Row>
      <Row label="Lyric Model" hint="Web-searching model for the song editor's lyric search">
        {field("lyricsSearchModel", AI_DEFAULTS.lyricsModel)}
      </Row>
    </div>
  );
}
