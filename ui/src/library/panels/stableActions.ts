import { useLayoutEffect, useMemo, useRef } from "react";

/**
 * A value whose members always call the latest of `fns`, itself the same from render to render:
 * memoised children that take it are drawn again only when their own props change.
 */
export function useStableActions<T extends Record<string, (...args: never[]) => unknown>>(fns: T): T {
  const latest = useRef(fns);
  useLayoutEffect(() => {
    latest.current = fns;
  });
  return useMemo(() => {
    const out = {} as Record<string, unknown>;
    for (const k of Object.keys(latest.current)) out[k] = (...args: never[]) => latest.current[k](...args);
    return out as T;
  }, []);
}
