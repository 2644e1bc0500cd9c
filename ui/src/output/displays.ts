// The monitors the core reports, for the dialogs that route outputs to them.
import { useEffect, useState } from "react";
import { ipc, type IpcRenderer } from "../bridge";

export interface DisplayInfo {
  id: string;
  label: string;
  bounds?: { x: number; y: number; width: number; height: number };
  scaleFactor?: number;
  isPrimary: boolean;
}

/** The monitors while `open`; an empty list when the core cannot tell (the failure is logged). */
export function useDisplays(open: boolean, bridge: Pick<IpcRenderer, "invoke"> | undefined = ipc()): DisplayInfo[] {
  const [displays, setDisplays] = useState<DisplayInfo[]>([]);
  useEffect(() => {
    if (!open || !bridge) return;
    let live = true;
    bridge.invoke<DisplayInfo[]>("window:get-monitors").then(
      (list) => { if (live && Array.isArray(list)) setDisplays(list); },
      (e) => console.warn("[Output] Failed to load monitors:", String(e)),
    );
    return () => { live = false; };
  }, [open, bridge]);
  return displays;
}

export function displayName(d: DisplayInfo): string {
  return d.isPrimary ? `${d.label} (Primary)` : d.label;
}
