// Shown when a presentation needs converting and no LibreOffice is installed.
import * as Dialog from "@radix-ui/react-dialog";
import { ModalFrame } from "../core/controls/ModalFrame";

export interface LibreOfficeDialogProps {
  open: boolean;
  onClose(): void;
}

export function LibreOfficeDialog({ open, onClose }: LibreOfficeDialogProps) {
  return (
    <ModalFrame open={open} onClose={onClose} className="kivo-libreoffice-dialog" title="LibreOffice Required" width={420} layer={130}>
      <Dialog.Description style={{ fontSize: 13, opacity: 0.8, lineHeight: 1.5 }}>
        PowerPoint and other office presentations are converted to slides with LibreOffice, which is not installed on this
        computer. Install LibreOffice Impress from your system's software manager; Kivo finds it by itself once it is there.
      </Dialog.Description>
      <div style={{ display: "flex", justifyContent: "flex-end", marginTop: 14 }}>
        <button type="button" onClick={onClose}>Close</button>
      </div>
    </ModalFrame>
  );
}
