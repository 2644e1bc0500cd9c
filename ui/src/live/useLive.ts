// React access to the live model.
import { useSyncExternalStore } from "react";
import type { LiveModel } from "./model";
import type { LiveSnapshot } from "./types";

/** The live snapshot, re-rendering on every change. */
export function useLiveState(model: LiveModel): LiveSnapshot {
  return useSyncExternalStore(model.subscribe, model.getSnapshot, model.getSnapshot);
}

/** One value of the snapshot, re-rendering only when it changes (compared with Object.is). */
export function useLiveValue<T>(model: LiveModel, select: (s: LiveSnapshot) => T): T {
  const get = () => select(model.getSnapshot());
  return useSyncExternalStore(model.subscribe, get, get);
}
