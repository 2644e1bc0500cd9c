import * as Dialog from "@radix-ui/react-dialog";
import { useThemeLook } from "./theme";

export interface ConfirmRequest {
  title: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
  destructive?: boolean;
  alertOnly?: boolean;
}

export function confirmLabel(req: ConfirmRequest): string {
  if (req.confirmText) return req.confirmText;
  if (req.alertOnly) return "OK";
  return req.destructive ? "DELETE" : "CONFIRM";
}

interface Props {
  request: ConfirmRequest | null;
  onClose: (confirmed: boolean) => void;
}

/** The in-page confirmation, used when the native dialog is unavailable. */
export function ConfirmDialog({ request, onClose }: Props) {
  const look = useThemeLook();
  const open = request !== null;
  const destructive = !!request?.destructive;
  const confirmStyle: React.CSSProperties = destructive
    ? { background: "#dc2626", color: "#ffffff", borderColor: "#ef4444" }
    : {
        background: look.primary,
        color: look.lightPrimary ? "#000000" : "#ffffff",
        boxShadow: look.lightPrimary ? "0 0 12px rgba(255,255,255,0.35)" : `0 0 12px ${look.primary}33`,
        borderColor: look.primary,
      };
  const button: React.CSSProperties = {
    padding: "6px 14px",
    fontSize: 11,
    fontWeight: 700,
    letterSpacing: "0.08em",
    border: "1px solid #2a2a2a",
    borderRadius: 0,
    cursor: "pointer",
  };
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onClose(false)}>
      <Dialog.Portal>
        <Dialog.Overlay style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.6)", zIndex: 9998 }} />
        <Dialog.Content
          style={{
            position: "fixed",
            top: "50%",
            left: "50%",
            transform: "translate(-50%, -50%)",
            width: 380,
            maxWidth: "90vw",
            background: "#0C0C0C",
            border: "1px solid #1E1E1E",
            borderRadius: 0,
            padding: 20,
            color: "#d4d4d4",
            zIndex: 9999,
          }}
        >
          <div style={{ display: "flex", alignItems: "center", gap: 10, marginBottom: 12 }}>
            <img
              src="icon.png"
              alt=""
              width={20}
              height={20}
              onError={(e) => ((e.target as HTMLImageElement).style.display = "none")}
            />
            <Dialog.Title style={{ margin: 0, fontSize: 13, fontWeight: 700, letterSpacing: "0.08em" }}>
              {request?.title.toUpperCase()}
            </Dialog.Title>
          </div>
          <Dialog.Description style={{ margin: "0 0 18px", fontSize: 13, lineHeight: 1.5, color: "#9e9e9e" }}>
            {request?.message}
          </Dialog.Description>
          <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
            {!request?.alertOnly && (
              <button type="button" style={{ ...button, background: "transparent", color: "#d4d4d4" }} onClick={() => onClose(false)}>
                {request?.cancelText || "CANCEL"}
              </button>
            )}
            <button type="button" autoFocus style={{ ...button, ...confirmStyle }} onClick={() => onClose(true)}>
              {request ? confirmLabel(request) : ""}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
