import * as Tooltip from "@radix-ui/react-tooltip";
import type { ReactNode } from "react";

export interface IconButtonProps {
  icon: ReactNode;
  tooltip: string;
  onAction?: () => void;
  active?: boolean;
  disabled?: boolean;
  className?: string;
}

/** A 32 px square button that acts on mouse press without moving focus or the text selection. */
export function IconButton({ icon, tooltip, onAction, active, disabled, className }: IconButtonProps) {
  return (
    <Tooltip.Provider delayDuration={300}>
      <Tooltip.Root>
        <Tooltip.Trigger asChild>
          <button
            type="button"
            aria-label={tooltip}
            aria-pressed={active || undefined}
            disabled={disabled}
            className={className}
            onMouseDown={(e) => {
              e.preventDefault();
              if (e.button === 0 && !disabled) onAction?.();
            }}
            onKeyDown={(e) => {
              if ((e.key === "Enter" || e.key === " ") && !disabled) {
                e.preventDefault();
                onAction?.();
              }
            }}
            style={{
              width: 32,
              height: 32,
              display: "inline-flex",
              alignItems: "center",
              justifyContent: "center",
              padding: 0,
              border: 0,
              cursor: disabled ? "default" : "pointer",
              background: active ? "var(--primary)" : "transparent",
              color: active ? "var(--primary-foreground)" : "inherit",
              opacity: disabled ? 0.5 : 1,
            }}
          >
            <span style={{ width: 16, height: 16, display: "inline-flex" }}>{icon}</span>
          </button>
        </Tooltip.Trigger>
        <Tooltip.Portal>
          <Tooltip.Content
            sideOffset={4}
            style={{
              background: "var(--popover)",
              color: "var(--popover-foreground)",
              border: "1px solid var(--border)",
              padding: "4px 8px",
              fontSize: 11,
              zIndex: 10000,
            }}
          >
            {tooltip}
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
    </Tooltip.Provider>
  );
}
