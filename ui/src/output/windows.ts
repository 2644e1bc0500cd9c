// The output windows as the console drives them through the core: opening, closing and
// controlling a window, hiding the browser tabs, and the operator menu's cross-window request.
import type { IpcRenderer } from "../bridge";
import type { OutputWindows } from "../live/services";
import { requestOperatorControls, type ControlsTarget } from "./operator/operatorControls";

/** What the page's bridge rows use of the command bridge. */
export type CommandBridge = Pick<
  IpcRenderer,
  "window_open_projection" | "window_close_projection" | "window_control_projection" | "browser_hide" | "emit"
>;

/** The output windows through the command bridge: one row per operation. */
export function bridgeOutputWindows(ipc: CommandBridge): OutputWindows {
  return {
    async open(monitorId, outputType) {
      await ipc.window_open_projection({ monitorId, outputType });
    },
    async close(outputType) {
      await ipc.window_close_projection({ outputType });
    },
    async control(command, outputType) {
      await ipc.window_control_projection({ command, outputType });
    },
    hideBrowser() {
      ipc.browser_hide().catch(() => {});
    },
    toggleOperatorMenu(target = "all") {
      requestOperatorControls(target as ControlsTarget, { bridge: ipc });
    },
  };
}
