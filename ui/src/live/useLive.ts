// React access to the live model, and to any store of a live snapshot (an output page's copy).
import { useSyncExternalStore } from "react";
import type { LiveSnapshot } from "./types";

/** What React needs of a store of the live snapshot. */
export interface SnapshotSource {
  subscribe(listener: () => void): () => void;
  getSnapshot(): LiveSnapshot;
}

/** The live snapshot, re-rendering on every change. */
export function useLiveState(model: SnapshotSource): LiveSnapshot {
  return useSyncExternalStore(model.subscribe, model.getSnapshot, model.getSnapshot);
}

/** One value of the snapshot, re-rendering only when it changes (compared with Object.is). */
export function useLiveValue<T>(model: SnapshotSource, select: (s: LiveSnapshot) => T): T {
  const get = () => select(model.getSnapshot());
  return useSyncExternalStore(model.subscribe, get, get);
}
