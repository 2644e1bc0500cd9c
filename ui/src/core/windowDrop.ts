// Files dropped on the window: the page's drag events light the drop zone, and inside the host the
// window's "drag_drop" event hands over the dropped paths.
import { useEffect, useRef } from "react";
import { ipc } from "../bridge";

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
