import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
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
      style={{
        display: "inline-flex",
        alignItems: "center",
        transform: CSS.Translate.toString(transform),
        transition,
        zIndex: isDragging ? 20 : undefined,
        opacity: isDragging ? 0.7 : 1,
      }}
    >
      <span
        ref={setActivatorNodeRef}
        {...attributes}
        {...listeners}
        aria-label={`Reorder ${version.id}`}
        className="kivo-pin-chip__handle"
        style={{ cursor: isDragging ? "grabbing" : "grab", touchAction: "none", padding: "0 2px", opacity: 0.5 }}
      >
        ⋮⋮
      </span>
      <button type="button" aria-pressed={isActive} title={version.name} onClick={onClick}>
        {version.id}
      </button>
      <button type="button" aria-label={`Unpin ${version.id}`} onClick={onRemove}>
        ×
      </button>
    </span>
  );
}
