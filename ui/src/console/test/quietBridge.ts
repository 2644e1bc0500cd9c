// A bridge for whole-console tests that need nothing from the core: every command answers null
// (or what `invoke` answers), sends go to `emit`, and no event ever arrives.
import type { IpcRenderer } from "../../bridge";
import { coreCommands } from "../../bridge/contract";

type Invoke = <R>(command: string, args: Record<string, unknown>) => Promise<R>;

export function quietBridge(invoke: Invoke = async () => null as never, emit: (event: string) => void = () => {}): IpcRenderer {
  return {
    ...coreCommands(invoke),
    emit,
    on: () => () => {},
    once: () => () => {},
    off: () => {},
    removeListener: () => {},
    removeAllListeners: () => {},
  } as unknown as IpcRenderer;
}
