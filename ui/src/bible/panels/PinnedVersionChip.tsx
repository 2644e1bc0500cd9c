import type { BibleVersion } from "../types";

export interface PinnedVersionChipProps {
  version: BibleVersion;
  isActive: boolean;
  onClick(): void;
  onRemove(): void;
}

export function PinnedVersionChip({ version, isActive, onClick, onRemove }: PinnedVersionChipProps) {
  return (
    <span className="kivo-pin-chip" data-active={isActive || undefined}>
      <button type="button" aria-pressed={isActive} title={version.name} onClick={onClick}>
        {version.id}
      </button>
      <button type="button" aria-label={`Unpin ${version.id}`} onClick={onRemove}>
        ×
      </button>
    </span>
  );
}
