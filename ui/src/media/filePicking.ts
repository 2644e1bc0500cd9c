// How the two add dialogs gather files: the host's open dialog (with filters, once more without),
// the page's file picker as the fallback, and files dropped on the window. Inside the host a drop
// arrives as paths through the window's "drag_drop" event (`useWindowDrop`); in a plain page as
// browser files.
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

/** Opens the page's file picker, reset first so that the same file can be chosen again. */
export function openPicker(input: HTMLInputElement | null): void {
  if (!input) return;
  input.value = "";
  input.click();
}
