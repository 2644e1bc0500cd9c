import { ModalFrame } from "../core/controls/ModalFrame";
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
    <ModalFrame
      open={open}
      onClose={onClose}
      fullScreen
      layer={100}
      noDescription
      title="Theme Settings"
      footer={
        <>
          <span style={{ flex: 1, color: "var(--muted-foreground)", fontSize: 12 }}>
            Themes dynamically customize the presentation screen and app overlays
          </span>
          <button onClick={onClose}>Close</button>
        </>
      }
    >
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
    </ModalFrame>
  );
}
