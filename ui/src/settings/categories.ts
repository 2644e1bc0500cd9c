// The settings dialog's categories and the operator's order of them.

export interface CategoryInfo {
  id: string;
  label: string;
}

export const SETTINGS_CATEGORIES: readonly CategoryInfo[] = [
  { id: "general", label: "General" },
  { id: "display", label: "Display" },
  { id: "network", label: "Network" },
  { id: "ndi", label: "Broadcast (NDI)" },
  { id: "lowerthird", label: "Lower Third" },
  { id: "voice_tuning", label: "Voice Tuning" },
  { id: "offline_transcription", label: "Voice Controls" },
  { id: "shortcuts", label: "Shortcuts" },
];

export const CATEGORY_ORDER_KEY = "kivo_settings_category_order";

const DEFAULT_IDS = SETTINGS_CATEGORIES.map((c) => c.id);

/** Known ids in the saved order, unknown ones dropped, missing ones appended in default order. */
export function resolveCategoryOrder(saved: unknown): string[] {
  if (!Array.isArray(saved)) return [...DEFAULT_IDS];
  const order: string[] = [];
  for (const id of saved) if (DEFAULT_IDS.includes(id) && !order.includes(id)) order.push(id);
  for (const id of DEFAULT_IDS) if (!order.includes(id)) order.push(id);
  return order;
}

export function loadCategoryOrder(): string[] {
  try {
    const text = window.localStorage.getItem(CATEGORY_ORDER_KEY);
    return resolveCategoryOrder(text ? JSON.parse(text) : null);
  } catch {
    return [...DEFAULT_IDS];
  }
}

export function saveCategoryOrder(order: string[]): void {
  try {
    window.localStorage.setItem(CATEGORY_ORDER_KEY, JSON.stringify(order));
  } catch {
    // The order is kept for this run only.
  }
}

export const GAMES = [
  { id: "game:tug-of-war", name: "Dora Vazoradav", description: "Interactive rapid-press battle." },
  { id: "game:bible-trivia", name: "Bible Trivia", description: "Interactive quiz for the audience." },
  { id: "game:live-poll", name: "Live Poll", description: "Crowd sentiment in real-time." },
  { id: "game:guess-the-word", name: "Guess the Word", description: "Fun word guessing game for kids." },
  { id: "game:animal-sounds", name: "Animal Sounds", description: "Listen and guess the animal sound." },
];

export interface ShortcutRow {
  keys: string[];
  action: string;
  detail?: string;
}

export interface ShortcutGroup {
  scope: string;
  title: string;
  description: string;
  rows: ShortcutRow[];
}

const r = (keys: string[], action: string, detail?: string): ShortcutRow => (detail ? { keys, action, detail } : { keys, action });

export const SHORTCUT_GROUPS: readonly ShortcutGroup[] = [
  {
    scope: "presentation",
    title: "Presentation Navigation",
    description: "Move through slides, songs and scripture verses during a service. These work whenever you are not typing in a field.",
    rows: [
      r(["Arrow Right", "Arrow Down"], "Next Slide / Verse"),
      r(["Arrow Left", "Arrow Up"], "Previous Slide / Verse"),
      r(["Enter"], "Send Preview to Live", "Pushes whatever is in the preview pane to the outputs"),
      r(["T"], "Toggle Teleprompter", "Only while a song is live, so it cannot surprise you mid-scripture"),
    ],
  },
  {
    scope: "outputs",
    title: "Emergency Overrides",
    description: "Single keys, because you reach for them without looking. Press again to restore.",
    rows: [
      r(["C"], "Toggle Clear Screen", "Hides the text, keeps the background"),
      r(["B"], "Toggle Blackout", "Hides every output completely"),
      r(["Ctrl / ⌘ + Z"], "Undo Last Action", "Restores what was live before the last change"),
    ],
  },
  {
    scope: "outputs",
    title: "Output Window Controls",
    description: "Open and close each projection window.",
    rows: [
      r(["Ctrl / ⌘ + P", "F5"], "Toggle Main Projector"),
      r(["Ctrl / ⌘ + S"], "Toggle Stage Display"),
      r(["Ctrl / ⌘ + L"], "Toggle Lower Thirds", "While the browser is live, this focuses its address bar instead"),
    ],
  },
  {
    scope: "projection",
    title: "Projection Screens",
    description:
      "Projection windows are fullscreen with no chrome, and they hand keyboard focus back to the dashboard as soon as they open — so press these at the dashboard and every open screen responds.",
    rows: [
      r(["Escape"], "Operator Menu on Projectors", "Pin, focus dashboard, end display. Press again to hide"),
      r(["Ctrl / ⌘ + Shift + D"], "Operator Menu (same menu)", "Also works on a projection window you have clicked into"),
      r(["Top-left corner"], "Operator Menu by mouse", "An invisible hotspot in the corner of every projection screen"),
    ],
  },
  {
    scope: "voice",
    title: "Voice Mode",
    description: "Available while the Voice Mode panel is open.",
    rows: [r(["M"], "Toggle Microphone", "Bare M only — never with a modifier, and never while typing")],
  },
  {
    scope: "browser",
    title: "Web Browser Controls",
    description: "Active while the integrated browser is live.",
    rows: [
      r(["Ctrl / ⌘ + R", "F5"], "Reload Active Page"),
      r(["Ctrl / ⌘ + L"], "Focus Address / Search Bar"),
      r(["Ctrl / ⌘ + T"], "New Tab"),
      r(["Ctrl / ⌘ + W"], "Close Tab"),
      r(["Ctrl / ⌘ + [", "Ctrl / ⌘ + Arrow Left"], "Back"),
      r(["Ctrl / ⌘ + ]", "Ctrl / ⌘ + Arrow Right"], "Forward"),
    ],
  },
  {
    scope: "editor",
    title: "Song & Note Editor",
    description: "Available in the song editor, outside an active text field.",
    rows: [r(["Ctrl / ⌘ + A"], "Select All Lyrics"), r(["Ctrl / ⌘ + C"], "Copy Lyrics to Clipboard")],
  },
  {
    scope: "games",
    title: "Interactive Games",
    description:
      'While a game is live it owns the plain letter keys, so Blackout, Clear and Teleprompter stand aside — a player guessing "B" must not black out the room. Modifier shortcuts and the arrows keep working.',
    rows: [
      r(["A – Z"], "Guess the Word Letters", "Type any letter to guess"),
      r(["A", "S", "D"], "Dora Vazoradav (Left Player)", "Select option 1, 2 or 3"),
      r(["J", "K", "L"], "Dora Vazoradav (Right Player)", "Select option 1, 2 or 3"),
      r(["P"], "Pause / Unpause Game"),
      r(["Escape"], "Open Game Menu"),
    ],
  },
];
