// A bridge for whole-console tests that need nothing from the core: every command answers null,
// and no event ever arrives.
import type { IpcRenderer } from "../../bridge";
import { coreCommands } from "../../bridge/contract";

export function quietBridge(): IpcRenderer {
  return {
    ...coreCommands(async () => null as never),
    emit: () => {},
    on: () => () => {},
    once: () => () => {},
    off: () => {},
    removeListener: () => {},
    removeAllListeners: () => {},
  } as unknown as IpcRenderer;
}
