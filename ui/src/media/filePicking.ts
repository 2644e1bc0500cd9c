// How the two add dialogs gather files: the host's open dialog (with filters, once more without),
// the page's file picker as the fallback, and files dropped on the window. Inside the host a drop
// arrives as paths through the window's "drag_drop" event; in a plain page as browser files.
import { useEffect, useRef } from "react";
import { getHost, ipc } from "../bridge";

export interface DialogFilter {
  name: string;
  extensions: readonly string[];
}

interface HostDialog {
  open(options: unknown): Promise<unknown>;
}

function hostDialog(): HostDialog | undefined {
  return (getHost() as unknown as { dialog?: HostDialog } | undefined)?.dialog;
}

/** Splits picked or dropped files into those a dialog takes (`kindOf` knows them) and the names it refuses. */
export function splitByKind<F extends { name: string }>(
  files: readonly F[],
  kindOf: (name: string) => unknown,
): { accepted: F[]; refused: string[] } {
  const accepted: F[] = [], refused: string[] = [];
  for (const f of files) {
    if (kindOf(f.name)) accepted.push(f);
    else refused.push(f.name);
  }
  return { accepted, refused };
}

/** Whether the page runs inside the desktop host (the command bridge is there). */
export const insideHost = () => !!ipc();

const asPaths = (chosen: unknown): string[] =>
  (Array.isArray(chosen) ? chosen : chosen ? [chosen] : []).filter((p): p is string => typeof p === "string" && !!p);

/**
 * The host's open dialog for several files. Answers the chosen paths ([] when nothing was chosen),
 * or null when no host dialog could open, so that the caller falls back to the page's picker.
 */
export async function openHostFiles(filters: readonly DialogFilter[], tag: string): Promise<string[] | null> {
  const dialog = hostDialog();
  if (!dialog) return null;
  try {
    try {
      return asPaths(await dialog.open({ multiple: true, filters }));
    } catch (e) {
      console.warn(`${tag} Native dialog with filters failed, retrying${tag === "[AddBackgroundModal]" ? " open" : ""} without filters:`, e);
      return asPaths(await dialog.open({ multiple: true }));
    }
  } catch (e) {
    console.error(
      tag === "[AddBackgroundModal]"
        ? "[AddBackgroundModal] Failed to open native dialog, falling back to input:"
        : "[AddMediaPlayer] Failed to open file dialog, falling back to input:",
      e,
    );
    return null;
  }
}

export interface DropHandlers {
  /** Something is dragged over the window (true) or left it (false). */
  onDragging(on: boolean): void;
  /** Paths dropped on the window, inside the host. */
  onPaths(paths: string[]): void;
  /** The drop could not be handled. */
  onFailure(e: unknown): void;
}

/**
 * Follows drags over the window while `active`: the page's drag events light the drop zone, and
 * inside the host the window's drop event hands over the dropped paths.
 */
export function useWindowDrop(active: boolean, handlers: DropHandlers, unavailable: string): void {
  const h = useRef(handlers);
  h.current = handlers;
  useEffect(() => {
    if (!active) return;
    const over = (e: DragEvent) => {
      if (!e.dataTransfer?.types?.includes("Files")) return;
      e.preventDefault();
      h.current.onDragging(true);
    };
    const leave = (e: DragEvent) => {
      if (e.relatedTarget) return;
      h.current.onDragging(false);
    };
    const dropped = () => h.current.onDragging(false);
    window.addEventListener("dragenter", over);
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", dropped);
    let off: (() => void) | undefined;
    const bridge = ipc();
    if (bridge) {
      try {
        off = bridge.on("drag_drop", (payload: unknown) => {
          h.current.onDragging(false);
          try {
            const paths = (payload as { paths?: unknown } | null)?.paths;
            if (Array.isArray(paths) && paths.length > 0) h.current.onPaths(paths.filter((p): p is string => typeof p === "string"));
          } catch (e) {
            h.current.onFailure(e);
          }
        });
      } catch (e) {
        console.warn(unavailable, e);
      }
    }
    return () => {
      window.removeEventListener("dragenter", over);
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", dropped);
      off?.();
    };
  }, [active, unavailable]);
}

/** Opens the page's file picker, reset first so that the same file can be chosen again. */
export function openPicker(input: HTMLInputElement | null): void {
  if (!input) return;
  input.value = "";
  input.click();
}
