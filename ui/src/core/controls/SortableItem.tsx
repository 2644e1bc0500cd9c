import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { useState, type CSSProperties, type ReactNode } from "react";

export interface SortableItemProps {
  id: string;
  children: ReactNode | ((state: { isDragging: boolean }) => ReactNode);
  className?: string;
  style?: CSSProperties;
}

/** Makes its content drag-sortable inside a dnd-kit SortableContext. */
export function SortableItem({ id, children, className, style }: SortableItemProps) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id });
  const [hover, setHover] = useState(false);
  return (
    <div
      ref={setNodeRef}
      className={className}
      {...attributes}
      {...listeners}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        ...style,
        position: "relative",
        transform: CSS.Transform.toString(transform),
        transition,
        zIndex: isDragging ? 50 : undefined,
        opacity: isDragging ? 0.6 : 1,
        cursor: isDragging ? "grabbing" : "grab",
      }}
    >
      {hover && !isDragging && (
        <span
          aria-hidden="true"
          style={{ position: "absolute", top: 1, left: 2, fontSize: 8, lineHeight: 1, opacity: 0.3, pointerEvents: "none" }}
        >
          ⋮⋮
        </span>
      )}
      {typeof children === "function" ? children({ isDragging }) : children}
    </div>
  );
}
