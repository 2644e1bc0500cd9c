// The audience window: black while blacked out; otherwise the page colour, the background layer,
// the content area and the ticker. It reports its video's playback to the console, follows the
// transport commands, goes to standby after 30 minutes without content and asks for fullscreen
// when the show starts.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { EVENTS, type IpcRenderer } from "../bridge";
import { realClock, type Clock } from "../core/clock";
import type { LiveSnapshot } from "../live/types";
import { audienceContent, shownKey } from "../content/audience";
import {
  FULLSCREEN_DELAY_MS,
  mediaCommandHandlers,
  MediaStatusReporter,
  STANDBY_MS,
} from "./audience";
import { AudienceView } from "./AudienceView";
import { AudienceMenu } from "./renderers";

export interface ProjectionViewProps {
  s: LiveSnapshot;
  bridge?: IpcRenderer;
  clock?: Clock;
  logger?: { warn(message: string, data?: unknown): void };
}


/** Standby: switched on after 30 minutes of nothing to show; any change of the three restarts the wait. */
function useStandby(projecting: boolean, clear: boolean, hasContent: boolean, clock: Clock): boolean {
  const [standby, setStandby] = useState(false);
  useEffect(() => {
    setStandby(false);
    if (projecting && !clear && hasContent) return;
    const id = clock.setTimeout(() => setStandby(true), STANDBY_MS);
    return () => clock.clearTimeout(id);
  }, [projecting, clear, hasContent, clock]);
  return standby;
}

/** When the show starts, the page asks for fullscreen a moment later; a refusal is ignored. */
function useAutoFullscreen(projecting: boolean, clock: Clock, root: React.RefObject<HTMLDivElement | null>): void {
  useEffect(() => {
    if (!projecting || document.fullscreenElement) return;
    const id = clock.setTimeout(() => {
      void root.current?.requestFullscreen?.()?.catch?.(() => {});
    }, FULLSCREEN_DELAY_MS);
    return () => clock.clearTimeout(id);
  }, [projecting, clock, root]);
}

function toggleFullscreen(root: HTMLElement | null, bridge: IpcRenderer | undefined): void {
  try {
    if (document.fullscreenElement) {
      void document.exitFullscreen();
      return;
    }
    if (root?.requestFullscreen) {
      void root.requestFullscreen().catch(() => bridge?.window_toggle_fullscreen().catch(() => {}));
      return;
    }
    bridge?.window_toggle_fullscreen().catch(() => {});
  } catch (e) {
    console.error("Fullscreen toggle failed:", e);
  }
}

/** The audience output: drawn by the shared audience renderer, with the window's own duties around
 * it (playback reports, transport commands, fullscreen). */
export function ProjectionView({ s, bridge, clock = realClock, logger = console }: ProjectionViewProps) {
  const root = useRef<HTMLDivElement | null>(null);
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const lastMediaUrl = useRef("");
  const standby = useStandby(s.isProjecting, s.isClear, s.resolvedContent !== null, clock);
  useAutoFullscreen(s.isProjecting, clock, root);

  const reporter = useMemo(
    () => (bridge ? new MediaStatusReporter((status) => void bridge.projection_media_status({ data: status }).catch(() => {})) : null),
    [bridge],
  );
  useEffect(() => {
    if (!bridge) return;
    const handlers = mediaCommandHandlers(() => videoRef.current, logger);
    const offs = (Object.keys(handlers) as (keyof typeof handlers)[]).map((event) => bridge.on(event, handlers[event]));
    return () => offs.forEach((off) => off());
  }, [bridge, logger]);

  // The renderer hands over its video element; its playback is reported from here.
  const detach = useRef<(() => void) | null>(null);
  const onVideoElement = useCallback(
    (el: HTMLVideoElement | null) => {
      detach.current?.();
      detach.current = null;
      videoRef.current = el;
      if (!el) return;
      reporter?.reset();
      const report = () => reporter?.report(el);
      const ended = () => {
        reporter?.report(el, true);
        bridge?.emit(EVENTS.remote_command_media_stop, null);
      };
      for (const name of ["timeupdate", "play", "pause"]) el.addEventListener(name, report);
      el.addEventListener("ended", ended);
      detach.current = () => {
        for (const name of ["timeupdate", "play", "pause"]) el.removeEventListener(name, report);
        el.removeEventListener("ended", ended);
      };
    },
    [reporter, bridge],
  );
  useEffect(() => () => detach.current?.(), []);
  const onMediaError = useCallback((name: string, reason: string) => reporter?.failed(name, reason), [reporter]);

  const shown = audienceContent(s, { standby, lastMediaUrl: lastMediaUrl.current });
  if (shown.kind === "media") lastMediaUrl.current = shown.url;
  const key = shownKey(s, shown);
  const app = s.appSettings ?? {};
  // The menu shows only the window's state: a message that leaves it as it was does not draw it.
  const controls = useMemo(() => <AudienceMenu s={s} />, [s.isProjecting, s.isClear, s.isBlackout]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <div
      ref={root}
      className="kivo-projection-window"
      data-blackout={String(s.isBlackout)}
      data-clear={String(s.isClear)}
      data-content={shown.kind}
      data-content-key={key}
      style={{ position: "fixed", inset: 0, overflow: "hidden" }}
      onDoubleClick={() => toggleFullscreen(root.current, bridge)}
    >
      <AudienceView
        shown={shown}
        shownKey={key}
        liveTab={s.liveTab}
        liveItem={s.liveItem}
        liveSlide={s.liveSlide}
        isProjecting={s.isProjecting}
        isBlackout={s.isBlackout}
        isClear={s.isClear}
        isInstant={s.isInstant}
        resolvedContent={s.resolvedContent}
        liveOverrides={s.liveOverrides}
        styleSettings={s.projectorStyle}
        liveBgImage={s.liveBgImage}
        liveBgVideo={s.liveBgVideo}
        liveBgAudio={s.liveBgAudio}
        liveBgColor={s.liveBgColor}
        defaultBgImage={app.defaultBgImage}
        defaultBgVideo={app.defaultBgVideo}
        defaultBgAudio={app.defaultBgAudio}
        contentBackgrounds={app.contentBackgrounds}
        speakerImageOverlayUrl={s.speakerImageOverlayUrl}
        gameData={s.liveGameData}
        controls={controls}
        onVideoElement={onVideoElement}
        onMediaError={onMediaError}
        clock={clock}
      />
    </div>
  );
}
