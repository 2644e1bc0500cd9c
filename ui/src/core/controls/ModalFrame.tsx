// The frame of the console's small dialogs: backdrop, centred card, a title row with a close button.
import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { CSSProperties, ReactNode } from "react";

export interface ModalFrameProps {
  open: boolean;
  onClose(): void;
  className: string;
  title: ReactNode;
  icon?: ReactNode;
  width: number;
  /** Stacking level of the backdrop; the card sits one above it. */
  layer: number;
  /** "theme" follows the page's theme colours; "dark" is the fixed dark card. */
  look?: "theme" | "dark";
  /** Extra attributes of the card, for example a data-status. */
  cardProps?: Record<string, string | undefined>;
  /** Leaves the card without a description (the dialog library asks for one otherwise). */
  noDescription?: boolean;
  children: ReactNode;
}

const LOOKS: Record<"theme" | "dark", CSSProperties> = {
  theme: { background: "var(--background)", color: "var(--foreground)", border: "1px solid var(--border)", padding: 18 },
  dark: { background: "#0f0f10", color: "#fff", border: "1px solid rgba(255,255,255,0.1)", borderRadius: 14, padding: 22 },
};

export function ModalFrame(props: ModalFrameProps) {
  const { open, onClose, look = "dark" } = props;
  return (
    <Dialog.Root open={open} onOpenChange={(o) => { if (!o) onClose(); }}>
      <Dialog.Portal>
        <Dialog.Overlay style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.6)", zIndex: props.layer }} />
        <Dialog.Content
          {...(props.noDescription ? { "aria-describedby": undefined } : {})}
          {...props.cardProps}
          className={props.className}
          style={{ position: "fixed", top: "50%", left: "50%", transform: "translate(-50%,-50%)", width: props.width, zIndex: props.layer + 1, ...LOOKS[look] }}
        >
          <div style={{ display: "flex", alignItems: "center", gap: 8, marginBottom: look === "theme" ? 12 : 0 }}>
            {props.icon}
            <Dialog.Title style={{ margin: 0, fontSize: 15, flex: 1 }}>{props.title}</Dialog.Title>
            <Dialog.Close aria-label="Close" title="Close" style={{ background: "none", border: 0, color: "inherit" }}><X size={14} /></Dialog.Close>
          </div>
          {props.children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
