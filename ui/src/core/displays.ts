// The monitors the core reports, for every dialog that routes an output to one of them.
import { useCallback, useEffect, useState } from "react";
import { ipc, type IpcRenderer } from "../bridge";

export interface DisplayInfo {
  id: string;
  label: string;
  bounds?: { x: number; y: number; width: number; height: number };
  scaleFactor?: number;
  isPrimary: boolean;
}

/** Shown wherever a monitor list belongs while the core has not answered with one. */
export const DISPLAYS_UNKNOWN = "Monitor list not available yet";

/**
 * The monitors while `open`. `displays` stays null until the core has answered with a list: no
 * monitor is ever made up. A failed query keeps the list known before (the failure is logged).
 */
export function useDisplays(
  open: boolean,
  bridge: Pick<IpcRenderer, "display_get_all"> | undefined = ipc(),
): { displays: DisplayInfo[] | null; reload(): Promise<void> } {
  const [displays, setDisplays] = useState<DisplayInfo[] | null>(null);
  const reload = useCallback(async () => {
    if (!bridge) return;
    try {
      const list = await bridge.display_get_all();
      if (Array.isArray(list)) setDisplays(list.filter((d) => d && typeof d.id === "string"));
    } catch (e) {
      console.warn("Failed to load monitors:", String(e));
    }
  }, [bridge]);
  useEffect(() => {
    if (open) void reload();
  }, [open, reload]);
  return { displays, reload };
}

export function displayName(d: DisplayInfo): string {
  return d.isPrimary ? `${d.label} (Primary)` : d.label;
}
