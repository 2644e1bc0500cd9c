// The update dialog: where an update check or download stands, and the install action once the
// new version is staged.
import * as Dialog from "@radix-ui/react-dialog";
import { Download, RefreshCw } from "lucide-react";
import { ModalFrame } from "../core/controls/ModalFrame";

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "downloaded" | "error";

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
  /** The states are a simulation: nothing is downloaded, and no install runs. */
  simulated?: boolean;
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

/** The dialog's two buttons in each status; the second one always only closes the dialog. */
export function updateButtons(status: UpdateStatus): { main: string; second: string } {
  switch (status) {
    case "available":
    case "downloaded":
      return { main: "UPGRADE NOW", second: "UPGRADE ON EXIT" };
    case "checking":
      return { main: "CHECKING...", second: "RUN IN BACKGROUND" };
    default:
      return { main: "OK", second: "CLOSE" };
  }
}

export function UpdateModal(props: UpdateModalProps) {
  const { open, onClose, status, progress, onInstall, currentVersion, simulated } = props;
  const { title, body } = updateTexts(props);
  const percent = Math.max(0, Math.min(100, progress?.percent ?? (status === "downloaded" ? 100 : 0)));
  return (
    <ModalFrame
      open={open}
      onClose={onClose}
      className="kivo-update-modal"
      cardProps={{ "data-status": status, "data-simulated": simulated ? "true" : undefined }}
      title={title}
      icon={status === "checking" ? <RefreshCw size={16} /> : <Download size={16} />}
      width={400}
      layer={200}
    >
      <Dialog.Description className="kivo-update-body" style={{ fontSize: 13, color: status === "error" ? "#f87171" : "rgba(255,255,255,0.75)" }}>
        {body}
      </Dialog.Description>
      {simulated && (
        <p className="kivo-update-simulated" style={{ fontSize: 11, color: "#fbbf24", margin: "8px 0 0" }}>
          Simulation: nothing is downloaded or installed.
        </p>
      )}
      {(status === "downloading" || status === "downloaded") && (
        <div role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)}
          style={{ height: 6, background: "rgba(255,255,255,0.1)", borderRadius: 3, overflow: "hidden", margin: "12px 0" }}>
          <div style={{ width: `${percent}%`, height: "100%", background: "#22c55e" }} />
        </div>
      )}
      <div style={{ display: "flex", alignItems: "center", gap: 8, marginTop: 14 }}>
        <span className="kivo-update-current" style={{ fontSize: 11, opacity: 0.6, flex: 1 }}>Current version: {currentVersion}</span>
        {(() => {
          const b = updateButtons(status);
          // Install is offered only for a package that is downloaded and verified.
          const canInstall = b.main === "UPGRADE NOW" && status === "downloaded" && !simulated;
          return (
            <>
              <button
                type="button"
                className="kivo-update-main"
                disabled={b.main === "CHECKING..." || (b.main === "UPGRADE NOW" && !canInstall)}
                onClick={b.main === "UPGRADE NOW" ? onInstall : b.main === "OK" ? onClose : undefined}
                style={{ background: "#22c55e", color: "#000", border: 0, padding: "6px 12px", borderRadius: 6 }}
              >
                {b.main}
              </button>
              <button type="button" className="kivo-update-second" onClick={onClose}>{b.second}</button>
            </>
          );
        })()}
      </div>
    </ModalFrame>
  );
}
