// The connect-a-phone dialog: the address, port and pairing PIN phones reach the console with, the
// connect QR code once the server has bound its port, the port regeneration, the link's status, and
// two ways on: voice control and the Bible downloads.
import * as Dialog from "@radix-ui/react-dialog";
import { BookOpen, Loader2, Mic, RefreshCw, Smartphone } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { IpcRenderer } from "../bridge";
import { PageLogger } from "../core/PageLogger";
import { writeClipboard } from "../library/editors/clipboard";
import { findTheme, textOnPrimary } from "../settings/themes";
import { ModalFrame } from "../core/controls/ModalFrame";
import { appConnectUrl, ConnectSession, initialView, webRemoteUrl, type ConnectLogger, type ConnectView } from "./connectDialog";
import { qrModules, qrPath } from "./qrCode";
import { useDisplayDensity } from "../core/DisplayDensityProvider";
import type { DisplayDensity } from "../core/density";

const QR_MARGIN = 2;

/** The code's side by the console's screen class; short screens get the smallest. */
export function qrSide(d: Pick<DisplayDensity, "isShort" | "screenSize">): number {
  if (d.isShort) return 110;
  return d.screenSize === "ten" ? 120 : d.screenSize === "twelve" ? 135 : 150;
}

/** The code of `value`, black on white with a margin of 2 modules; nothing when it does not fit. */
export function QrCode({ value, size }: { value: string; size: number }) {
  let modules: boolean[][];
  try {
    modules = qrModules(value);
  } catch {
    return <span style={{ color: "#000", fontSize: 10 }}>Address too long for a QR code</span>;
  }
  const side = modules.length + QR_MARGIN * 2;
  return (
    <svg className="kivo-qr" data-value={value} width={size} height={size} viewBox={`0 0 ${side} ${side}`} shapeRendering="crispEdges" role="img" aria-label="Connect QR code">
      <rect width={side} height={side} fill="#fff" />
      <path d={qrPath(modules, QR_MARGIN)} fill="#000" />
    </svg>
  );
}

export interface StartupModalProps {
  open: boolean;
  onClose(): void;
  ipAddress: string;
  port: string;
  connectionStatus: string;
  themeId?: string;
  onTryVoiceControl(): void;
  onOpenBibleDownloads(): void;
  bridge?: IpcRenderer;
  logger?: ConnectLogger;
}

/** Shown in place of an address the phone server has not told yet. */
export const NOT_AVAILABLE = "not available";

/** "ip:port" once both are known from the running phone server, else null. */
export function phoneAddress(ipAddress: string, port: string): string | null {
  return ipAddress && port ? `${ipAddress}:${port}` : null;
}

/** The link's status; without a known port the phone server has not answered. */
export function phoneLinkLabel(status: string, port: string): string {
  return port || status === "connected" ? connectionLabel(status) : "Phone server not available";
}

export function connectionLabel(status: string): string {
  if (status === "connected") return "Phone connected";
  if (status === "waiting" || status === "connecting") return "Waiting for a phone";
  if (status === "disconnected") return "No phone connected";
  return status || "Unknown";
}

export function StartupModal(props: StartupModalProps) {
  const { open, onClose, connectionStatus, bridge } = props;
  const logger = props.logger ?? PageLogger;
  const primary = findTheme(props.themeId ?? "").colors.primary;
  const onAccent = textOnPrimary(props.themeId ?? "");
  const root = { ip: props.ipAddress, port: props.port };
  const side = qrSide(useDisplayDensity());
  const [view, setView] = useState<ConnectView>(() => initialView(root));
  const session = useRef<ConnectSession | null>(null);
  const [mode, setMode] = useState<"mobile" | "web">("mobile");
  const [copied, setCopied] = useState(false);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    if (!open) return;
    setView(initialView(root));
    if (!bridge) return;
    const s = new ConnectSession(bridge, logger, root, setView);
    session.current = s;
    return () => {
      s.close();
      session.current = null;
      clearTimeout(copyTimer.current);
      setCopied(false);
    };
  }, [open, bridge]); // eslint-disable-line react-hooks/exhaustive-deps

  const ip = view.ip || props.ipAddress || "127.0.0.1";
  const port = view.port || props.port || "5000";
  const webUrl = webRemoteUrl(ip, port, view.pin);
  const copyText = mode === "mobile" ? `${ip}:${port}` : webUrl;
  // The core hands out its image only once the server has bound its port: until then the port may
  // still move, and no code is drawn.
  const qrReady = !!view.ip && view.ip !== "0.0.0.0" && !view.regenerating && !!view.qrDataUrl;
  const copy = () => {
    void writeClipboard(bridge, copyText).catch((e) => logger.warn("[StartupModal] Copy failed:", String(e)));
    setCopied(true);
    clearTimeout(copyTimer.current);
    copyTimer.current = setTimeout(() => setCopied(false), 2000);
  };
  const linked = connectionStatus === "connected";
  const value = (label: string, text: string, cls: string) => (
    <>
      <dt style={{ opacity: 0.6 }}>{label}</dt>
      <dd className={cls} style={{ margin: 0, fontFamily: "monospace" }}>{text}</dd>
    </>
  );
  const tab = (m: "mobile" | "web", label: string) => (
    <button type="button" aria-pressed={mode === m} onClick={() => setMode(m)}
      style={{ flex: 1, padding: "4px 8px", border: 0, borderRadius: 4, background: mode === m ? primary : "transparent", color: mode === m ? onAccent : "inherit" }}>
      {label}
    </button>
  );
  return (
    <ModalFrame open={open} onClose={onClose} className="kivo-startup-modal" title="Kivo Sync" icon={<Smartphone size={16} color={primary} />} width={560} layer={120}>
      <Dialog.Description className="sr-only" style={{ position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)" }}>
        Network synchronization parameters for remote node connection.
      </Dialog.Description>
      <div style={{ display: "flex", gap: 16 }}>
        <div style={{ flex: 1, display: "flex", flexDirection: "column", gap: 8, fontSize: 12 }}>
          <div style={{ fontSize: 10, letterSpacing: "0.2em", color: primary }}>AI SPEECH ENGINE</div>
          <strong>KIVO VOICE CONTROL</strong>
          <div style={{ opacity: 0.7 }}>HANDS-FREE SCRIPTURE</div>
          <div style={{ opacity: 0.7 }}>Control Bible scriptures seamlessly and hands-free with real-time AI speech recognition.</div>
          <button type="button" onClick={props.onTryVoiceControl}><Mic size={12} /> Try Voice control</button>
          <button type="button" onClick={props.onOpenBibleDownloads}><BookOpen size={12} /> Download Bibles (35+ Available)</button>
        </div>
        <div style={{ flex: 1.2, display: "flex", flexDirection: "column", gap: 8 }}>
          <div className="kivo-startup-status" data-status={connectionStatus} style={{ fontSize: 11, display: "flex", alignItems: "center", gap: 6 }}>
            <span style={{ width: 8, height: 8, borderRadius: 4, background: linked ? "#22c55e" : "#ef4444" }} />
            {linked ? "CONNECTED" : "DISCONNECTED"}
          </div>
          <div style={{ display: "flex", gap: 4, background: "rgba(127,127,127,0.15)", borderRadius: 6, padding: 2 }}>
            {tab("mobile", "Mobile App")}
            {tab("web", "Web Browser")}
          </div>
          <div style={{ display: "flex", gap: 12, alignItems: "center" }}>
            <div className="kivo-startup-qr" data-ready={qrReady ? "true" : "false"}
              style={{ width: side + 12, height: side + 12, background: "#fff", borderRadius: 6, border: `2px solid ${primary}`, display: "flex", alignItems: "center", justifyContent: "center", flex: "none" }}>
              {qrReady ? (
                <QrCode value={mode === "mobile" ? appConnectUrl(ip, port, view.serverId, view.hostname) : webUrl} size={side} />
              ) : (
                <Smartphone size={32} color={primary} style={{ animation: "pulse 1.5s steps(3, jump-none) infinite" }} aria-label="Waiting for the server's port" />
              )}
            </div>
            <div style={{ fontSize: 11, minWidth: 0 }}>
              <div style={{ marginBottom: 6 }}>{mode === "mobile" ? "Scan to connect Mobile App" : "Scan to open Web Remote"}</div>
              {mode === "web" && <div className="kivo-startup-web-url" style={{ fontFamily: "monospace", wordBreak: "break-all", opacity: 0.8 }}>{webUrl}</div>}
              <button type="button" className="kivo-startup-copy" onClick={copy} style={{ marginTop: 6 }}>{copied ? "COPIED" : "COPY"}</button>
            </div>
          </div>
          <dl style={{ display: "grid", gridTemplateColumns: "auto 1fr", gap: "4px 12px", fontSize: 12, margin: 0 }}>
            {value("Internal IP", view.ip || props.ipAddress || NOT_AVAILABLE, "kivo-startup-ip")}
            {value("Port", view.port || props.port || NOT_AVAILABLE, "kivo-startup-port")}
            {value("Pairing PIN", view.pin, "kivo-startup-pin")}
          </dl>
          <button type="button" className="kivo-startup-regenerate" disabled={view.regenerating || !bridge} onClick={() => void session.current?.regenerate()}>
            {view.regenerating ? <><Loader2 size={12} className="kivo-spin" /> REGENERATING...</> : <><RefreshCw size={12} /> Disconnect &amp; Regenerate Port</>}
          </button>
          <div style={{ fontSize: 10, opacity: 0.5 }}>Interface accessible via system console</div>
        </div>
      </div>
      <div style={{ display: "flex", justifyContent: "flex-end", marginTop: 12 }}>
        <button type="button" onClick={onClose} style={{ background: primary, color: onAccent, border: 0, padding: "6px 12px", borderRadius: 6 }}>CONTINUE</button>
      </div>
    </ModalFrame>
  );
}
