import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from "react";
import { ipc } from "../bridge";
import { ConfirmDialog, type ConfirmRequest } from "./ConfirmDialog";

export type { ConfirmRequest } from "./ConfirmDialog";

type Confirm = (request: ConfirmRequest) => Promise<boolean>;

const ConfirmContext = createContext<Confirm | null>(null);

export function ConfirmProvider({ children }: { children?: ReactNode }) {
  const [request, setRequest] = useState<ConfirmRequest | null>(null);
  const resolver = useRef<((v: boolean) => void) | null>(null);

  const showInPage = useCallback(
    (req: ConfirmRequest) =>
      new Promise<boolean>((resolve) => {
        resolver.current?.(false); // a newer request dismisses the one still open
        resolver.current = resolve;
        setRequest({ destructive: false, alertOnly: false, ...req });
      }),
    [],
  );

  const confirm = useCallback<Confirm>(
    async (req) => {
      const bridge = ipc();
      if (bridge) {
        try {
          const answer = await bridge.dialog_confirm({
            title: req.title,
            message: req.message,
            confirmText: req.confirmText,
            cancelText: req.cancelText,
            destructive: req.destructive ?? false,
          });
          return answer === true;
        } catch (err) {
          console.error("Failed to show native confirm dialog:", err);
        }
      }
      return showInPage(req);
    },
    [showInPage],
  );

  const close = (confirmed: boolean) => {
    const r = resolver.current;
    resolver.current = null;
    setRequest(null);
    r?.(confirmed);
  };

  return (
    <ConfirmContext.Provider value={confirm}>
      {children}
      <ConfirmDialog request={request} onClose={close} />
    </ConfirmContext.Provider>
  );
}

export function useConfirm(): Confirm {
  const confirm = useContext(ConfirmContext);
  if (!confirm) throw new Error("[useConfirm] Must be used within a <ConfirmProvider>.");
  return confirm;
}
