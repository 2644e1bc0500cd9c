import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { THEMES } from "./themes";

export interface ThemeDialogProps {
  open: boolean;
  onClose: () => void;
  activeThemeId: string;
  onSelectTheme: (id: string) => void;
}

const swatch = (colour: string, title: string, flex = 1) => (
  <span title={title} style={{ flex, height: 28, background: colour }} />
);

/** Full-window choice of the colour theme. */
export function ThemeDialog({ open, onClose, activeThemeId, onSelectTheme }: ThemeDialogProps) {
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.6)", zIndex: 100 }} />
        <Dialog.Content
          aria-describedby={undefined}
          style={{
            position: "fixed", inset: 0, zIndex: 101, display: "flex", flexDirection: "column",
            background: "var(--background)", color: "var(--foreground)",
          }}
        >
          <header style={{ display: "flex", alignItems: "center", padding: "12px 16px", borderBottom: "1px solid var(--border)" }}>
            <Dialog.Title style={{ margin: 0, fontSize: 16, flex: 1 }}>Theme Settings</Dialog.Title>
            <Dialog.Close aria-label="Close" title="Close" style={{ background: "none", border: 0, color: "inherit" }}>
              <X size={16} />
            </Dialog.Close>
          </header>
          <main style={{ flex: 1, overflow: "auto", padding: 16 }}>
            <div style={{ fontWeight: 600 }}>Available Color Themes</div>
            <p style={{ color: "var(--muted-foreground)", marginTop: 4 }}>Select a visual style to customize your presentation environment.</p>
            <div style={{ display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(260px, 1fr))", gap: 12 }}>
              {THEMES.map((theme) => (
                <button
                  key={theme.id}
                  data-theme-id={theme.id}
                  onClick={() => {
                    onSelectTheme(theme.id);
                    onClose();
                  }}
                  style={{
                    textAlign: "left", padding: 10, cursor: "pointer", color: "inherit",
                    background: "var(--panel)",
                    border: `1px solid ${theme.id === activeThemeId ? "var(--primary)" : "var(--border)"}`,
                  }}
                >
                  <div style={{ display: "flex", justifyContent: "space-between", marginBottom: 8 }}>
                    <span>{theme.name}</span>
                    {theme.id === activeThemeId && <span style={{ fontSize: 11, color: "var(--primary)" }}>Active</span>}
                  </div>
                  <div style={{ display: "flex" }}>
                    {swatch(theme.colors.background, "Background")}
                    {swatch(theme.colors.panel, "Panel")}
                    {swatch(theme.colors.primary, "Accent", 0.3)}
                  </div>
                </button>
              ))}
            </div>
          </main>
          <footer style={{ display: "flex", alignItems: "center", padding: "10px 16px", borderTop: "1px solid var(--border)" }}>
            <span style={{ flex: 1, color: "var(--muted-foreground)", fontSize: 12 }}>
              Themes dynamically customize the presentation screen and app overlays
            </span>
            <button onClick={onClose}>Close</button>
          </footer>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
