import type { ReactNode } from "react";
import { SortableItem } from "./SortableItem";

export interface SortableTabProps {
  id: string;
  label: string;
  icon?: ReactNode;
  /** The filled variant of the icon, shown while the tab is active. */
  activeIcon?: ReactNode;
  active?: boolean;
  glowing?: boolean;
  onSelect?: () => void;
}

/** One drag-sortable tab of a tab list. */
export function SortableTab({ id, label, icon, activeIcon, active, glowing, onSelect }: SortableTabProps) {
  return (
    <SortableItem id={id}>
      {() => (
        <button
          type="button"
          role="tab"
          aria-selected={!!active}
          onClick={onSelect}
          className="kivo-sortable-tab"
          style={{
            display: "inline-flex",
            alignItems: "center",
            gap: 6,
            padding: "4px 10px",
            border: 0,
            fontSize: 11,
            fontWeight: 600,
            letterSpacing: "0.05em",
            color: active ? "var(--foreground)" : "var(--muted-foreground)",
            background: active ? "rgba(255,255,255,0.08)" : "transparent",
            cursor: "inherit",
          }}
        >
          {(icon || activeIcon) && (
            <span
              className={glowing ? "kivo-tab-glow" : undefined}
              style={{ display: "inline-flex", width: 14, height: 14, color: glowing ? "#22c55e" : undefined }}
            >
              {active && activeIcon ? activeIcon : icon}
            </span>
          )}
          <span>{label.toUpperCase()}</span>
        </button>
      )}
    </SortableItem>
  );
}
