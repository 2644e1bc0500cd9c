// A game on the console's monitors: its surface, with the keys it takes named over the preview.
// Its library tab lists the games.
import { GameSurface, GamesTab, gameRow, LIVE_POLL_ID } from "../../games";
import { useLiveFields } from "../../live/useLive";
import type { ConsoleFaces, LibraryTabProps } from "./face";
import { Centered, fill } from "../monitorParts";

/** The live game: the poll runs from the preview panel, so its live place only says it is on. */
export function GameMonitor({ item, mode }: { item: string; mode: "live" | "preview" }) {
  if (mode === "live" && item === LIVE_POLL_ID) return <Centered className="kivo-game-monitor" style={{ color: "#fff", fontSize: 14, fontWeight: 700, background: "#0b0b0f" }}>Live Poll Active</Centered>;
  return (
    <div className="kivo-game-monitor" style={{ ...fill, overflow: "hidden" }}>
      <GameSurface gameId={item} mode={mode} />
    </div>
  );
}

const TAB_FIELDS = ["previewItem"] as const;

function GamesLibraryTab({ model }: LibraryTabProps) {
  const s = useLiveFields(model, TAB_FIELDS);
  return (
    <GamesTab
      selectedItemId={s.previewItem}
      onSelectItem={(id) => void model.selectPreviewItem(id, 0)}
      onQuickLive={(tab, id) => void model.quickLive(tab, id, 0, false)}
    />
  );
}

export const game: ConsoleFaces = {
  libraryTab: GamesLibraryTab,
  preview: ({ item }) => <GameMonitor item={item} mode="preview" />,
  hint: (item) => gameRow(item)?.keys || undefined,
};
