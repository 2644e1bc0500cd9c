// The "AI Service" card of the settings dialog: the AI key as the core's key store holds it
// (only whether it is set and its length; Replace stores a new one at once, Clear removes it),
// and the chat model, image model, base URL and lyric model of the working copy, which Save
// Changes persists with the other settings.

import type { ReactNode } from "react";
import { AI_DEFAULTS, serviceAddressProblem } from "./aiSettings";
import { StoredKeyField } from "./StoredKeyField";
import type { AppSettings } from "./types";

export interface AiServiceSettingsProps {
  app: AppSettings;
  setApp: (update: (s: AppSettings) => AppSettings) => void;
}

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

export function AiServiceSettings({ app, setApp }: AiServiceSettingsProps) {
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

  const baseProblem = app.aiBaseUrl?.trim() ? serviceAddressProblem(app.aiBaseUrl.trim()) : null;

  return (
    <div data-ai-service-settings="">
      <Row group label="API Key" hint="Kept by Kivodex in the desktop keyring (or a private file); it is never shown again">
        <StoredKeyField name="ai" label="AI" stateAttribute="data-ai-key-state" />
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
