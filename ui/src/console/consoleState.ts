// The console's own state beside the live model: phase, remote link, version, updates, the office
// converter, voice and the open dialogs. One small store, so that every event handler reads the
// state as it is when its event arrives, and every component renders from the same snapshot.
import { useSyncExternalStore } from "react";
import type { UpdateStatus } from "../updates/UpdateModal";

export type { UpdateStatus };

export interface UpdateState {
  status: UpdateStatus;
  info: { version: string } | null;
  progress: { percent: number } | null;
  error: string | null;
  downloadInFlight: boolean;
  installInFlight: boolean;
}

/** A played update flow (the about dialog's simulation), kept apart from the real update state. */
export interface SimulatedUpdate {
  /** Which simulation run this is; a newer run or a real check makes the older one's timers idle. */
  run: number;
  status: UpdateStatus;
  info: { version: string } | null;
  progress: { percent: number } | null;
  error: string | null;
}

export interface StyleDialogState {
  open: boolean;
  /** The section the dialog opens at (null: its first). */
  section: string | null;
  /** The Bible section's sub-tab. */
  subTab: string;
}

export interface DialogFlags {
  remote: boolean;
  settings: boolean;
  tour: boolean;
  libreoffice: boolean;
  theme: boolean;
  style: StyleDialogState;
  projector: boolean;
  output: boolean;
  about: boolean;
  update: boolean;
}

export type SimpleDialog = Exclude<keyof DialogFlags, "style">;

export interface ConsoleState {
  phase: "SPLASH" | "APP";
  /** The stored settings have been read (or there were none); nothing of the page's defaults overwrote them. */
  settingsRead: boolean;
  animationDone: boolean;
  connection: string;
  /** What the running phone server and the network reported this run; null until they answer. */
  phoneServer: { ip: string | null; port: string | null };
  version: string;
  updates: UpdateState;
  /** Shown by the update dialog instead of the real state while a simulation plays. */
  updateSimulation: SimulatedUpdate | null;
  libreOffice: { missing: boolean; dismissedOnce: boolean };
  voice: { on: boolean; hubFront: boolean; mic: boolean };
  dialogs: DialogFlags;
}

export function initialConsoleState(): ConsoleState {
  return {
    phase: "SPLASH",
    settingsRead: false,
    animationDone: false,
    connection: "waiting",
    phoneServer: { ip: null, port: null },
    version: "",
    updates: { status: "idle", info: null, progress: null, error: null, downloadInFlight: false, installInFlight: false },
    updateSimulation: null,
    libreOffice: { missing: false, dismissedOnce: false },
    voice: { on: false, hubFront: false, mic: false },
    dialogs: {
      remote: false,
      settings: false,
      tour: false,
      libreoffice: false,
      theme: false,
      style: { open: false, section: null, subTab: "settings" },
      projector: false,
      output: false,
      about: false,
      update: false,
    },
  };
}

export class ConsoleStore {
  private state: ConsoleState;
  private readonly listeners = new Set<() => void>();

  constructor(initial: ConsoleState = initialConsoleState()) {
    this.state = initial;
  }

  getState = (): ConsoleState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Merges a patch (or the result of a function of the current state) and tells every listener. */
  set(patch: Partial<ConsoleState> | ((s: ConsoleState) => Partial<ConsoleState>)): void {
    const p = typeof patch === "function" ? patch(this.state) : patch;
    this.state = { ...this.state, ...p };
    for (const l of [...this.listeners]) l();
  }

  setUpdates(patch: Partial<UpdateState>): void {
    this.set((s) => ({ updates: { ...s.updates, ...patch } }));
  }

  /** Ends a playing simulation; the update dialog shows the real state again. */
  endUpdateSimulation(): void {
    if (this.state.updateSimulation) this.set({ updateSimulation: null });
  }

  setDialog(name: SimpleDialog, open: boolean): void {
    this.set((s) => ({ dialogs: { ...s.dialogs, [name]: open } }));
  }

  /** Opens the style settings at a section and Bible sub-tab; closing resets them. */
  openStyle(section: string | null = null, subTab = "settings"): void {
    this.set((s) => ({ dialogs: { ...s.dialogs, style: { open: true, section, subTab } } }));
  }

  closeStyle(): void {
    this.set((s) => ({ dialogs: { ...s.dialogs, style: { open: false, section: null, subTab: "settings" } } }));
  }

  /** The Bible downloads: the phone dialog closes and the style settings open at the download tab. */
  openBibleDownloads(): void {
    this.set((s) => ({ dialogs: { ...s.dialogs, remote: false, style: { open: true, section: "bible", subTab: "download" } } }));
  }

  /** Voice mode: `on` undefined flips it. Turning it on brings the hub to the front; off also mutes. */
  setVoiceMode(on?: boolean): void {
    this.set((s) => {
      const next = on ?? !s.voice.on;
      if (!next) return { voice: { on: false, hubFront: false, mic: false } };
      return { voice: { ...s.voice, on: true, hubFront: s.voice.on ? s.voice.hubFront : true } };
    });
  }

  setPhoneServer(patch: Partial<ConsoleState["phoneServer"]>): void {
    this.set((s) => ({ phoneServer: { ...s.phoneServer, ...patch } }));
  }

  setVoice(patch: Partial<ConsoleState["voice"]>): void {
    this.set((s) => ({ voice: { ...s.voice, ...patch } }));
  }
}

export function useConsoleState(store: ConsoleStore): ConsoleState {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}
