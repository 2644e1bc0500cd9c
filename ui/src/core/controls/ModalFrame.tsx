// The frame of the console's dialogs: a centred card over a backdrop for the small ones, the whole
// window for the large ones (settings, style settings, themes, the slide editor). Both take the
// title row with its close button; the full-window frame adds a subtitle, header actions and a
// footer row.
import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ComponentPropsWithoutRef, CSSProperties, ReactNode } from "react";

type ContentProps = Omit<ComponentPropsWithoutRef<typeof Dialog.Content>, "style" | "className" | "children">;

export interface ModalFrameProps {
  open: boolean;
  /** Every way out (Escape, the close button, a press outside the card) asks this. */
  onClose(): void;
  className?: string;
  title: ReactNode;
  icon?: ReactNode;
  /** Stacking level of the dialog (the card's backdrop sits here, the card one above). */
  layer: number;
  /** The whole window instead of a centred card. */
  fullScreen?: boolean;
  /** Card width in pixels (card only). */
  width?: number;
  /** "theme" follows the page's theme colours; "dark" is the fixed dark card (card only). */
  look?: "theme" | "dark";
  /** Full window: the line under the title, a badge beside it, buttons before the close button. */
  subtitle?: ReactNode;
  badge?: ReactNode;
  headerActions?: ReactNode;
  /** Full window: the footer row. */
  footer?: ReactNode;
  /** The close button's tooltip and accessible name. */
  closeLabel?: string;
  /** Extra attributes and handlers of the dialog element, for example a data-status. */
  cardProps?: ContentProps & Record<`data-${string}`, string | undefined>;
  /** Leaves the dialog without a description (the dialog library asks for one otherwise). */
  noDescription?: boolean;
  children: ReactNode;
}

const LOOKS: Record<"theme" | "dark", CSSProperties> = {
  theme: { background: "var(--background)", color: "var(--foreground)", border: "1px solid var(--border)", padding: 18 },
  dark: { background: "#0f0f10", color: "#fff", border: "1px solid rgba(255,255,255,0.1)", borderRadius: 14, padding: 22 },
};

const FULL: CSSProperties = {
  position: "fixed", inset: 0, display: "flex", flexDirection: "column",
  background: "var(--background)", color: "var(--foreground)", fontSize: 13,
};

export function ModalFrame(props: ModalFrameProps) {
  const { open, onClose, look = "dark", closeLabel = "Close" } = props;
  const described = props.noDescription ? { "aria-describedby": undefined } : {};
  const close = (size: number) => (
    <button type="button" aria-label={closeLabel} title={closeLabel} onClick={onClose} style={{ background: "none", border: 0, color: "inherit" }}>
      <X size={size} />
    </button>
  );
  return (
    <Dialog.Root open={open} onOpenChange={(o) => { if (!o) onClose(); }}>
      <Dialog.Portal>
        {props.fullScreen ? (
          <Dialog.Content {...described} {...props.cardProps} className={props.className} style={{ ...FULL, zIndex: props.layer }}>
            <header style={{ display: "flex", alignItems: "center", gap: 10, padding: "12px 16px", borderBottom: "1px solid var(--border)" }}>
              {props.icon}
              <div style={{ flex: 1 }}>
                <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
                  <Dialog.Title style={{ margin: 0, fontSize: 16 }}>{props.title}</Dialog.Title>
                  {props.badge}
                </div>
                {props.subtitle && <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>{props.subtitle}</div>}
              </div>
              {props.headerActions}
              {close(16)}
            </header>
            {props.children}
            {props.footer && (
              <footer style={{ display: "flex", alignItems: "center", gap: 8, padding: "10px 16px", borderTop: "1px solid var(--border)" }}>
                {props.footer}
              </footer>
            )}
          </Dialog.Content>
        ) : (
          <>
            <Dialog.Overlay style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.6)", zIndex: props.layer }} />
            <Dialog.Content
              {...described}
              {...props.cardProps}
              className={props.className}
              style={{ position: "fixed", top: "50%", left: "50%", transform: "translate(-50%,-50%)", width: props.width, zIndex: props.layer + 1, ...LOOKS[look] }}
            >
              <div style={{ display: "flex", alignItems: "center", gap: 8, marginBottom: look === "theme" ? 12 : 0 }}>
                {props.icon}
                <Dialog.Title style={{ margin: 0, fontSize: 15, flex: 1 }}>{props.title}</Dialog.Title>
                {close(14)}
              </div>
              {props.children}
            </Dialog.Content>
          </>
        )}
      </Dialog.Portal>
    </Dialog.Root>
  );
}
