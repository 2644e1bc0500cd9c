// What the live model's concern modules may do with the model: read its snapshot, patch it
// (published as a whole state or not), keep track of work they start and log to the live
// activity list.
import type { LiveServices } from "./services";
import type { LiveSnapshot } from "./types";

export const OPERATOR_PRIORITY_MS = 4000;
export const VOICE_LATCH_MS = 1500;

export type Patch = Partial<LiveSnapshot>;

export interface ModelCore {
  readonly services: LiveServices;
  state(): LiveSnapshot;
  now(): number;
  /** Patches the snapshot; the preview side's changes are still published once settings are in. */
  update(patch: Patch): void;
  /** Patches the snapshot and sends the whole live state once. */
  publish(patch?: Patch): void;
  track<T>(p: Promise<T>): Promise<T>;
  logLiveEvent(action: string, detail: string, kind?: string): void;
  /** The context patch of choosing `context` on `tab` (remembered per tab). */
  contextPatch(tab: string, context: string): Patch;
}

/** The preview item a resolution was for: its tab and id. */
export function previewKey(tab: string, item: string): string {
  return `${tab}\u0000${item}`;
}
