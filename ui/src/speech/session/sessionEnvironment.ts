// What a voice session meets around it in the page: animation frames, the network's state, the
// operating system's microphone permission hint, and the key that toggles the microphone.
import { typingInField } from "../../core/keys";

export const PERMISSION_HINTS = {
  windows:
    'Allow microphone access for Kivodex under Windows Settings → Privacy & Security → Microphone, with "Let desktop apps access your microphone" turned on.',
  mac: "Allow microphone access for Kivodex under System Settings → Privacy & Security → Microphone.",
  linux:
    "Allow microphone access for Kivodex in your desktop's privacy settings, and check that the input is not muted in the sound settings (pavucontrol or GNOME Settings → Sound).",
} as const;

/** The hint for a microphone permission failure, by operating system. */
export function permissionHint(platform: string): string {
  const p = platform.toLowerCase();
  if (p.includes("win")) return PERMISSION_HINTS.windows;
  if (p.includes("mac") || p.includes("darwin")) return PERMISSION_HINTS.mac;
  return PERMISSION_HINTS.linux;
}

export function isPermissionError(e: unknown): boolean {
  const name = e instanceof Error || (e && typeof e === "object") ? String((e as { name?: unknown }).name ?? "") : "";
  if (/^(NotAllowedError|PermissionDeniedError)$/i.test(name)) return true;
  const message = e instanceof Error ? e.message : String(e ?? "");
  return /permission/i.test(message) || /not[- ]?allowed/i.test(name);
}

/** The plain M key toggles the microphone: no Ctrl, Alt or Meta, no repeat, not while typing. */
export function isMicToggleKey(e: KeyboardEvent): boolean {
  if (e.key !== "m" && e.key !== "M") return false;
  if (e.ctrlKey || e.altKey || e.metaKey || e.repeat) return false;
  return !typingInField(e);
}

export interface FrameSource {
  request(fn: () => void): number;
  cancel(id: number): void;
}

export interface NetworkSource {
  online(): boolean;
  /** Calls back with the new state on every change; answers the unsubscribe. */
  subscribe(fn: (online: boolean) => void): () => void;
}

export const windowFrames: FrameSource = {
  request: (fn) => window.requestAnimationFrame(() => fn()),
  cancel: (id) => window.cancelAnimationFrame(id),
};

export const windowNetwork: NetworkSource = {
  online: () => navigator.onLine !== false,
  subscribe: (fn) => {
    const on = () => fn(true);
    const off = () => fn(false);
    window.addEventListener("online", on);
    window.addEventListener("offline", off);
    return () => {
      window.removeEventListener("online", on);
      window.removeEventListener("offline", off);
    };
  },
};
