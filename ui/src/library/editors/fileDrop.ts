// Text files dropped on an editor's window inside the host: the window's drop event hands over the
// paths, the first one the editor takes is read through the host's readTextFile, and the editor
// brings the text in. Drops elsewhere than the host arrive as browser files on the text area.
import { ipc, type IpcRenderer } from "../../bridge";
import { useWindowDrop } from "../../core/windowDrop";

/** The host's readTextFile: the text of a file the operator dropped or chose. */
export async function readTextFile(bridge: IpcRenderer | undefined, path: string): Promise<string> {
  if (!bridge) throw new Error("no command bridge");
  return String((await bridge.file_read_text({ filePath: path })) ?? "");
}

export interface EditorDrop {
  /** Whether the editor takes a dropped file by its path. */
  accepts(path: string): boolean;
  /** Shown when files came and none of them was taken. */
  refusal: string;
  onText(text: string): void;
  onDragging(on: boolean): void;
  notify: { error(m: string): unknown };
  bridge?: () => IpcRenderer | undefined;
}

/** What one drop of `paths` does; answers when it is handled. */
export async function takeDroppedText(paths: readonly string[], d: EditorDrop): Promise<void> {
  const path = paths.find((p) => d.accepts(p));
  if (!path) {
    if (paths.length > 0) d.notify.error(d.refusal);
    return;
  }
  try {
    d.onText(await readTextFile((d.bridge ?? ipc)(), path));
  } catch (e) {
    console.error("Failed to read dropped file", e);
    d.notify.error("Failed to read text file");
  }
}

/** Follows drops on the window while `active` (the dialog is open, in its text view). */
export function useEditorFileDrop(active: boolean, d: EditorDrop): void {
  useWindowDrop(
    active,
    {
      onDragging: (on) => d.onDragging(on),
      onPaths: (paths) => void takeDroppedText(paths, d),
      onFailure: (e) => {
        console.error("Failed to read dropped file", e);
        d.notify.error("Failed to read text file");
      },
    },
    "[Editor] Window drops are not available:",
  );
}

/** Whether a drop on the text area is the window's (inside the host its paths come by the drop event). */
export function dropCameThroughHost(e: { dataTransfer: DataTransfer | null }): boolean {
  return !!ipc() && (e.dataTransfer?.files?.length ?? 0) > 0;
}
