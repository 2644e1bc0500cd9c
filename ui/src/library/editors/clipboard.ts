// The clipboard as the editors use it: through the core when the page has the command bridge,
// else the browser's own.
import type { IpcRenderer } from "../../bridge";

export async function readClipboard(bridge: IpcRenderer | undefined): Promise<string> {
  if (bridge) return String((await bridge.clipboard_read_text()) ?? "");
  return navigator.clipboard.readText();
}

export async function writeClipboard(bridge: IpcRenderer | undefined, text: string): Promise<void> {
  if (bridge) await bridge.clipboard_write_text({ text });
  else await navigator.clipboard.writeText(text);
}
