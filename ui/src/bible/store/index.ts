export * from "./bibleCloudStore";
export { BibleStoreView, BibleSettingsTabs, useBibleStoreState } from "./BibleStoreView";
export type { BibleStoreViewProps, BibleSettingsTabsProps } from "./BibleStoreView";
export { newBiblesNoticeTitle, listenForNewBibles } from "./newBiblesNotice";
