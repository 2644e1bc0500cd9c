import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical } from "lucide-react";
import type { BibleVersion } from "../types";
import { VersionChip } from "./VersionChip";

export interface PinnedVersionChipProps {
  version: BibleVersion;
  isActive: boolean;
  onClick(): void;
  onRemove(): void;
}

/** One quick-reference chip; it sorts inside the picker's SortableContext by its drag handle. */
export function PinnedVersionChip({ version, isActive, onClick, onRemove }: PinnedVersionChipProps) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: version.id,
  });
  return (
    <VersionChip
      id={version.id}
      title={version.name}
      isActive={isActive}
      onClick={onClick}
      onRemove={onRemove}
      removeLabel={`Unpin ${version.id}`}
      nodeRef={setNodeRef}
      dragging={isDragging}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      handle={
        <span ref={setActivatorNodeRef} {...attributes} {...listeners} aria-label={`Reorder ${version.id}`} className="kivo-pin-chip__handle">
          <GripVertical size={10} aria-hidden="true" />
        </span>
      }
    />
  );
}
