// The "Voice Controls" category of the settings dialog: the offline switch (written to the saved
// settings at once), the local engine's status, the one-time model download, and the speech
// service card (engine, key, model, silence gate, idle minutes and, under Advanced, the service
// addresses). The key goes straight to the core's key store; everything else edits the working copy.
import { useEffect, useState, type ReactNode } from "react";
import { EVENTS, ipc, type IpcRenderer } from "../../bridge";
import { toast } from "../../core/Toaster";
import { keyChanges, readKeyStatus, serviceAddressProblem } from "../../settings/aiSettings";
import { useOnlineStatus } from "../../core/useOnlineStatus";
import { StoredKeyField } from "../../settings/StoredKeyField";
import { CLOUD_PROVIDERS, cloudProvider, speechServiceOnThisComputer } from "../../speech/providers";
import type { CategoryPanelProps } from "../../settings/SettingsDialog";
import type { AppSettings } from "../../settings/types";
import { checkEngine } from "../../speech/providers/engineCheck";
import { SemanticModelCard } from "./SemanticModelCard";
import { useEngineCheck } from "../useEngineCheck";
import { DEFAULT_AUTO_STOP_MINUTES } from "../../speech/session/voiceSession";

export const VOICE_CONTROL_TEXTS = {
  offlineActive:
    "🔵 OFFLINE MODE ACTIVE: Speech is transcribed locally. Basic voice commands and explicit scriptures run instantly without internet. Advanced paraphrased scripture detection is disabled.",
  cloudActive:
    "☁️ CLOUD MODE ACTIVE: Speech and intelligence run through the cloud for maximum accuracy, including advanced paraphrased scripture detection.",
  cloudNoKey: (service: string) =>
    `☁️ CLOUD MODE SELECTED, NOT READY: no ${service} key is stored. Add one under Speech Service below; voice mode cannot start until then.`,
  cloudNoNetwork:
    "☁️ CLOUD MODE SELECTED, NO NETWORK: this computer has no network connection, so the cloud speech service cannot be reached. Switch to OFFLINE to keep voice working.",
  cloudChecking: (service: string) => `☁️ CLOUD MODE SELECTED: checking the ${service} key…`,
  engineNote:
    "Offline transcription runs entirely on this computer using the whisper.cpp engine — no internet or API key required. The engine is not shipped with Kivodex: install whisper-cli on this computer, then download the speech model here.",
  downloadButton: "Download Voice Model (~465 MB)",
  notReadyWarning:
    "⚠️ Offline mode is selected but the local engine is not ready on this computer. Voice mode will fail to start until it is installed. See the engine status below.",
  switchedOffline: "Switched to Offline Mode",
  needsDownload: "Offline mode needs a one-time voice model download (~465 MB).",
  switchedCloud: "Switched to Online (Cloud) Mode",
  installed: "Voice model installed — offline mode is ready.",
  downloadFailedToast: "Voice model download failed. Check your connection and retry.",
  downloadFailed: "Voice model download failed. Check your network connection.",
} as const;

export const DOWNLOAD_PROGRESS_EVENT = EVENTS.whisper_download_progress;

export interface VoiceControlsPanelProps extends CategoryPanelProps {
  bridge?: () => IpcRenderer | undefined;
}

const muted = { fontSize: 11, color: "var(--muted-foreground)" } as const;
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

function Card({ title, children, right }: { title: string; children: ReactNode; right?: ReactNode }) {
  return (
    <section style={{ background: "var(--panel)", border: "1px solid var(--border)", padding: 14, marginBottom: 14 }}>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", marginBottom: 8, fontWeight: 600 }}>
        <h3 style={{ margin: 0, fontSize: 13 }}>{title}</h3>
        {right}
      </div>
      {children}
    </section>
  );
}

function Row({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 12, padding: "6px 0" }}>
      <div>
        <div style={{ fontSize: 12 }}>{label}</div>
        {hint && <div style={muted}>{hint}</div>}
      </div>
      <div>{children}</div>
    </div>
  );
}

function EngineRow({ label, path, found }: { label: string; path?: string | null; found: boolean | null }) {
  return (
    <div data-engine-row={label} style={{ display: "flex", justifyContent: "space-between", padding: "4px 0", fontSize: 12 }}>
      <div>
        <div>{label}</div>
        {path && <div style={{ ...muted, fontFamily: "monospace", wordBreak: "break-all" }}>{path}</div>}
      </div>
      {found !== null && <span style={{ color: found ? "var(--success, #22c55e)" : "var(--destructive, #ef4444)" }}>{found ? "Found" : "Missing"}</span>}
    </div>
  );
}

export function VoiceControlsPanel(props: VoiceControlsPanelProps) {
  const { appSettings, setAppSettings } = props;
  const bridge = props.bridge ?? ipc;
  const { status, checking, check, mounted } = useEngineCheck(() => checkEngine(bridge()), false);
  const [downloading, setDownloading] = useState(false);
  const [percent, setPercent] = useState(0);
  const [downloadError, setDownloadError] = useState<string | null>(null);
  /** The asset status said the model is missing (after OFFLINE). */
  const [modelMissing, setModelMissing] = useState(false);
  const engine = cloudProvider(appSettings.sttEngine);
  const cloud = useCloudReadiness(engine.id, engine.keyName!, bridge);

  const writeOffline = (on: boolean) => {
    setAppSettings((s) => ({ ...s, sttOfflineMode: on }));
    props.saveAppSettingsNow?.({ sttOfflineMode: on });
  };

  const download = async () => {
    const b = bridge();
    setDownloadError(null);
    setDownloading(true);
    setPercent(0);
    const off = b?.on(DOWNLOAD_PROGRESS_EVENT, (payload) => {
      const p = payload?.percent;
      if (typeof p === "number" && Number.isFinite(p)) setPercent(Math.round(p));
    });
    try {
      if (!b) throw new Error("Command bridge unavailable");
      await b.ensure_whisper_model();
      if (!mounted.current) return;
      setPercent(100);
      setModelMissing(false);
      void check();
      toast.success(VOICE_CONTROL_TEXTS.installed);
    } catch (e) {
      if (!mounted.current) return;
      setDownloadError(errorText(e));
      toast.error(VOICE_CONTROL_TEXTS.downloadFailedToast);
    } finally {
      off?.();
      if (mounted.current) setDownloading(false);
    }
  };

  const goOffline = async () => {
    writeOffline(true);
    let model = false;
    try {
      const reply = await bridge()?.assets_status();
      model = reply?.whisperModel === true;
    } catch {
      model = false;
    }
    if (!mounted.current) return;
    if (model) {
      toast.success(VOICE_CONTROL_TEXTS.switchedOffline);
      return;
    }
    // The download is the operator's to start (the button below names its size).
    toast.info(VOICE_CONTROL_TEXTS.needsDownload);
    setModelMissing(true);
  };

  const goCloud = () => {
    writeOffline(false);
    toast.success(VOICE_CONTROL_TEXTS.switchedCloud);
  };

  const offline = appSettings.sttOfflineMode === true;
  const ready = status?.ready === true;
  const active = { background: "var(--primary)", color: "var(--primary-foreground)" } as const;

  return (
    <div data-voice-controls="">
      <h2 style={{ margin: 0, fontSize: 15 }}>Voice Controls & Engine</h2>
      <p style={{ ...muted, marginTop: 4 }}>Local machine processing with whisper.cpp and cloud transcription switching</p>

      <Card title="Transcription Engine Mode">
        <p style={muted}>
          Current status of the voice processing engine. Determines whether voice is processed offline locally via Whisper.cpp or via Cloud API services.
        </p>
        <p data-voice-mode-text="" data-cloud-state={offline ? undefined : cloud} style={{ fontSize: 12 }}>{offline ? VOICE_CONTROL_TEXTS.offlineActive : cloudText(cloud, engine.label)}</p>
        <Row label="Current Voice Mode" hint="Active speech processing pipeline">
          <span data-voice-mode-badge="" style={{ fontSize: 11, padding: "2px 8px", border: "1px solid var(--border)" }}>
            {offline ? "OFFLINE (LOCAL MODE)" : CLOUD_BADGES[cloud]}
          </span>
        </Row>
        <Row label="Engine Selection" hint="Process STT locally via Whisper.cpp">
          <div role="group" aria-label="Engine Selection" style={{ display: "flex", gap: 6 }}>
            <button type="button" aria-pressed={offline} disabled={downloading} onClick={() => void goOffline()} style={offline ? active : undefined}>
              OFFLINE
            </button>
            <button type="button" aria-pressed={!offline} onClick={goCloud} style={!offline ? active : undefined}>
              CLOUD API
            </button>
          </div>
        </Row>
      </Card>

      {offline && status && !status.ready && (
        <div role="alert" data-engine-warning="" style={{ border: "1px solid var(--warning, #f59e0b)", padding: 10, marginBottom: 14, fontSize: 12 }}>
          {VOICE_CONTROL_TEXTS.notReadyWarning}
        </div>
      )}

      <Card
        title="Local Whisper.cpp Engine Status"
        right={
          <button type="button" disabled={checking} onClick={() => void check()}>
            {checking ? "Checking…" : "Re-check"}
          </button>
        }
      >
        <p style={muted}>{VOICE_CONTROL_TEXTS.engineNote}</p>
        <div data-engine-row="Engine Pipeline" style={{ display: "flex", justifyContent: "space-between", padding: "4px 0", fontSize: 12 }}>
          <span>Engine Pipeline</span>
          <span data-engine-pipeline="" style={{ color: checking ? undefined : ready ? "var(--success, #22c55e)" : "var(--destructive, #ef4444)" }}>
            {checking ? "…" : ready ? "● Ready" : "● Not Ready"}
          </span>
        </div>
        <EngineRow label="Whisper Binary" path={status?.cliPath} found={status ? status.cliExists === true : null} />
        <EngineRow label="Speech Model" path={status?.modelPath} found={status ? status.modelExists === true : null} />
        {downloading && (
          <div data-model-download="" style={{ marginTop: 10 }}>
            <div style={{ display: "flex", justifyContent: "space-between", fontSize: 12 }}>
              <span>Downloading voice model…</span>
              <span data-download-percent="">{percent}%</span>
            </div>
            <div role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent} style={{ height: 6, background: "var(--surface)", marginTop: 4 }}>
              <div style={{ width: `${percent}%`, height: "100%", background: "var(--primary)" }} />
            </div>
            <div style={{ ...muted, marginTop: 4 }}>One-time ~465 MB download. Resumes automatically if interrupted.</div>
          </div>
        )}
        {!downloading && downloadError === null && (modelMissing || status?.modelExists === false) && (
          <div data-model-offer="" style={{ display: "flex", justifyContent: "flex-end", marginTop: 10 }}>
            <button type="button" onClick={() => void download()}>{VOICE_CONTROL_TEXTS.downloadButton}</button>
          </div>
        )}
        {!downloading && downloadError !== null && (
          <div data-download-failed="" style={{ display: "flex", justifyContent: "space-between", alignItems: "center", marginTop: 10, fontSize: 12 }}>
            <span>{VOICE_CONTROL_TEXTS.downloadFailed}</span>
            <button type="button" onClick={() => void download()}>Retry</button>
          </div>
        )}
        {status?.error && <pre data-engine-error="" style={{ fontFamily: "monospace", fontSize: 11, whiteSpace: "pre-wrap", marginTop: 8 }}>{status.error}</pre>}
      </Card>

      <SpeechServiceCard app={appSettings} setApp={setAppSettings} bridge={bridge} />
      <SemanticModelCard bridge={bridge} />
    </div>
  );
}

// ---- whether cloud mode can really run

type CloudState = "checking" | "ready" | "no-key" | "no-network";

const CLOUD_BADGES: Record<CloudState, string> = {
  checking: "CLOUD (CHECKING)",
  ready: "ONLINE (CLOUD MODE)",
  "no-key": "CLOUD (NO KEY)",
  "no-network": "CLOUD (NO NETWORK)",
};

function cloudText(state: CloudState, service: string): string {
  if (state === "ready") return VOICE_CONTROL_TEXTS.cloudActive;
  if (state === "no-key") return VOICE_CONTROL_TEXTS.cloudNoKey(service);
  if (state === "no-network") return VOICE_CONTROL_TEXTS.cloudNoNetwork;
  return VOICE_CONTROL_TEXTS.cloudChecking(service);
}

/**
 * The chosen cloud service can run: its key is in the core's store (read again whenever a key is
 * stored or cleared) and the network is up, or the service answers on this computer.
 */
function useCloudReadiness(provider: string, keyName: string, bridge: () => IpcRenderer | undefined): CloudState {
  const online = useOnlineStatus();
  const [key, setKey] = useState<boolean | null>(null);
  const [here, setHere] = useState(false);
  useEffect(() => {
    let live = true;
    const read = () =>
      readKeyStatus(bridge).then(
        (k) => live && setKey(k[keyName]?.present === true),
        () => live && setKey(false),
      );
    void read();
    const off = keyChanges.subscribe(() => void read());
    speechServiceOnThisComputer(provider, bridge).then((h) => live && setHere(h), () => live && setHere(false));
    return () => {
      live = false;
      off();
    };
  }, [provider, keyName]); // eslint-disable-line react-hooks/exhaustive-deps
  if (key === null) return "checking";
  if (!key) return "no-key";
  return online || here ? "ready" : "no-network";
}

// ---- the speech service card

/** Every cloud provider's service addresses. */
const ADDRESSES = CLOUD_PROVIDERS.flatMap((p) => p.settingsFields);

/** Why the core would refuse this speech address, or null: wss (https for the token), plain only to this computer. */
export function speechAddressProblem(address: string, socket: boolean): string | null {
  if (!socket) return serviceAddressProblem(address);
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return "This is not a web address.";
  }
  if (url.protocol === "wss:") return null;
  const host = url.hostname.replace(/^\[|\]$/g, "");
  const loopback = host === "localhost" || host === "::1" || /^127\.\d+\.\d+\.\d+$/.test(host);
  if (url.protocol === "ws:" && loopback) return null;
  return "Use a wss address (plain ws only to this computer).";
}

function SpeechServiceCard({ app, setApp, bridge }: { app: AppSettings; setApp: CategoryPanelProps["setAppSettings"]; bridge: () => IpcRenderer | undefined }) {
  const engine = cloudProvider(app.sttEngine);
  const [advanced, setAdvanced] = useState(false);

  const set = <K extends keyof AppSettings>(k: K, v: AppSettings[K]) => setApp((s) => ({ ...s, [k]: v }));
  const minutes = app.sttAutoStopMinutes ?? DEFAULT_AUTO_STOP_MINUTES;

  return (
    <Card title="Speech Service">
      <p style={muted}>The cloud transcription service used while offline mode is off.</p>
      <Row label="Speech Engine">
        <select
          aria-label="Speech Engine"
          value={engine.id}
          onChange={(e) => setApp((s) => ({ ...s, sttEngine: e.target.value, sttModel: CLOUD_PROVIDERS.find((x) => x.id === e.target.value)?.defaultModel ?? s.sttModel }))}
        >
          {CLOUD_PROVIDERS.map((e) => (
            <option key={e.id} value={e.id}>{e.label}</option>
          ))}
        </select>
      </Row>
      <Row label="API Key" hint="Kept by Kivodex in the desktop keyring (or a private file); it is never shown again">
        <StoredKeyField name={engine.keyName!} label={engine.label} stateAttribute="data-speech-key-state" bridge={bridge} />
      </Row>
      <Row label="Model">
        <input aria-label="Speech Model" value={app.sttModel ?? ""} placeholder={engine.defaultModel} spellCheck={false} onChange={(e) => set("sttModel", e.target.value)} />
      </Row>
      <Row label="Silence Gate" hint="Hold back audio while nobody speaks">
        <button type="button" role="switch" aria-label="Silence Gate" aria-checked={app.sttSilenceGate === true} onClick={() => set("sttSilenceGate", !(app.sttSilenceGate === true))}>
          {app.sttSilenceGate === true ? "ON" : "OFF"}
        </button>
      </Row>
      <Row label="Idle Minutes" hint="Voice mode pauses after this long without speech (1 to 60)">
        <input
          aria-label="Idle Minutes"
          type="number"
          min={1}
          max={60}
          value={minutes}
          onChange={(e) => {
            const n = Number(e.target.value);
            if (Number.isFinite(n)) set("sttAutoStopMinutes", Math.min(60, Math.max(1, Math.round(n))));
          }}
          style={{ width: 70 }}
        />
      </Row>
      <button type="button" aria-expanded={advanced} onClick={() => setAdvanced(!advanced)} style={{ marginTop: 6 }}>
        Advanced
      </button>
      {advanced && (
        <div data-speech-addresses="" style={{ marginTop: 8 }}>
          <div style={muted}>Service addresses; empty uses the service's own. A change counts from the next start of Kivodex.</div>
          {ADDRESSES.map((a) => {
            const value = String((app as unknown as Record<string, unknown>)[a.key] ?? "");
            const problem = value.trim() ? speechAddressProblem(value.trim(), a.socket) : null;
            return (
              <label key={a.key} style={{ display: "block", marginTop: 6 }}>
                <div style={{ fontSize: 12 }}>{a.label}</div>
                <input aria-label={a.label} value={value} spellCheck={false} onChange={(e) => setApp((s) => ({ ...s, [a.key]: e.target.value }))} style={{ width: "100%" }} />
                {problem && <div role="alert" style={{ ...muted, color: "var(--destructive, #f44336)" }}>{problem}</div>}
              </label>
            );
          })}
        </div>
      )}
    </Card>
  );
}
