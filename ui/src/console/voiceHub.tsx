// The place of the voice hub in the shell. The console registers the voice features' hub here; a
// page without one says that voice mode is not available and offers the two ways out.
import { useMemo, type ComponentType } from "react";
import { MicOff } from "lucide-react";
import type { LiveModel } from "../live/model";
import { VoiceModeHub } from "../voice/hub/VoiceModeHub";
import { pageHubDeps } from "./pageServices";
import { speechSetup } from "../speech/session/speechSetup";
import type { AppSettings } from "../settings/types";

export interface VoiceHubProps {
  model: LiveModel;
  /** Voice mode, hub, microphone and the staged mark off. */
  onDisable(): void;
  /** The hub goes to the background; the workspace shows again. */
  onMinimise(): void;
  /** The console's microphone switch. */
  micOn?: boolean;
  onMicChange?(on: boolean): void;
  /** The hub is in front; false in background mode. */
  front?: boolean;
}

/** The voice hub on the console page, on the page's services. */
function PageVoiceHub(props: VoiceHubProps) {
  const deps = useMemo(() => pageHubDeps(props.model), [props.model]);
  const { micOn = false, onMicChange = () => {}, front = true } = props;
  return <VoiceModeHub model={props.model} deps={deps} onDisable={props.onDisable} onMinimise={props.onMinimise} micOn={micOn} onMicChange={onMicChange} front={front} />;
}

let hub: ComponentType<VoiceHubProps> | null = PageVoiceHub;

/** The voice features' hub; the shell shows it while voice mode is on with the hub in front. */
export function registerVoiceHub(component: ComponentType<VoiceHubProps> | null): void {
  hub = component;
}

export function registeredVoiceHub(): ComponentType<VoiceHubProps> | null {
  return hub;
}

export interface VoiceModeNotice {
  kind: "success" | "message" | "warning";
  title: string;
  description: string;
}

export const NOT_SET_UP_TITLE = "Voice Mode is on, but speech recognition is not set up";

/**
 * What voice mode says when it turns on: that it is active only when speech recognition can run
 * (the chosen service's key is stored, or offline the recognizer is installed); otherwise what is
 * missing.
 */
export async function voiceModeNotice(app: Partial<AppSettings>, setup: typeof speechSetup = speechSetup): Promise<VoiceModeNotice> {
  if (!hub) return { kind: "message", title: "Voice Mode is not available yet", description: "Speech recognition and the voice hub are not part of this build." };
  const s = await setup(app);
  return s.ready
    ? { kind: "success", title: "AI Voice Assisted Mode Activated", description: "Live Scripture AI & Speech Control are active." }
    : { kind: "warning", title: NOT_SET_UP_TITLE, description: s.reason };
}

export function VoiceHubPlace(props: VoiceHubProps) {
  const Hub = hub;
  if (Hub) return <Hub {...props} />;
  return (
    <div className="kivo-voice-unavailable" style={{ height: "100%", display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 12, background: "var(--background)", color: "var(--foreground)" }}>
      <MicOff size={28} color="var(--muted-foreground)" />
      <h2 style={{ margin: 0, fontSize: 16 }}>Voice hub not available yet</h2>
      <p style={{ margin: 0, fontSize: 12, color: "var(--muted-foreground)" }}>Speech recognition and scripture detection are not part of this build.</p>
      <div style={{ display: "flex", gap: 8 }}>
        <button type="button" onClick={props.onMinimise}>Back to the Workspace</button>
        <button type="button" onClick={props.onDisable}>Exit Voice Hub</button>
      </div>
    </div>
  );
}
