// The library's games tab: the heading and the five cards. A click previews the game; a second
// click on the same card within 300 ms also puts it live.
import { useMemo } from "react";
import { Gamepad2 } from "lucide-react";
import { realClock, type Clock } from "../core/clock";
import { ClickTracker, DOUBLE_CLICK_MS, listClick, type ClickInput } from "../core/listRules";
import { GAMES } from "./catalogue";

export interface GamesTabProps {
  selectedItemId: string;
  onSelectItem(id: string): void;
  onQuickLive(tab: "games", id: string): void;
  clock?: Clock;
}

export function GamesTab({ selectedItemId, onSelectItem, onQuickLive, clock = realClock }: GamesTabProps) {
  // The clock reads whole milliseconds: a second click under 300 ms is the double click.
  const tracker = useMemo(() => new ClickTracker(() => clock.now(), DOUBLE_CLICK_MS - 1), [clock]);
  const click = (id: string, input?: ClickInput) => listClick(tracker, id, () => onSelectItem(id), () => onQuickLive("games", id), input);
  return (
    <div className="kivo-games-tab" style={{ height: "100%", overflowY: "auto", padding: 12 }}>
      <h3 className="kivo-games-heading" style={{ margin: "4px 0 12px", fontSize: 14, fontWeight: 700 }}>Interactive Games</h3>
      <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
        {GAMES.map((g) => (
          <button key={g.id} type="button" className="kivo-game-card" data-game={g.id} data-selected={selectedItemId === g.id || undefined}
            title="Click to preview · Double-click to go live" onClick={(e) => click(g.id, { detail: e.detail })}
            style={{ display: "flex", gap: 10, alignItems: "flex-start", textAlign: "left", padding: "10px 12px", borderRadius: 8, cursor: "pointer",
              border: `1px solid ${selectedItemId === g.id ? "#3b82f6" : "rgba(255,255,255,0.12)"}`, background: selectedItemId === g.id ? "rgba(59,130,246,0.15)" : "rgba(255,255,255,0.04)", color: "inherit" }}>
            <Gamepad2 size={18} style={{ flexShrink: 0, marginTop: 2 }} />
            <span>
              <strong className="kivo-game-card-title" style={{ display: "block", fontSize: 13 }}>{g.title}</strong>
              <span className="kivo-game-card-text" style={{ fontSize: 11, opacity: 0.7 }}>{g.text}</span>
            </span>
          </button>
        ))}
      </div>
    </div>
  );
}
