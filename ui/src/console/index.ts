export { ConsoleRoot, isDevToolsKey } from "./ConsoleRoot";
export type { ConsoleDeps, ConsoleSettings } from "./ConsoleRoot";
export { loadConsoleSettings } from "./startup";
export { LIBRARY_TABS, resolveTabOrder, moveTab, panelLimits, clampWidth } from "./tabs";
export { OnboardingTour, AboutDialog, TOUR_STEPS } from "./Tour";
export { ShortcutReference, ShortcutReferenceView } from "../core/shortcuts";
export type { ShortcutEntry, ShortcutGroup } from "../core/shortcuts";
export { registerVoiceHub } from "./voiceHub";
export type { VoiceHubProps } from "./voiceHub";
