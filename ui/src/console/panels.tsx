// The body panels the shell places: the library panel on the left, the sub panel beside it, the
// live and preview panel in the middle and the remote panel on the right. Each receives the live
// model and the console store and takes what it needs from them.
import type { LiveModel } from "../live/model";
import type { ConsoleStore } from "./consoleState";

export interface PanelProps {
  model: LiveModel;
  store: ConsoleStore;
}

export interface SubPanelProps extends PanelProps {
  /** What the sub panel shows: "bible", "powerpoint", "songs", "notes" or "media". */
  kind: string;
  /** The context it shows (on the Bible kind always a "Book|chapter" context). */
  context: string;
}

export function LeftPanel(_: PanelProps) {
  return <div className="kivo-panel-placeholder">Library</div>;
}

export function SubPanel({ kind }: SubPanelProps) {
  return <div className="kivo-panel-placeholder">{kind}</div>;
}

export function LivePreviewPanel(_: PanelProps) {
  return <div className="kivo-panel-placeholder">Preview / Live</div>;
}

import { useConsoleState } from "./consoleState";
import { useLiveState } from "../live/useLive";
import { RemoteStatusPanel } from "../remote/RemoteStatusPanel";

export function RightPanel({ model, store }: PanelProps) {
  const s = useLiveState(model);
  const c = useConsoleState(store);
  return (
    <RemoteStatusPanel
      connectionStatus={c.connection}
      ipAddress={s.appSettings.ipAddress ?? ""}
      port={String(s.appSettings.port ?? "")}
      liveEvents={s.liveEvents}
    />
  );
}
