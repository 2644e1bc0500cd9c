// The console's side of updates: the forced check, the announcement that starts the download, the
// install, the core's update events, the "ready to install" notice and the dialog's simulation.
import { ipc, type EventName, type IpcRenderer } from "../bridge";
import { PageLogger } from "../core/PageLogger";
import { toast } from "../core/Toaster";
import type { ConsoleStore, SimulatedUpdate, UpdateStatus } from "./consoleState";

export interface UpdateLogger {
  info(message: string, data?: unknown): void;
  warn(message: string, data?: unknown): void;
  error(message: string, data?: unknown): void;
}

export interface UpdateToast {
  success(title: string, opts?: Record<string, unknown>): unknown;
  error(title: string, opts?: Record<string, unknown>): unknown;
  info(title: string, opts?: Record<string, unknown>): unknown;
}

export interface UpdateContext {
  bridge: IpcRenderer | undefined;
  store: ConsoleStore;
  logger: UpdateLogger;
  toast: UpdateToast;
}

export const UPDATE_TOAST_ID = "kivo-update";
export const UPDATE_DOWNLOADED_TOAST_ID = "kivo-update-ready";
/** The version the simulation pretends to find. */
export const SIMULATED_VERSION = "1.2.2";

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/**
 * A failed check says nothing of a newer release: an announcement it had is dropped, unless that
 * release is downloading or staged (its download still stands).
 */
function checkFailedInfo(store: ConsoleStore): { info?: null } {
  return store.getState().updates.downloadInFlight ? {} : { info: null };
}

/** A non-silent check: the dialog opens at "checking" and the core answers with an update event. */
export async function checkForUpdates(ctx: UpdateContext): Promise<void> {
  const { store } = ctx;
  // A real check ends any simulation, so its states never stand for the real ones.
  store.endUpdateSimulation();
  store.setUpdates({ status: "checking", error: null });
  store.setDialog("update", true);
  if (!ctx.bridge) return;
  try {
    await ctx.bridge.kivo_force_update_check({ silent: false });
  } catch (e) {
    ctx.logger.error("[App] Update check failed:", errorText(e));
    store.setUpdates({ status: "error", error: "Could not check for updates", ...checkFailedInfo(store) });
  }
}

/** The core found a version: the download starts once, the dialog opens and a sticky notice shows. */
export function onUpdateAvailable(ctx: UpdateContext, payload: unknown): void {
  const { store } = ctx;
  const version = typeof payload === "string" ? payload : "";
  const u = store.getState().updates;
  // The flag stays set from the download's start until it fails, so a staged package counts too.
  if (u.downloadInFlight) {
    ctx.logger.info(`[App] 🔄 Update ${version} re-announced during download/staged state — preserving install flow.`);
    // A forced check meanwhile showed "checking"; the dialog returns to where the download is.
    if (u.status === "checking") store.setUpdates({ status: u.progress?.percent === 100 ? "downloaded" : "downloading" });
    return;
  }
  ctx.logger.info(`[App] 🔄 Update available: ${version} — downloading automatically.`);
  store.setUpdates({ info: { version }, status: "available", error: null });
  if (ctx.bridge) {
    store.setUpdates({ status: "downloading", progress: { percent: 0 }, downloadInFlight: true });
    ctx.bridge.kivo_download_update().catch((e) => {
      ctx.logger.error("[App] Automatic update download failed:", errorText(e));
      store.setUpdates({
        status: "error",
        error: "Could not download the update. It will retry on the next check.",
        downloadInFlight: false,
      });
    });
  }
  store.setDialog("update", true);
  ctx.toast.info(version ? `Update v${version.replace(/^v/, "")} available` : "Update available", {
    id: UPDATE_TOAST_ID,
    description: "A newer version of Kivo is ready.",
    duration: Infinity,
    dismissible: false,
    closeButton: false,
    action: { label: "View", onClick: () => store.setDialog("update", true) },
  });
}

/** The dialog's install action; a second confirmation while one install runs does nothing. */
export async function installUpdate(ctx: UpdateContext): Promise<void> {
  const { store } = ctx;
  if (store.getState().updates.installInFlight) return;
  if (!ctx.bridge) {
    store.setDialog("update", false);
    store.setUpdates({ status: "idle" });
    return;
  }
  store.setUpdates({ installInFlight: true });
  ctx.logger.info("[App] User confirmed install — applying update and restarting.");
  try {
    await ctx.bridge.kivo_install_update();
  } catch (e) {
    ctx.logger.error("[App] Update install failed:", errorText(e));
    // The core keeps the verified package after a failed install, so the status stays as it was
    // and "UPGRADE NOW" can be tried again.
    store.setUpdates({ installInFlight: false });
    // The core's reason leads, so that, for example, a copy installed for all users says to update
    // it with the system's package tools.
    const reason = errorText(e).trim();
    const advice = "Please try again or download the installer directly from the website.";
    ctx.toast.error("Could not apply update", { description: reason ? `${reason} ${advice}` : advice, duration: 5000 });
    store.setDialog("update", false);
  }
}

/** The update dialog's install action with the page's own bridge, log and toasts. */
export function installUpdateFor(store: ConsoleStore): Promise<void> {
  return installUpdate({ bridge: ipc(), store, logger: PageLogger, toast });
}

/** The core's update events, by channel. */
export function updateEventHandlers(ctx: UpdateContext): Record<string, (...args: unknown[]) => void> {
  const { store, logger, toast } = ctx;
  return {
    kivo_update_available: (p) => onUpdateAvailable(ctx, p),
    kivo_update_none: () => {
      logger.info("[App] ✅ No update available — running the latest version.");
      store.setUpdates({ status: "idle" });
      toast.success("You're on the latest version.", { id: UPDATE_TOAST_ID, duration: 4000 });
    },
    kivo_update_error: (p) => {
      const text = typeof p === "string" && p ? p : "";
      logger.error("[App] Update check failed:", text || "(unknown error)");
      store.setUpdates({ status: "error", error: text || "Could not reach update feed", ...checkFailedInfo(store) });
      toast.error("Could not check for updates.", {
        id: UPDATE_TOAST_ID,
        duration: 6000,
        description: text ? "Please try again later." : "Please check your connection and try again.",
      });
    },
    kivo_update_progress: (p) => {
      const percent = p && typeof p === "object" ? (p as { percent?: unknown }).percent : undefined;
      store.setUpdates({ progress: { percent: typeof percent === "number" && Number.isFinite(percent) ? percent : 0 }, status: "downloading" });
    },
    kivo_update_downloaded: () => store.setUpdates({ progress: { percent: 100 }, status: "downloaded" }),
  } satisfies Partial<Record<EventName, (...args: unknown[]) => void>>;
}

/** Shows the "ready to install" notice each time the status becomes "downloaded". */
export function watchUpdateDownloaded(ctx: UpdateContext): () => void {
  const { store } = ctx;
  let last: UpdateStatus = store.getState().updates.status;
  return store.subscribe(() => {
    const now = store.getState().updates.status;
    if (now === last) return;
    last = now;
    if (now !== "downloaded") return;
    ctx.toast.success("Update ready to install", {
      id: UPDATE_DOWNLOADED_TOAST_ID,
      description: "Update is ready. Restart now or let it apply when Kivo exits.",
      duration: 10000,
      action: { label: "Review", onClick: () => store.setDialog("update", true) },
    });
  });
}

export interface UpdateSimulator {
  simulate(step?: unknown): void;
  cancel(): void;
}

/**
 * Plays the update dialog's states without a real update; one pending timer at a time. The states
 * live in the store's simulation slot, never in the real update state, and a run ends when the
 * dialog closes or a real check starts: its remaining steps then do nothing.
 */
export function createUpdateSimulator(store: ConsoleStore): UpdateSimulator {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let runs = 0;
  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const cancel = () => {
    stopTimer();
    store.endUpdateSimulation();
  };
  const simulate = (step: unknown = "flow") => {
    stopTimer();
    const run = ++runs;
    const live = () => store.getState().updateSimulation?.run === run;
    const set = (patch: Partial<Omit<SimulatedUpdate, "run">>) => {
      if (live()) store.set((s) => ({ updateSimulation: { ...s.updateSimulation!, ...patch } }));
    };
    const after = (ms: number, fn: () => void) => {
      timer = setTimeout(() => {
        timer = null;
        if (live()) fn();
      }, ms);
    };
    const info = { version: SIMULATED_VERSION };
    store.set({ updateSimulation: { run, status: "idle", info: null, progress: null, error: null } });
    store.setDialog("update", true);
    switch (step === undefined || step === null ? "flow" : step) {
      case "flow": {
        set({ status: "checking", info: null, error: null });
        const percents = [56, 92];
        const tick = () => {
          const next = percents.shift();
          if (next === undefined) return set({ status: "downloaded", progress: { percent: 100 } });
          set({ progress: { percent: next } });
          after(600, tick);
        };
        after(1200, () => {
          set({ status: "available", info });
          after(1200, () => {
            set({ status: "downloading", progress: { percent: 18 } });
            after(600, tick);
          });
        });
        return;
      }
      case "available":
        return set({ status: "available", info, error: null });
      case "downloading":
        return set({ status: "downloading", info, progress: { percent: 64 } });
      case "downloaded":
        return set({ status: "downloaded", info, progress: { percent: 100 } });
      case "error":
        return set({ status: "error", error: "Simulated verification failure: Cryptographic signature mismatch." });
      case "checking":
        return set({ status: "checking", info: null, error: null });
      default:
        return set({ status: "idle", info: null, error: null });
    }
  };
  return { simulate, cancel };
}
