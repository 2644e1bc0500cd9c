import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical, X } from "lucide-react";
import type { BibleVersion } from "../types";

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
    <span
      ref={setNodeRef}
      className="kivo-pin-chip"
      data-pin={version.id}
      data-active={isActive || undefined}
      data-dragging={isDragging || undefined}
      style={{ transform: CSS.Translate.toString(transform), transition }}
    >
      <span
        ref={setActivatorNodeRef}
        {...attributes}
        {...listeners}
        aria-label={`Reorder ${version.id}`}
        className="kivo-pin-chip__handle"
      >
        <GripVertical size={10} aria-hidden="true" />
      </span>
      <button type="button" className="kivo-pin-chip__label" aria-pressed={isActive} title={version.name} onClick={onClick}>
        {version.id}
      </button>
      <button type="button" className="kivo-pin-chip__remove" aria-label={`Unpin ${version.id}`} onClick={onRemove}>
        <X size={10} aria-hidden="true" />
      </button>
    </span>
  );
}
