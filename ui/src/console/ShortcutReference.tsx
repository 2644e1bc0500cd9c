// The keyboard shortcuts of the console and the output windows, grouped by where they act, and
// their display (the settings dialog's shortcuts category shows it).

export interface ShortcutEntry {
  /** One or more key labels; any of them does the action. */
  keys: string[];
  action: string;
  detail?: string;
}

export interface ShortcutGroup {
  scope: "presentation" | "outputs" | "projection" | "voice" | "browser" | "editor" | "games";
  title: string;
  description: string;
  shortcuts: ShortcutEntry[];
}

const k = (keys: string[], action: string, detail?: string): ShortcutEntry => (detail ? { keys, action, detail } : { keys, action });

export const ShortcutReference: readonly ShortcutGroup[] = [
  {
    scope: "presentation",
    title: "Presentation Navigation",
    description: "Move through slides, songs and scripture verses during a service. These work whenever you are not typing in a field.",
    shortcuts: [
      k(["Arrow Right", "Arrow Down"], "Next Slide / Verse"),
      k(["Arrow Left", "Arrow Up"], "Previous Slide / Verse"),
      k(["Enter"], "Send Preview to Live", "Pushes whatever is in the preview pane to the outputs"),
      k(["T"], "Toggle Teleprompter", "Only while a song is live, so it cannot surprise you mid-scripture"),
    ],
  },
  {
    scope: "outputs",
    title: "Emergency Overrides",
    description: "Single keys, because you reach for them without looking. Press again to restore.",
    shortcuts: [
      k(["C"], "Toggle Clear Screen", "Hides the text, keeps the background"),
      k(["B"], "Toggle Blackout", "Hides every output completely"),
      k(["Ctrl / ⌘ + Z"], "Undo Last Action", "Restores what was live before the last change"),
    ],
  },
  {
    scope: "outputs",
    title: "Output Window Controls",
    description: "Open and close each projection window.",
    shortcuts: [
      k(["Ctrl / ⌘ + P", "F5"], "Toggle Main Projector"),
      k(["Ctrl / ⌘ + S"], "Toggle Stage Display"),
      k(["Ctrl / ⌘ + L"], "Toggle Lower Thirds", "While the browser is live, this focuses its address bar instead"),
    ],
  },
  {
    scope: "projection",
    title: "Projection Screens",
    description:
      "Projection windows are fullscreen with no chrome, and they hand keyboard focus back to the dashboard as soon as they open — so press these at the dashboard and every open screen responds.",
    shortcuts: [
      k(["Escape"], "Operator Menu on Projectors", "Pin, focus dashboard, end display. Press again to hide"),
      k(["Ctrl / ⌘ + Shift + D"], "Operator Menu (same menu)", "Also works on a projection window you have clicked into"),
      k(["Top-left corner"], "Operator Menu by mouse", "An invisible hotspot in the corner of every projection screen"),
    ],
  },
  {
    scope: "voice",
    title: "Voice Mode",
    description: "Available while the Voice Mode panel is open.",
    shortcuts: [k(["M"], "Toggle Microphone", "Bare M only — never with a modifier, and never while typing")],
  },
  {
    scope: "browser",
    title: "Web Browser Controls",
    description: "Active while the integrated browser is live.",
    shortcuts: [
      k(["Ctrl / ⌘ + R", "F5"], "Reload Active Page"),
      k(["Ctrl / ⌘ + L"], "Focus Address / Search Bar"),
      k(["Ctrl / ⌘ + T"], "New Tab"),
      k(["Ctrl / ⌘ + W"], "Close Tab"),
      k(["Ctrl / ⌘ + [", "Ctrl / ⌘ + Arrow Left"], "Back"),
      k(["Ctrl / ⌘ + ]", "Ctrl / ⌘ + Arrow Right"], "Forward"),
    ],
  },
  {
    scope: "editor",
    title: "Song & Note Editor",
    description: "Available in the song editor, outside an active text field.",
    shortcuts: [k(["Ctrl / ⌘ + A"], "Select All Lyrics"), k(["Ctrl / ⌘ + C"], "Copy Lyrics to Clipboard")],
  },
  {
    scope: "games",
    title: "Interactive Games",
    description:
      "While a game is live it owns the plain letter keys, so Blackout, Clear and Teleprompter stand aside — a player guessing " +
      '"B"' +
      " must not black out the room. Modifier shortcuts and the arrows keep working.",
    shortcuts: [
      k(["A – Z"], "Guess the Word Letters", "Type any letter to guess"),
      k(["A", "S", "D"], "Dora Vazoradav (Left Player)", "Select option 1, 2 or 3"),
      k(["J", "K", "L"], "Dora Vazoradav (Right Player)", "Select option 1, 2 or 3"),
      k(["P"], "Pause / Unpause Game"),
      k(["Escape"], "Open Game Menu"),
    ],
  },
];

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
