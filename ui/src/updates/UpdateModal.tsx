// The update dialog: where an update check or download stands, the install action once the new
// version is staged, and the direct installer download for this platform.
import * as Dialog from "@radix-ui/react-dialog";
import { ShieldCheck } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { ipc } from "../bridge";
import { currentThemeId } from "../core/theme";
import { APP_VERSION } from "../core/version";
import { publicAssetUrl } from "../content/mediaLocation";
import { findTheme, textOnPrimary } from "../settings/themes";
import "./updateDialog.css";

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "downloaded" | "error";

export const UPDATE_STATUSES: readonly UpdateStatus[] = ["idle", "checking", "available", "downloading", "downloaded", "error"];

/** Where the manual installers are published. */
export const INSTALLER_DOWNLOADS_URL = "https://cdn.kivodex.app/downloads";

export interface UpdateDialogProps {
  open: boolean;
  onClose(): void;
  status: UpdateStatus;
  info: { version: string } | null;
  progress: { percent: number } | null;
  error: string | null;
  activeThemeId?: string | null;
  onInstall?(): void;
  /** The running version, "v" followed by the number. */
  currentVersion: string;
  /** The states are a simulation: nothing is downloaded, and no install runs. */
  simulated?: boolean;
}

const bare = (v: string) => v.replace(/^v/, "");

/** Status dot colour, whether it pulses, and the status line. */
export const STATUS_LINE: Record<UpdateStatus, { dot: string; pulse: boolean; line: string }> = {
  idle: { dot: "#22c55e", pulse: false, line: "SYSTEM UP TO DATE" },
  checking: { dot: "#3b82f6", pulse: true, line: "CHECKING FOR UPDATES..." },
  available: { dot: "#3b82f6", pulse: true, line: "NEW VERSION AVAILABLE" },
  downloading: { dot: "#f59e0b", pulse: true, line: "DOWNLOADING UPDATE..." },
  downloaded: { dot: "#22c55e", pulse: false, line: "UPDATE READY TO INSTALL" },
  error: { dot: "#ef4444", pulse: false, line: "UPDATE CHECK FAILED" },
};

/**
 * The status line. An error with a known newer version is a failed download (the check found the
 * release); without one, the check itself failed and nothing is known of a newer release.
 */
export function statusLine(status: UpdateStatus, info: { version: string } | null): { dot: string; pulse: boolean; line: string } {
  if (status === "error" && info?.version) return { ...STATUS_LINE.error, line: "UPDATE DOWNLOAD FAILED" };
  return STATUS_LINE[status];
}

type MainAction = "install" | "none" | "close";

/** The two buttons of each status; the second one always only closes the dialog. */
export const BUTTONS: Record<UpdateStatus, { main: string; action: MainAction; second: string }> = {
  idle: { main: "OK", action: "close", second: "CLOSE" },
  checking: { main: "CHECKING...", action: "none", second: "RUN IN BACKGROUND" },
  available: { main: "UPGRADE NOW", action: "install", second: "UPGRADE ON EXIT" },
  downloading: { main: "OK", action: "close", second: "CLOSE" },
  downloaded: { main: "UPGRADE NOW", action: "install", second: "UPGRADE ON EXIT" },
  error: { main: "OK", action: "close", second: "CLOSE" },
};

const RELEASE_ITEMS: readonly [string, string][] = [
  ["Zero-Downtime Session WAL:", "Bookmarks your active slide, hymn, and Bible context for seamless recovery."],
  ["Sunday Shield Protocol:", "Suppresses background checks and restarts during sanctuary worship hours."],
  ["Engine Hardening:", "Ultra-low latency multi-display synchronization and video buffer improvements."],
];

export type InstallerEntry = "mac-silicon" | "mac-intel" | "windows" | "linux";

const INSTALLERS: Record<InstallerEntry, { name: string; badge: string; file: (v: string) => string }> = {
  "mac-silicon": { name: "macOS (Apple Silicon)", badge: "APPLE SILICON", file: (v) => `Kivodex_${v}_aarch64.dmg` },
  "mac-intel": { name: "macOS (Intel)", badge: "INTEL MAC", file: (v) => `Kivodex_${v}_x64.dmg` },
  windows: { name: "Windows (64-bit)", badge: "WINDOWS 10/11", file: (v) => `Kivodex_${v}_x64-setup.exe` },
  linux: { name: "Linux", badge: "LINUX", file: (v) => `Kivodex_${v}_amd64.AppImage` },
};

/** The graphics renderer's name through the debug-renderer extension; null when it cannot be read. */
export function probeWebglRenderer(): string | null {
  try {
    const gl = document.createElement("canvas").getContext("webgl") as WebGLRenderingContext | null;
    const ext = gl?.getExtension("WEBGL_debug_renderer_info");
    if (!gl || !ext) return null;
    const name = gl.getParameter(ext.UNMASKED_RENDERER_WEBGL);
    return typeof name === "string" ? name : null;
  } catch {
    return null;
  }
}

/** The platform entry from the browser's platform and user-agent texts (joined, any case). */
export function installerEntry(platformText: string, renderer: () => string | null): InstallerEntry {
  const t = platformText.toLowerCase();
  if (t.includes("mac")) {
    const r = (renderer() ?? "").toLowerCase();
    const silicon = r.includes("apple m") || r.includes("apple gpu") || t.includes("arm") || t.includes("aarch64") || !t.includes("intel");
    return silicon ? "mac-silicon" : "mac-intel";
  }
  return t.includes("win") ? "windows" : "linux";
}

export interface Installer {
  entry: InstallerEntry;
  name: string;
  badge: string;
  file: string;
  url: string;
}

export function installerFor(version: string | null | undefined, platformText: string, renderer: () => string | null = probeWebglRenderer): Installer {
  const v = bare(version || APP_VERSION);
  const entry = installerEntry(platformText, renderer);
  const { name, badge, file } = INSTALLERS[entry];
  const f = file(v);
  return { entry, name, badge, file: f, url: `${INSTALLER_DOWNLOADS_URL}/${encodeURIComponent(f)}` };
}

function browserPlatformText(): string {
  return `${navigator.platform ?? ""} ${navigator.userAgent ?? ""}`;
}

function openInstaller(url: string): void {
  const bridge = ipc();
  if (bridge) void bridge.shell_open_url({ url }).catch(() => undefined);
  else window.open(url, "_blank", "noopener,noreferrer");
}

/** The active theme id, following later changes of the page's data-theme. */
function useThemeId(given: string | null | undefined): string {
  const [id, setId] = useState(() => currentThemeId(given));
  useEffect(() => {
    setId(currentThemeId(given));
    const obs = new MutationObserver(() => setId(currentThemeId(given)));
    obs.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => obs.disconnect();
  }, [given]);
  return id;
}

const hidden = { position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)" } as const;

function simulate(step: string): void {
  const hook = (window as unknown as { simulateUpdate?: (s: string) => void }).simulateUpdate;
  if (typeof hook === "function") hook(step);
}

function Body({ status, info, progress, error, installed }: Pick<UpdateDialogProps, "status" | "info" | "progress" | "error"> & { installed: string }) {
  if (status === "idle") {
    return (
      <>
        <h2 className="kivo-update-heading">Kivodex is Up to Date</h2>
        <p>You are running the official production build of Kivodex ({installed}).</p>
        <div className="kivo-update-box" data-tone="green">
          <strong>Production Build Active</strong>
          All core projection engines, Sunday Shield worship protection protocols, and local services are up to date.
        </div>
      </>
    );
  }
  if (status === "checking") {
    return (
      <>
        <h2 className="kivo-update-heading">Checking Production Release Network</h2>
        <p>Connecting to the official Kivo production feed to verify the latest signed release...</p>
        <div className="kivo-update-box" data-tone="blue">
          <strong>Querying Feed</strong>
          Verifying cryptographic signatures and release assets.
        </div>
      </>
    );
  }
  if (status === "error" && !info?.version) {
    return (
      <>
        <h2 className="kivo-update-heading">Could Not Check for Updates</h2>
        <p>{`Kivodex could not learn whether a newer release exists. The installed build (${installed}) keeps running.`}</p>
        <div className="kivo-update-box" data-tone="red">
          <strong>Update Check Failed</strong>
          {error || "Could not reach the update feed."}
        </div>
      </>
    );
  }
  const percent = progress?.percent ?? 0;
  return (
    <>
      <h2 className="kivo-update-heading">{`Kivodex v${bare(info?.version || APP_VERSION)} Production Release`}</h2>
      <p>A newer production release is available:</p>
      <ul className="kivo-update-items" style={{ paddingLeft: 18, margin: "6px 0", lineHeight: 1.5 }}>
        {RELEASE_ITEMS.map(([head, text]) => (
          <li key={head}><strong>{head}</strong> {text}</li>
        ))}
      </ul>
      {status === "downloading" && (
        <div className="kivo-update-box" data-tone="amber">
          <div style={{ display: "flex", justifyContent: "space-between" }}>
            <strong>Downloading Update</strong>
            <span className="kivo-update-percent">{`${Math.round(percent)}%`}</span>
          </div>
          <div className="kivo-update-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)}>
            <div style={{ width: `${Math.max(0, Math.min(100, percent))}%` }} />
          </div>
        </div>
      )}
      {status === "downloaded" && (
        <div className="kivo-update-box" data-tone="green">
          <strong>Update Ready to Install</strong>
          Restart now to upgrade immediately, or let Kivo install cleanly when you exit the application.
        </div>
      )}
      {status === "error" && (
        <div className="kivo-update-box" data-tone="red">
          <strong>Update Download Incomplete</strong>
          {error || "Could not complete the update. Use the automatic direct download below."}
        </div>
      )}
    </>
  );
}

export function UpdateDialog(props: UpdateDialogProps) {
  const { open, onClose, status, info, activeThemeId, onInstall, simulated } = props;
  const theme = findTheme(useThemeId(activeThemeId));
  const accent = theme.colors.primary;
  const installed = props.currentVersion || `v${APP_VERSION}`;
  const version = info?.version ? `v${bare(info.version)}` : null;
  // One platform choice per offered version.
  const installer = useMemo(() => installerFor(info?.version, browserPlatformText()), [info?.version]);
  const line = statusLine(status, info);
  // A failed check knows no target release.
  const target = status === "checking" ? "Checking…" : version ?? (status === "error" ? "Unknown" : installed);
  const b = BUTTONS[status];
  // Install is offered only once the package is downloaded and verified.
  const installable = status === "downloaded" && !simulated;
  const main = b.action === "install" ? onInstall ?? onClose : b.action === "close" ? onClose : undefined;
  return (
    <Dialog.Root open={open} onOpenChange={(o) => { if (!o) onClose(); }}>
      <Dialog.Portal>
        <Dialog.Overlay className="kivo-update-overlay" />
        <Dialog.Content className="kivo-update-modal" data-status={status} data-simulated={simulated ? "true" : undefined}>
          <Dialog.Title style={hidden}>Kivo Update Manager</Dialog.Title>
          <Dialog.Description style={hidden}>Software updates and system synchronization for Kivodex.</Dialog.Description>
          <div className="kivo-update-left">
            <img className="kivo-update-banner" src={publicAssetUrl("assets/auth-banner.jpg")} alt="Kivo AI Voice Engine" />
            <div className="kivo-update-shade" />
            <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 8 }}>
              <img src={publicAssetUrl("assets/logo.png")} alt="Kivo" style={{ height: 28 }} />
              <span className="kivo-update-badge"><ShieldCheck size={12} color={accent} />SYSTEM STABILITY ENGINE</span>
            </div>
            <div>
              <h3 style={{ margin: "0 0 6px", fontSize: 20, letterSpacing: "0.04em" }}>KIVO SYSTEM UPDATES</h3>
              <div style={{ display: "flex", alignItems: "center", gap: 8, fontSize: 10, fontWeight: 700, letterSpacing: "0.12em" }}>
                <span style={{ width: 24, height: 2, background: accent }} />SUNDAY SHIELD COMPLIANT
              </div>
              <p style={{ fontSize: 12, opacity: 0.75, margin: "10px 0 0", lineHeight: 1.5 }}>
                Engineered for mission-critical sanctuary production. Updates download quietly without interrupting active projection or live sermon feeds.
              </p>
            </div>
          </div>
          <div className="kivo-update-right">
            <header style={{ display: "flex", alignItems: "center", gap: 10 }}>
              <img src={publicAssetUrl("assets/logo.png")} alt="" style={{ height: 26 }} />
              <div style={{ flex: 1 }}>
                <div style={{ fontWeight: 700, fontSize: 15 }}>Kivo Update</div>
                <div className="kivo-update-line" style={{ display: "flex", alignItems: "center", gap: 6, fontSize: 10, letterSpacing: "0.08em" }}>
                  <span className="kivo-update-dot" data-pulse={String(line.pulse)} style={{ background: line.dot }} />
                  {line.line}
                </div>
              </div>
              <span className="kivo-update-badge kivo-update-channel">{version ?? "PRODUCTION CHANNEL"}</span>
            </header>
            <div className="kivo-update-versions" style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 8, marginTop: 14 }}>
              <div className="kivo-update-box" style={{ marginTop: 0, borderColor: "rgba(255,255,255,0.1)" }}>
                <div style={{ fontSize: 10, opacity: 0.6 }}>Installed Build</div>
                <div className="kivo-update-installed" style={{ fontWeight: 700 }}>{installed}</div>
              </div>
              <div className="kivo-update-box" style={{ marginTop: 0, borderColor: "rgba(255,255,255,0.1)" }}>
                <div style={{ fontSize: 10, opacity: 0.6 }}>Target Release</div>
                <div className="kivo-update-target" style={{ fontWeight: 700 }}>{target}</div>
              </div>
            </div>
            <div className="kivo-update-body" style={{ flex: 1, marginTop: 12 }}>
              <Body status={status} info={info} progress={props.progress} error={props.error} installed={installed} />
              {simulated && <p className="kivo-update-simulated" style={{ fontSize: 11, color: "#fbbf24" }}>Simulation: nothing is downloaded or installed.</p>}
            </div>
            <div className="kivo-update-footer" style={{ marginTop: 12, borderTop: "1px solid rgba(255,255,255,0.08)", paddingTop: 10 }}>
              <div style={{ display: "flex", alignItems: "center", gap: 8, fontSize: 11, opacity: 0.8 }}>
                <span style={{ flex: 1 }}>Prefer a fresh manual installer or updating secondary rigs?</span>
                <span className="kivo-update-badge kivo-update-platform">{installer.badge}</span>
              </div>
              <button
                type="button"
                className="kivo-update-installer"
                title={`Automatically start download of ${installer.file} for ${installer.name}`}
                onClick={() => openInstaller(installer.url)}
                style={{ marginTop: 6, background: "none", border: 0, padding: 0, color: accent, cursor: "pointer", fontSize: 12, textAlign: "left" }}
              >
                {`Download ${installer.name} installer directly (${installer.file})`}
              </button>
            </div>
            <div className="kivo-update-buttons">
              <button
                type="button"
                className="kivo-update-main"
                disabled={b.action === "none" || (b.action === "install" && !installable)}
                title={b.action === "install" && !installable ? "The update can be installed once it is downloaded and verified." : undefined}
                onClick={main}
                style={{ background: accent, color: textOnPrimary(theme.id), border: 0 }}
              >
                {b.main}
              </button>
              <button type="button" className="kivo-update-second" onClick={onClose}>{b.second}</button>
            </div>
            <div className="kivo-update-sim">
              <span>Simulation:</span>
              {UPDATE_STATUSES.map((s) => (
                <button key={s} type="button" aria-pressed={s === status} onClick={() => simulate(s)}>{s}</button>
              ))}
              <button type="button" onClick={() => simulate("flow")}>▶ Flow</button>
            </div>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
