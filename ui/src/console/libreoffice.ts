// Whether the office converter is installed: checked on each switch to the Slides tab, by the
// presentation service's missing-engine notice, and again in the background while it is missing.
import type { IpcRenderer } from "../bridge";
import type { ConsoleStore } from "./consoleState";

export const RECHECK_FIRST_MS = 30_000;
export const RECHECK_MAX_MS = 900_000;

export interface LibreOfficeContext {
  bridge: IpcRenderer | undefined;
  store: ConsoleStore;
  logger: { info(m: string, d?: unknown): void; warn(m: string, d?: unknown): void; error(m: string, d?: unknown): void };
  toast: { success(title: string, opts?: Record<string, unknown>): unknown };
  /** Whether the page is hidden now (re-checks are skipped then). */
  hidden?: () => boolean;
}

export interface LibreOfficeWatch {
  /** The Slides tab became active. */
  checkOnTab(): Promise<void>;
  /** A conversion found no converter: the dialog opens even after it was closed once. */
  missingEngine(): void;
  /** Ends the background re-checks and the store subscription. */
  dispose(): void;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Closing the dialog is remembered for this page load. */
export function closeLibreOfficeDialog(store: ConsoleStore): void {
  store.set((s) => ({
    libreOffice: { ...s.libreOffice, dismissedOnce: true },
    dialogs: { ...s.dialogs, libreoffice: false },
  }));
}

function setMissing(store: ConsoleStore, missing: boolean): void {
  store.set((s) => ({ libreOffice: { ...s.libreOffice, missing } }));
}

async function ask(bridge: IpcRenderer | undefined): Promise<boolean> {
  if (!bridge) throw new Error("The command bridge is not available");
  const reply = await bridge.slide_check_libreoffice();
  return reply?.installed === true;
}

export function createLibreOfficeWatch(ctx: LibreOfficeContext): LibreOfficeWatch {
  const { store, logger } = ctx;
  const hidden = ctx.hidden ?? (() => typeof document !== "undefined" && document.hidden);
  let timer: ReturnType<typeof setTimeout> | null = null;
  let interval = RECHECK_FIRST_MS;
  let disposed = false;

  const stopLoop = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const schedule = () => {
    if (disposed || !store.getState().libreOffice.missing) return;
    const wait = interval;
    interval = Math.min(interval * 2, RECHECK_MAX_MS);
    timer = setTimeout(recheck, wait);
  };
  async function recheck(): Promise<void> {
    timer = null;
    if (!store.getState().libreOffice.missing) return;
    if (!hidden()) {
      try {
        if (await ask(ctx.bridge)) {
          if (disposed || !store.getState().libreOffice.missing) return;
          store.set((s) => ({ libreOffice: { ...s.libreOffice, missing: false }, dialogs: { ...s.dialogs, libreoffice: false } }));
          ctx.toast.success("LibreOffice detected — PowerPoint conversion is ready.");
          return;
        }
      } catch (e) {
        logger.warn("[App] Failed to re-check LibreOffice:", errorText(e));
      }
    }
    schedule();
  }

  // The loop runs while "missing" is set, from the moment it was set.
  let wasMissing = store.getState().libreOffice.missing;
  const off = store.subscribe(() => {
    const missing = store.getState().libreOffice.missing;
    if (missing === wasMissing) return;
    wasMissing = missing;
    stopLoop();
    interval = RECHECK_FIRST_MS;
    if (missing) schedule();
  });
  if (wasMissing) schedule();

  return {
    async checkOnTab() {
      try {
        const installed = await ask(ctx.bridge);
        if (disposed) return;
        if (installed) return setMissing(store, false);
        setMissing(store, true);
        if (!store.getState().libreOffice.dismissedOnce) store.setDialog("libreoffice", true);
      } catch (e) {
        logger.warn("[App] Failed to check LibreOffice:", errorText(e));
      }
    },
    missingEngine() {
      if (disposed) return;
      setMissing(store, true);
      store.setDialog("libreoffice", true);
    },
    dispose() {
      disposed = true;
      off();
      stopLoop();
    },
  };
}
