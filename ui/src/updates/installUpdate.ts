// The update dialog's install action: one install at a time; a failure returns to "idle".
import type { IpcRenderer } from "../bridge";
import type { ConsoleStore } from "../console/consoleState";

export interface InstallUpdateContext {
  bridge: Pick<IpcRenderer, "invoke"> | undefined;
  store: ConsoleStore;
  toast: { error(title: string, opts?: Record<string, unknown>): unknown };
  logger: { error(m: string, d?: unknown): void };
}

export async function installUpdate(ctx: InstallUpdateContext): Promise<void> {
  const { store } = ctx;
  if (store.getState().updates.installInFlight) return;
  store.setUpdates({ installInFlight: true });
  try {
    if (!ctx.bridge) throw new Error("No command bridge");
    // On success the program restarts into the new version.
    await ctx.bridge.invoke("kivo_install_update");
  } catch (e) {
    ctx.logger.error("[App] Update install failed:", e instanceof Error ? e.message : String(e));
    store.setUpdates({ installInFlight: false, status: "idle" });
    ctx.toast.error("Could not apply update");
    store.setDialog("update", false);
  }
}
