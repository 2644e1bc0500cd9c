// The console's handlers for the native menu, the phone remote, the output windows, new Bibles
// and the network. Each handler reads the console's state when its event arrives.
import type { IpcRenderer } from "../bridge";
import type { LiveModel } from "../live/model";
import { phoneCommandHandlers } from "../live/phone";
import type { OutputType } from "../live/types";
import type { ConsoleStore } from "./consoleState";

export interface ConsoleEventContext {
  model: LiveModel;
  store: ConsoleStore;
  logger: { info(m: string, d?: unknown): void; warn(m: string, d?: unknown): void; error(m: string, d?: unknown): void };
  toast: {
    success(title: string, opts?: Record<string, unknown>): unknown;
    error(title: string, opts?: Record<string, unknown>): unknown;
    info(title: string, opts?: Record<string, unknown>): unknown;
    message(title: string, opts?: Record<string, unknown>): unknown;
  };
  /** Voice mode: `on` undefined flips it. */
  setVoiceMode(on?: boolean): void;
  setConnection(status: string): void;
  openDialog(dialog: "settings" | "remote" | "about" | "bible-downloads"): void;
  /** The folder phone uploads are cached in. */
  uploadDir?: string;
  win?: Window;
}

const obj = (p: unknown): Record<string, unknown> => (p && typeof p === "object" ? (p as Record<string, unknown>) : {});

/** Applies a remote status record, as the status event and the start-up request do. */
export function applyRemoteStatus(ctx: ConsoleEventContext, status: unknown): void {
  ctx.logger.info("[App] Remote status update:", status);
  if (obj(status).connected === true) {
    ctx.setConnection("connected");
    ctx.model.logLiveEvent("Remote Link", "Mobile terminal established handshake", "system");
  } else {
    ctx.setConnection("disconnected");
    ctx.model.logLiveEvent("Remote Link", "Mobile terminal connection severed", "system");
  }
}

/** The handlers by channel, before subscription; tests call them directly. */
export function consoleHandlers(ctx: ConsoleEventContext): Record<string, (...args: unknown[]) => unknown> {
  const { model } = ctx;
  const toggle = (type: OutputType) => () => void model.toggleOutputWindow(type);
  const blackout = (p: unknown) => {
    const e = obj(p).enabled;
    model.setBlackout(typeof e === "boolean" ? e : !model.getSnapshot().isBlackout);
  };
  const clear = (p: unknown) => {
    const e = obj(p).enabled;
    model.setClear(typeof e === "boolean" ? e : !model.getSnapshot().isClear);
  };
  const phone = phoneCommandHandlers(model, { uploadDir: ctx.uploadDir ?? "" });
  const handlers: Record<string, (...args: unknown[]) => unknown> = {
    "menu:toggle-main-window": toggle("main"),
    "menu:toggle-stage-window": toggle("stage"),
    "menu:toggle-lowerthird-window": toggle("lowerthird"),
    "menu:open-tab": (tab) => {
      if (typeof tab !== "string" || !tab) return;
      model.publishLiveState({ activeTab: tab, selectedContextId: "" } as never);
    },
    "menu:trigger-game": (id) => {
      if (typeof id !== "string") return;
      model.publishLiveState({ activeTab: "games", previewItem: id } as never);
    },
    "menu:toggle-voice-mode": () => ctx.setVoiceMode(),
    "menu:open-settings": () => ctx.openDialog("settings"),
    "menu:open-voice-settings": () => ctx.openDialog("settings"),
    "menu:view-active-terminals": () => ctx.openDialog("remote"),
    "menu:open-about": () => ctx.openDialog("about"),
    "remote:command:next": () => void model.navigateNext(),
    "remote:command:prev": () => void model.navigatePrevious(),
    "remote:command:toggle-blackout": blackout,
    "remote:command:toggle-clear": clear,
    "remote:command:clear": () =>
      model.publishLiveState({ isProjecting: false, resolvedContent: null, liveOverrideText: "" } as never),
    "remote:command:toggle-voice-mode": (p) => {
      const e = obj(p).enabled;
      ctx.setVoiceMode(typeof e === "boolean" ? e : undefined);
    },
    "remote:command:identify": () => ctx.toast.message("Mobile device requested identification", { position: "bottom-center" }),
    "remote:status-changed": (status) => applyRemoteStatus(ctx, status),
    "remote:port-changed": (port) => {
      ctx.logger.info(`[App] remote:port-changed → reflecting backend port ${port} into UI (no restart).`);
      const text = String(Number(port));
      const app = model.getSnapshot().appSettings;
      if (app.port !== text) model.setSettings({ appSettings: { ...app, port: text } });
    },
    "window:status-update": (status) => {
      const s = obj(status);
      model.setWindowStatus({ main: !!s.main, stage: !!s.stage, lowerthird: !!s.lowerthird });
    },
    "kivo:new-bibles-available": (p) => {
      const count = Number(obj(p).count) || 0;
      if (count <= 0) return;
      ctx.toast.info(`${count} new Bible translation${count > 1 ? "s are" : " is"} available!`, {
        description: "Click to open Bible Downloads in Settings.",
        duration: 10000,
        action: { label: "Open", onClick: () => ctx.openDialog("bible-downloads") },
      });
    },
  };
  for (const name of ["project_song", "project_text", "project_media", "project_item"] as const) {
    handlers[`remote:command:${name}`] = (p) => phone[name](p);
  }
  return handlers;
}

/** Subscribes every handler and the network events; answers the unsubscribe of exactly these. */
export function subscribeConsoleEvents(bridge: IpcRenderer | undefined, ctx: ConsoleEventContext): () => void {
  const handlers = consoleHandlers(ctx);
  const offs: (() => void)[] = [];
  if (bridge) {
    for (const [channel, fn] of Object.entries(handlers)) offs.push(bridge.on(channel, (...args: unknown[]) => fn(...args)));
  }
  const win = ctx.win ?? window;
  const offline = () => ctx.toast.error("You are offline. Features requiring internet access may be limited.", { duration: 5000 });
  const online = () => {
    ctx.toast.success("Internet restored.", { duration: 4000 });
    bridge?.invoke("kivo_force_update_check", { silent: true }).catch((e) => ctx.logger.error("[App] Update check failed:", String(e)));
  };
  win.addEventListener("offline", offline);
  win.addEventListener("online", online);
  offs.push(() => win.removeEventListener("offline", offline), () => win.removeEventListener("online", online));
  return () => offs.splice(0).forEach((off) => off());
}
