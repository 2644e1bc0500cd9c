// Shown when a presentation needs converting and no LibreOffice is installed.
import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";

export interface LibreOfficeDialogProps {
  open: boolean;
  onClose(): void;
}

export function LibreOfficeDialog({ open, onClose }: LibreOfficeDialogProps) {
  return (
    <Dialog.Root open={open} onOpenChange={(o) => { if (!o) onClose(); }}>
      <Dialog.Portal>
        <Dialog.Overlay style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.6)", zIndex: 130 }} />
        <Dialog.Content
          className="kivo-libreoffice-dialog"
          style={{ position: "fixed", top: "50%", left: "50%", transform: "translate(-50%,-50%)", width: 420, zIndex: 131, background: "#0f0f10", color: "#fff", border: "1px solid rgba(255,255,255,0.1)", borderRadius: 14, padding: 22 }}
        >
          <div style={{ display: "flex", alignItems: "center" }}>
            <Dialog.Title style={{ margin: 0, fontSize: 15, flex: 1 }}>LibreOffice Required</Dialog.Title>
            <Dialog.Close aria-label="Close" title="Close" style={{ background: "none", border: 0, color: "inherit" }}><X size={14} /></Dialog.Close>
          </div>
          <Dialog.Description style={{ fontSize: 13, opacity: 0.8, lineHeight: 1.5 }}>
            PowerPoint and other office presentations are converted to slides with LibreOffice, which is not installed on this
            computer. Install LibreOffice Impress from your system's software manager; Kivo finds it by itself once it is there.
          </Dialog.Description>
          <div style={{ display: "flex", justifyContent: "flex-end", marginTop: 14 }}>
            <button type="button" onClick={onClose}>Close</button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
