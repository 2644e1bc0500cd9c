// React access to the live model, and to any store of a live snapshot (an output page's copy).
import { useRef, useSyncExternalStore } from "react";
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

/**
 * The named fields of the snapshot, re-rendering only when one of them changes (each compared with
 * Object.is): a panel that reads five fields is not drawn again when the sixth changes.
 */
export function useLiveFields<K extends keyof LiveSnapshot>(model: SnapshotSource, keys: readonly K[]): Pick<LiveSnapshot, K> {
  const last = useRef<Pick<LiveSnapshot, K> | null>(null);
  const get = () => {
    const s = model.getSnapshot();
    const prev = last.current;
    if (prev && keys.every((k) => Object.is(prev[k], s[k]))) return prev;
    const next = {} as Pick<LiveSnapshot, K>;
    for (const k of keys) next[k] = s[k];
    last.current = next;
    return next;
  };
  return useSyncExternalStore(model.subscribe, get, get);
}
