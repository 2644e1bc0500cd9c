import type { CSSProperties, ReactNode } from "react";
import { X } from "lucide-react";

export interface VersionChipProps {
  id: string;
  title?: string;
  isActive: boolean;
  /** Not installed: marked so and not chosen. */
  missing?: boolean;
  onClick(): void;
  onRemove(): void;
  removeLabel: string;
  removeTitle?: string;
  /** A drag handle before the label, and what a sortable list puts on the chip. */
  handle?: ReactNode;
  nodeRef?(el: HTMLElement | null): void;
  style?: CSSProperties;
  dragging?: boolean;
}

/** One version chip: its id to choose it, and a button that takes it off its list. */
export function VersionChip({ id, title, isActive, missing, onClick, onRemove, removeLabel, removeTitle, handle, nodeRef, style, dragging }: VersionChipProps) {
  return (
    <span ref={nodeRef} className="kivo-pin-chip" data-pin={id} data-active={isActive || undefined} data-missing={missing || undefined} data-dragging={dragging || undefined} style={style}>
      {handle}
      <button type="button" className="kivo-pin-chip__label" aria-pressed={isActive} title={title} disabled={missing} onClick={onClick}>
        {id}
        {missing && <small> not installed</small>}
      </button>
      <button type="button" className="kivo-pin-chip__remove" aria-label={removeLabel} title={removeTitle} onClick={onRemove}>
        <X size={10} aria-hidden="true" />
      </button>
    </span>
  );
}
