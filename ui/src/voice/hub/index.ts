// The voice hub and its Bible drawer and bookmarks card.
export { VoiceModeHub } from "./VoiceModeHub";
export type { VoiceModeHubProps } from "./VoiceModeHub";
export { HubController, PINNED_REFUSAL } from "./hubController";
export { registerHubSession, createHubSession, NO_SESSION_MESSAGE } from "./session";
export type { HubSession, HubSessionState, HubSessionContext, HubSessionFactory, MicStatus } from "./session";
export { asHubDetection } from "./types";
export type { HubDeps, HubBible, HubBookmarks, HubNotifier, HubDetection } from "./types";
export * from "./hubRules";
export * from "./drawerRules";
