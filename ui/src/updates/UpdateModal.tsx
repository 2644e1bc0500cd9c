// The update dialog: where an update check or download stands, and the install action once the
// new version is staged.
import * as Dialog from "@radix-ui/react-dialog";
import { Download, RefreshCw, X } from "lucide-react";
import type { UpdateStatus } from "../console/consoleState";

export type { UpdateStatus };

export interface UpdateModalProps {
  open: boolean;
  onClose(): void;
  status: UpdateStatus;
  info: { version: string } | null;
  progress: { percent: number } | null;
  error: string | null;
  onInstall(): void;
  /** The running version, "v" followed by the number. */
  currentVersion: string;
}

/** Title and body text of each status. */
export function updateTexts(p: Pick<UpdateModalProps, "status" | "info" | "progress" | "error">): { title: string; body: string } {
  const next = p.info?.version ? `v${p.info.version.replace(/^v/, "")}` : "A new version";
  switch (p.status) {
    case "checking":
      return { title: "Checking for Updates", body: "Looking for a newer version of Kivodex..." };
    case "available":
      return { title: "Update Available", body: `${next} is available and will download in the background.` };
    case "downloading":
      return { title: "Downloading Update", body: `${next} is downloading: ${Math.round(p.progress?.percent ?? 0)}%` };
    case "downloaded":
      return { title: "Update Ready to Install", body: `${next} is ready. Install it now and Kivodex restarts into the new version.` };
    case "error":
      return { title: "Update Failed", body: p.error || "Something went wrong while updating." };
    default:
      return { title: "Software Update", body: "You're on the latest version." };
  }
}

export function UpdateModal(props: UpdateModalProps) {
  const { open, onClose, status, progress, onInstall, currentVersion } = props;
  const { title, body } = updateTexts(props);
  const percent = Math.max(0, Math.min(100, progress?.percent ?? (status === "downloaded" ? 100 : 0)));
  return (
    <Dialog.Root open={open} onOpenChange={(o) => { if (!o) onClose(); }}>
      <Dialog.Portal>
        <Dialog.Overlay style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.6)", zIndex: 200 }} />
        <Dialog.Content
          className="kivo-update-modal"
          data-status={status}
          style={{
            position: "fixed", top: "50%", left: "50%", transform: "translate(-50%,-50%)", width: 400, zIndex: 201,
            background: "#0f0f10", color: "#fff", border: "1px solid rgba(255,255,255,0.1)", borderRadius: 14, padding: 22,
          }}
        >
          <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
            {status === "checking" ? <RefreshCw size={16} /> : <Download size={16} />}
            <Dialog.Title style={{ margin: 0, fontSize: 15, flex: 1 }}>{title}</Dialog.Title>
            <Dialog.Close aria-label="Close" title="Close" style={{ background: "none", border: 0, color: "inherit" }}>
              <X size={14} />
            </Dialog.Close>
          </div>
          <Dialog.Description className="kivo-update-body" style={{ fontSize: 13, color: status === "error" ? "#f87171" : "rgba(255,255,255,0.75)" }}>
            {body}
          </Dialog.Description>
          {(status === "downloading" || status === "downloaded") && (
            <div role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)}
              style={{ height: 6, background: "rgba(255,255,255,0.1)", borderRadius: 3, overflow: "hidden", margin: "12px 0" }}>
              <div style={{ width: `${percent}%`, height: "100%", background: "#22c55e" }} />
            </div>
          )}
          <div style={{ display: "flex", alignItems: "center", gap: 8, marginTop: 14 }}>
            <span className="kivo-update-current" style={{ fontSize: 11, opacity: 0.6, flex: 1 }}>Current version: {currentVersion}</span>
            {status === "downloaded" && (
              <button type="button" onClick={onInstall} style={{ background: "#22c55e", color: "#000", border: 0, padding: "6px 12px", borderRadius: 6 }}>
                Install &amp; Restart
              </button>
            )}
            <button type="button" onClick={onClose}>{status === "downloaded" ? "Later" : "Close"}</button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
