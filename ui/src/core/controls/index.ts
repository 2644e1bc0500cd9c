export { IconButton } from "./IconButton";
export type { IconButtonProps } from "./IconButton";
export { SortableItem } from "./SortableItem";
export type { SortableItemProps } from "./SortableItem";
export { SortableTab } from "./SortableTab";
export type { SortableTabProps } from "./SortableTab";
export { BadgeSelect } from "./BadgeSelect";
export type { BadgeSelectProps } from "./BadgeSelect";
export { readableTextColor, isVideoUrl } from "./colors";
