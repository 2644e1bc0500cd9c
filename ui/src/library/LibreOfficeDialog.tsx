// Shown when a presentation needs converting and no LibreOffice is installed: how to install it here.
import * as Dialog from "@radix-ui/react-dialog";
import { Check, Copy, Info } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { ipc } from "../bridge";
import { ModalFrame } from "../core/controls/ModalFrame";

export const LIBREOFFICE_INSTALL_COMMAND = "sudo apt install libreoffice-impress";
export const LIBREOFFICE_DOWNLOAD_URL = "https://www.libreoffice.org/download/download-libreoffice/?type=deb-x86_64";
const COPIED_MS = 2000;

export interface LibreOfficeDialogProps {
  open: boolean;
  onClose(): void;
  /** The download page the primary button opens. */
  downloadUrl?: string;
}

function openInBrowser(url: string): void {
  const bridge = ipc();
  if (bridge) void bridge.shell_open_url({ url }).catch(() => undefined);
  else window.open(url, "_blank", "noopener,noreferrer");
}

export function LibreOfficeDialog({ open, onClose, downloadUrl = LIBREOFFICE_DOWNLOAD_URL }: LibreOfficeDialogProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const copy = () => {
    void navigator.clipboard?.writeText(LIBREOFFICE_INSTALL_COMMAND).catch(() => undefined);
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <ModalFrame open={open} onClose={onClose} className="kivo-libreoffice-dialog" title="Presentation Engine" width={460} layer={130}>
      <Dialog.Description style={{ fontSize: 13, opacity: 0.8, lineHeight: 1.5 }}>
        To convert PowerPoint files offline, Kivo requires LibreOffice to be installed on your Linux computer.
      </Dialog.Description>
      <div className="kivo-libreoffice-steps" style={{ border: "1px solid rgba(128,128,128,0.3)", borderRadius: 8, padding: 12, marginTop: 12 }}>
        <div style={{ display: "flex", gap: 8, alignItems: "center", fontWeight: 600, fontSize: 13 }}>
          <span style={{ fontSize: 10, padding: "2px 6px", borderRadius: 4, background: "rgba(128,128,128,0.25)" }}>LINUX</span>
          Quick Install (apt)
        </div>
        <ol style={{ fontSize: 13, lineHeight: 1.5, margin: "8px 0", paddingLeft: 20 }}>
          <li>Open a terminal and run the command below, or</li>
          <li>install LibreOffice Impress from your system's software manager.</li>
        </ol>
        <div style={{ display: "flex", gap: 8, alignItems: "center" }}>
          <code style={{ flex: 1, fontSize: 12, padding: "6px 8px", borderRadius: 4, background: "rgba(0,0,0,0.3)" }}>
            {LIBREOFFICE_INSTALL_COMMAND}
          </code>
          <button type="button" onClick={copy} aria-live="polite">
            {copied ? <><Check size={14} /> Copied</> : <><Copy size={14} /> Copy</>}
          </button>
        </div>
      </div>
      <p style={{ display: "flex", gap: 6, fontSize: 12, opacity: 0.75, marginTop: 10 }}>
        <Info size={14} /> Kivo checks for LibreOffice automatically — once it is installed, this reminder disappears on its own.
      </p>
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8, marginTop: 14 }}>
        <button type="button" onClick={onClose}>Maybe Later</button>
        <button type="button" className="primary" onClick={() => openInBrowser(downloadUrl)}>
          Download LibreOffice for Linux
        </button>
      </div>
    </ModalFrame>
  );
}
