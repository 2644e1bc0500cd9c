// An output's copy of a game's state: one value per state key, each with its setter, so the sync
// hook applies a received state key by key.
import { useMemo, useState } from "react";
import type { GameState } from "./engine";
import type { Setters } from "./sync";

export function useMirror<S extends GameState>(initial: S): [S, Setters] {
  const [state, setState] = useState<S>(initial);
  const setters = useMemo(() => {
    const out: Setters = {};
    for (const name of Object.keys(initial)) out[name] = (value: unknown) => setState((s) => ({ ...s, [name]: value }));
    return out;
  }, [initial]);
  return [state, setters];
}
