// The keyboard shortcuts of the console and the output windows, grouped by where they act, and
// their display (the settings dialog's shortcuts category shows it). The table itself is data
// (shortcuts.json), so that the native menu's accelerators are checked against the same rows; the
// group of the output windows takes its rows from the windows' table in the core.
import { OUTPUT_TYPES, type OutputWindow } from "../bridge/outputs";
import table from "./shortcuts.json";

export interface ShortcutEntry {
  /** One or more key labels; any of them does the action. */
  keys: string[];
  action: string;
  detail?: string;
  /** The id of the native menu item that does the same; the menu shows these keys beside it. */
  menu?: string;
}

export interface ShortcutGroup {
  scope: "presentation" | "outputs" | "projection" | "voice" | "browser" | "editor" | "games";
  title: string;
  description: string;
  /** The group lists the output windows' shortcuts, one row per window of the core's table. */
  outputWindows?: boolean;
  shortcuts: ShortcutEntry[];
}

/** A window's row: Ctrl or Cmd with its letter (and its plain key), what it does, its menu item. */
export function outputWindowShortcut(o: OutputWindow): ShortcutEntry {
  const keys = [`Ctrl / ⌘ + ${o.shortcut.key}`, ...(o.shortcut.also ? [o.shortcut.also] : [])];
  return { keys, action: o.shortcut.action, ...(o.shortcut.detail ? { detail: o.shortcut.detail } : {}), menu: o.menu.item };
}

/**
 * The one table of the console's keyboard shortcuts. The native menu shows the same keys for the
 * items that do the same thing (`menu` names the item), and no menu accelerator takes a key that a
 * row here gives to something else: the page's shortcut holds.
 */
export const ShortcutReference: readonly ShortcutGroup[] = (table.groups as ShortcutGroup[]).map((g) =>
  g.outputWindows ? { ...g, shortcuts: OUTPUT_TYPES.map(outputWindowShortcut) } : g,
);

/** The groups as cards: title, description, then each action with its keys. */
export function ShortcutReferenceView({ groups = ShortcutReference }: { groups?: readonly ShortcutGroup[] }) {
  return (
    <div className="kivo-shortcut-reference">
      {groups.map((g) => (
        <section
          key={g.title}
          data-shortcut-scope={g.scope}
          style={{ background: "var(--panel)", border: "1px solid var(--border)", padding: 14, marginBottom: 14 }}
        >
          <h3 style={{ margin: "0 0 6px", fontSize: 13 }}>{g.title}</h3>
          <p style={{ marginTop: 0, fontSize: 11, color: "var(--muted-foreground)" }}>{g.description}</p>
          <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 8 }}>
            {g.shortcuts.map((row) => (
              <div key={row.action + row.keys.join()} className="kivo-shortcut" style={{ display: "flex", justifyContent: "space-between", gap: 8 }}>
                <div>
                  <div style={{ fontSize: 12 }}>{row.action}</div>
                  {row.detail && <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>{row.detail}</div>}
                </div>
                <div style={{ whiteSpace: "nowrap" }}>
                  {row.keys.map((key, i) => (
                    <span key={key}>
                      {i > 0 && <span style={{ margin: "0 4px", fontSize: 10 }}>or</span>}
                      <kbd style={{ border: "1px solid var(--border)", padding: "1px 5px", fontSize: 11 }}>{key}</kbd>
                    </span>
                  ))}
                </div>
              </div>
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}
