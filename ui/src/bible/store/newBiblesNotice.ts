// The console's notice when the cloud has Bible versions that are not installed yet.
import { EVENTS } from "../../bridge";
import type { BibleBridge } from "../bridge";
import { consoleCommands, type ConsoleCommands } from "../../core/consoleCommands";

export function newBiblesNoticeTitle(count: number): string {
  return `${count} new Bible translation${count > 1 ? "s are" : " is"} available!`;
}

export interface NewBiblesNotice {
  title: string;
  description: string;
  duration: number;
  actionLabel: string;
  onAction(): void;
}

/**
 * Listens to "kivo_new_bibles_available" and shows a notice through `show`; its "Open" action
 * asks the console to open the Bible downloads. Returns the remover.
 */
export function listenForNewBibles(
  bridge: BibleBridge,
  show: (n: NewBiblesNotice) => void,
  commands: ConsoleCommands = consoleCommands,
): () => void {
  if (!bridge.on) return () => {};
  return bridge.on(EVENTS.kivo_new_bibles_available, (notice: unknown) => {
    const payload = notice as { count?: unknown } | null;
    const count = typeof payload?.count === "number" ? payload.count : 0;
    if (!(count > 0)) return;
    show({
      title: newBiblesNoticeTitle(count),
      description: "Click to open Bible Downloads in Settings.",
      duration: 10_000,
      actionLabel: "Open",
      onAction: () => commands.request({ kind: "open-bible-downloads" }),
    });
  });
}
