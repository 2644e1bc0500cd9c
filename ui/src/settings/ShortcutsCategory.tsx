// The settings dialog's shortcuts category: the console's shortcut reference, read-only.
import { ShortcutReferenceView } from "../core/shortcuts";

export function ShortcutsCategory() {
  return (
    <>
      <h2 style={{ margin: "0 0 4px", fontSize: 15 }}>Keyboard Shortcuts</h2>
      <p style={{ marginTop: 0, color: "var(--muted-foreground)" }}>Global keystrokes, navigation bindings, and presentation triggers</p>
      <ShortcutReferenceView />
    </>
  );
}
