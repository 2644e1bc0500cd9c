// The media subsystem's panels, as the console hosts them.
export { BackgroundsTab } from "./BackgroundsTab";
export { BackgroundDetailPanel } from "./BackgroundDetailPanel";
export { MediaPlayerTab } from "./MediaPlayerTab";
