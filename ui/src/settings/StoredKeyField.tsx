// One key of the core's key store as a settings field: whether it is set and its length (the page
// never sees the key), Add Key / Replace to store a typed one at once, Clear to remove it. The AI
// settings show the AI key with it, the voice controls the speech engine's key.
import { useEffect, useRef, useState } from "react";
import type { IpcRenderer } from "../bridge";
import { ipc } from "../bridge";
import { toast } from "../core/Toaster";
import { clearKey, NO_KEY, readKeyStatus, storeKey, type KeyName, type StoredKey } from "./aiSettings";

export interface StoredKeyFieldProps {
  /** The key store's name. */
  name: KeyName;
  /** The service as the texts name it ("AI", "Deepgram"). */
  label: string;
  /** The attribute that carries the field's state ("set", "unset", "loading", "failed"). */
  stateAttribute: `data-${string}`;
  /** After every stored or cleared key. */
  onChanged?: () => void;
  bridge?: () => IpcRenderer | undefined;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// The key buttons read like the other buttons of the settings cards, on the card's own surface in every theme.
const KEY_BUTTON = { color: "inherit", background: "var(--surface)", border: "1px solid var(--border)" } as const;

type KeyState = { kind: "loading" } | { kind: "known"; key: StoredKey } | { kind: "failed"; text: string };

export function StoredKeyField({ name, label, stateAttribute, onChanged, bridge = ipc }: StoredKeyFieldProps) {
  const [state, setState] = useState<KeyState>({ kind: "loading" });
  const [editing, setEditing] = useState(false);
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);

  // A reading that ends after the field has closed changes nothing.
  const mounted = useRef(true);
  const refresh = async () => {
    let next: KeyState;
    try {
      next = { kind: "known", key: (await readKeyStatus(bridge))[name] ?? NO_KEY };
    } catch (e) {
      next = { kind: "failed", text: errorText(e) };
    }
    if (mounted.current) setState(next);
  };
  useEffect(() => {
    mounted.current = true;
    void refresh();
    return () => {
      mounted.current = false;
    };
  }, [name]); // eslint-disable-line react-hooks/exhaustive-deps

  const act = async (work: () => Promise<void>, done: string) => {
    setBusy(true);
    try {
      await work();
      onChanged?.();
      toast.success(done);
      setEditing(false);
      setTyped("");
    } catch (e) {
      toast.error(`The ${label} key was not changed: ${errorText(e)}`);
    } finally {
      setBusy(false);
      await refresh();
    }
  };

  const key = state.kind === "known" ? state.key : null;
  const stateProps = { [stateAttribute]: key ? (key.present ? "set" : "unset") : state.kind };
  return (
    <>
      <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
        <span {...stateProps} style={{ flex: 1, fontSize: 12 }}>
          {state.kind === "loading" && "Checking…"}
          {state.kind === "failed" && `Key state unknown: ${state.text}`}
          {key && (key.present ? `Set (${key.length} characters)` : "Not set")}
        </span>
        {!editing && (
          <button type="button" style={KEY_BUTTON} disabled={busy || state.kind === "loading"} onClick={() => setEditing(true)}>
            {key?.present ? "Replace" : "Add Key"}
          </button>
        )}
        {!editing && key?.present && (
          <button type="button" style={KEY_BUTTON} disabled={busy} onClick={() => void act(() => clearKey(name, bridge), `${label} key cleared`)}>
            Clear
          </button>
        )}
      </div>
      {editing && (
        <div style={{ display: "flex", gap: 8, marginTop: 6 }}>
          <input
            type="password"
            aria-label={`New ${label} Key`}
            autoComplete="off"
            spellCheck={false}
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            style={{ flex: 1 }}
          />
          <button type="button" style={KEY_BUTTON} disabled={busy || !typed.trim()} onClick={() => void act(() => storeKey(name, typed.trim(), bridge), `${label} key saved`)}>
            Save Key
          </button>
          <button
            type="button"
            style={KEY_BUTTON}
            disabled={busy}
            onClick={() => {
              setEditing(false);
              setTyped("");
            }}
          >
            Cancel
          </button>
        </div>
      )}
    </>
  );
}
