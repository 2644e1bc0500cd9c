// The connect-a-phone dialog: the address phones reach the console at, the link's status, and two
// ways on: voice control and the Bible downloads.
import * as Dialog from "@radix-ui/react-dialog";
import { BookOpen, Mic, Smartphone } from "lucide-react";
import { findTheme } from "../settings/themes";
import { ModalFrame } from "../core/controls/ModalFrame";

export interface StartupModalProps {
  open: boolean;
  onClose(): void;
  ipAddress: string;
  port: string;
  connectionStatus: string;
  themeId?: string;
  onTryVoiceControl(): void;
  onOpenBibleDownloads(): void;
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
  const { open, onClose, ipAddress, port, connectionStatus } = props;
  const primary = findTheme(props.themeId ?? "").colors.primary;
  // Only what the running phone server and the network reported; nothing is made up.
  const address = phoneAddress(ipAddress, port);
  return (
    <ModalFrame open={open} onClose={onClose} className="kivo-startup-modal" title="Connect a Phone" icon={<Smartphone size={16} color={primary} />} width={420} layer={120}>
      <Dialog.Description style={{ fontSize: 12, opacity: 0.7 }}>
        Open the Kivo remote on a phone in the same network and connect to this address.
      </Dialog.Description>
      <dl style={{ display: "grid", gridTemplateColumns: "auto 1fr", gap: "6px 12px", fontSize: 13, margin: "14px 0" }}>
        <dt style={{ opacity: 0.6 }}>IP Address</dt><dd className="kivo-startup-ip" style={{ margin: 0 }}>{ipAddress || NOT_AVAILABLE}</dd>
        <dt style={{ opacity: 0.6 }}>Port</dt><dd className="kivo-startup-port" style={{ margin: 0 }}>{port || NOT_AVAILABLE}</dd>
        <dt style={{ opacity: 0.6 }}>Address</dt><dd className="kivo-startup-address" style={{ margin: 0, fontFamily: "monospace" }}>{address ?? NOT_AVAILABLE}</dd>
        <dt style={{ opacity: 0.6 }}>Status</dt>
        <dd className="kivo-startup-status" data-status={connectionStatus} style={{ margin: 0, color: connectionStatus === "connected" ? "#22c55e" : undefined }}>
          {phoneLinkLabel(connectionStatus, port)}
        </dd>
      </dl>
      <div style={{ display: "flex", gap: 8 }}>
        <button type="button" onClick={props.onTryVoiceControl}><Mic size={12} /> Try Voice Control</button>
        <button type="button" onClick={props.onOpenBibleDownloads}><BookOpen size={12} /> Download Bibles</button>
        <span style={{ flex: 1 }} />
        <button type="button" onClick={onClose} style={{ background: primary, color: primary.toLowerCase() === "#ffffff" ? "#000" : "#fff", border: 0, padding: "6px 12px", borderRadius: 6 }}>Continue</button>
      </div>
    </ModalFrame>
  );
}
