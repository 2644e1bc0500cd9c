import { ChevronDown } from "lucide-react";
import type { ReactNode, SelectHTMLAttributes } from "react";
import { readableTextColor } from "./colors";

export interface BadgeSelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, "style"> {
  /** The badge's colour; the theme's primary colour when absent. */
  badgeColor?: string;
  children?: ReactNode;
}

/** A native drop-down with a coloured chevron badge at its right end. */
export function BadgeSelect({ badgeColor, children, className, ...rest }: BadgeSelectProps) {
  const chevron = badgeColor ? (readableTextColor(badgeColor) ?? "#ffffff") : "var(--primary-foreground)";
  return (
    <div className={className} style={{ position: "relative", display: "flex", height: 44 }}>
      <select
        {...rest}
        style={{
          flex: 1,
          height: 44,
          background: "#3c3c3c",
          color: "var(--foreground)",
          border: 0,
          paddingLeft: 12,
          paddingRight: 48,
          appearance: "none",
          backgroundImage: "none",
        }}
      >
        {children}
      </select>
      <span
        aria-hidden="true"
        data-testid="badge"
        style={{
          position: "absolute",
          right: 0,
          top: 0,
          width: 36,
          height: 44,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          pointerEvents: "none",
          background: badgeColor ?? "var(--primary)",
          color: chevron,
        }}
      >
        <ChevronDown size={16} />
      </span>
    </div>
  );
}
