// The hub's bottom bar: Auto Sync, the microphone and AI paraphrase, each saying what is true of
// it (hubStatus), with the overview of the three while the hub is new.
import { MIC_TEXTS, type MicView, type ParaphraseView } from "./hubStatus";

export interface AutomationControlsProps {
  overview: boolean;
  onDismissOverview(): void;
  autoSync: boolean;
  onAutoSync(): void;
  micOn: boolean;
  micStatus: string;
  mic: MicView;
  onMic(): void;
  paraphrase: ParaphraseView;
  onParaphrase(): void;
}

export function AutomationControls(p: AutomationControlsProps) {
  const allOff = !p.autoSync && !p.micOn && p.paraphrase.kind === "off";
  return (
    <footer className="vh-automation">
      {p.overview && (
        <div className="vh-overview" role="note">
          <strong>Voice Controls</strong>
          <span>{allOff ? "All Disabled" : ""}</span>
          <button type="button" onClick={p.onDismissOverview}>Dismiss</button>
        </div>
      )}
      <button type="button" className="vh-control" data-on={p.autoSync || undefined} title="Auto-broadcasts detected verses directly to live screen." onClick={p.onAutoSync}>
        <span className="vh-control-name">Auto Sync</span>
        <span className="vh-control-state">{p.autoSync ? "Active" : "Disabled"}</span>
        <span className="vh-control-help">Auto-broadcasts detected verses directly to live screen.</span>
      </button>
      {/* Lit only while a microphone is open or opening; the switch itself is data-switch. */}
      <button type="button" className="vh-control" data-on={(p.micOn && p.mic.state === MIC_TEXTS.on) || undefined} data-switch={p.micOn ? "on" : "off"} data-status={p.micOn ? p.micStatus : "off"}
        title={p.micOn ? "Mute microphone (M)" : "Unmute microphone (M)"} onClick={p.onMic}>
        <span className="vh-control-name">Microphone</span>
        <span className="vh-control-state">{p.mic.state}</span>
        <span className="vh-control-line">{p.mic.line}</span>
        <span className="vh-badge">{p.mic.badge}</span>
        <span className="vh-control-help">Captures audio for live transcription. Press "M" to toggle.</span>
      </button>
      <button
        type="button"
        className="vh-control"
        data-on={p.paraphrase.kind === "active" || undefined}
        data-switch={p.paraphrase.kind === "off" ? "off" : "on"}
        data-ai-state={p.paraphrase.kind}
        title={p.paraphrase.reason || "AI detects scriptures from paraphrases and partial quotes."}
        onClick={p.onParaphrase}
      >
        <span className="vh-control-name">Paraphrase</span>
        <span className="vh-control-state">{p.paraphrase.state}</span>
        {p.paraphrase.reason && <span className="vh-control-line" data-ai-reason="">{p.paraphrase.reason}</span>}
        <span className="vh-control-help">AI detects scriptures from paraphrases and partial quotes.</span>
      </button>
    </footer>
  );
}
