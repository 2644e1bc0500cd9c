// The library's panels: the library column, the content view and the editors.
export { LibraryPanel, searchPlaceholder } from "./LibraryPanel";
export type { LibraryPanelProps, HostedTabProps } from "./LibraryPanel";
export type { LibraryCallbacks } from "./context";
export { ContentView } from "./ContentView";
export type { ContentViewProps } from "./ContentView";
export { LibraryProvider, pageLibraryDeps, useLibrary, BOOKMARKS_UPDATED } from "./context";
export type { LibraryDeps, Notify } from "./context";
export { LIBRARY_TABS, DEFAULT_TAB_ORDER, PANEL_TAB_ORDER_KEY, resolveTabOrder, moveTab } from "./tabOrder";
