// The console's notice when the cloud has Bible versions that are not installed yet.
import { EVENTS } from "../../bridge";
import type { BibleBridge } from "../bridge";
import { OPEN_BIBLE_DOWNLOADS_EVENT } from "./bibleCloudStore";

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
 * raises "kivo:open-bible-downloads". Returns the remover.
 */
export function listenForNewBibles(
  bridge: BibleBridge,
  show: (n: NewBiblesNotice) => void,
  target: EventTarget | null = typeof window !== "undefined" ? window : null,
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
      onAction: () => target?.dispatchEvent(new CustomEvent(OPEN_BIBLE_DOWNLOADS_EVENT)),
    });
  });
}
