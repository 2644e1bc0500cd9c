// The background of a surface: a picture or a looping video, cross-faded when it changes. A new
// picture shows at once over the old one; a new video waits for its first frame (at most 350 ms)
// before the old background fades, so the screen never flashes empty.
import { memo, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { realClock, type Clock, type TimerId } from "../../core/clock";
import { BackgroundVideo } from "./BackgroundVideo";
import { renderMedia } from "./mediaLocation";

export const BACKGROUND_FADE_MS = 300;
export const BACKGROUND_HANDOVER_MS = 350;

export type BackgroundKind = "video" | "image" | "none";

interface Layer {
  id: string;
  kind: BackgroundKind;
  source: string;
  posterKey: string;
}

export interface BackgroundLayerProps {
  image?: string;
  video?: string;
  videoPosterKey?: string;
  /** How pictures and videos fill the area. */
  fit?: "cover" | "contain";
  className?: string;
  surfaceName?: string;
  onLoad?(): void;
  clock?: Clock;
}

const fill: CSSProperties = {
  position: "absolute",
  inset: 0,
  width: "100%",
  height: "100%",
  pointerEvents: "none",
  transition: `opacity ${BACKGROUND_FADE_MS}ms ease-in-out`,
};

export function layerOf(image: string | undefined, video: string | undefined, posterKey = ""): Layer {
  const kind: BackgroundKind = video ? "video" : image ? "image" : "none";
  const source = video || image || "";
  return { id: `${kind}:${source}`, kind, source, posterKey: posterKey || source };
}

interface State {
  active: Layer | null;
  outgoing: Layer | null;
  ready: boolean;
}

/** Drawn again only when one of its properties changes. */
export const BackgroundLayer = memo(function BackgroundLayer({ image, video, videoPosterKey, fit = "cover", className, surfaceName = "projection", onLoad, clock = realClock }: BackgroundLayerProps) {
  const next = layerOf(image, video, videoPosterKey);
  const [state, setState] = useState<State>(() => ({ active: next.kind === "none" ? null : next, outgoing: null, ready: true }));
  const stateRef = useRef(state);
  stateRef.current = state;
  const timers = useRef<{ fallback: TimerId | null; removal: TimerId | null }>({ fallback: null, removal: null });
  const firstId = useRef<string | null>(next.id);
  const load = useRef(onLoad);
  load.current = onLoad;

  const update = (s: State) => {
    stateRef.current = s;
    setState(s);
  };
  const dropOutgoingLater = () => {
    clock.clearTimeout(timers.current.removal);
    timers.current.removal = clock.setTimeout(() => update({ ...stateRef.current, outgoing: null }), BACKGROUND_HANDOVER_MS);
  };
  const report = (layer: Layer) => {
    renderMedia().markBackgroundLive(layer.kind, layer.source, surfaceName);
    load.current?.();
  };
  const goLive = (layer: Layer) => {
    clock.clearTimeout(timers.current.fallback);
    timers.current.fallback = null;
    update({ ...stateRef.current, ready: true });
    report(layer);
    dropOutgoingLater();
  };

  useLayoutEffect(() => {
    if (firstId.current === next.id) return; // the first drawing, set up in the initial state
    firstId.current = null;
    clock.clearTimeout(timers.current.fallback);
    clock.clearTimeout(timers.current.removal);
    timers.current = { fallback: null, removal: null };
    const prev = stateRef.current.active;
    if (next.kind === "none" || !next.source) {
      update({ active: null, outgoing: prev ?? stateRef.current.outgoing, ready: false });
      dropOutgoingLater();
      return;
    }
    if (prev && prev.source !== next.source) {
      if (next.kind === "image") {
        update({ active: next, outgoing: prev, ready: true });
        goLive(next);
      } else {
        update({ active: next, outgoing: prev, ready: false });
        timers.current.fallback = clock.setTimeout(() => goLive(next), BACKGROUND_HANDOVER_MS);
      }
      return;
    }
    update({ active: next, outgoing: null, ready: true });
    report(next);
  }, [next.id]); // eslint-disable-line react-hooks/exhaustive-deps

  useLayoutEffect(
    () => () => {
      clock.clearTimeout(timers.current.fallback);
      clock.clearTimeout(timers.current.removal);
    },
    [clock],
  );

  const onVideoLive = (layer: Layer) => () => {
    if (stateRef.current.active?.id !== layer.id) return;
    goLive(layer);
  };

  const draw = (layer: Layer, role: "active" | "outgoing", opacity: number) => {
    const style: CSSProperties = { ...fill, objectFit: fit, opacity, zIndex: role === "active" ? 1 : 0 };
    // Keyed by the layer alone, so an element that turns from active to outgoing is kept (a video
    // does not restart while it fades out).
    const common = { className: `kivo-bg-layer kivo-bg-${layer.kind}${className ? ` ${className}` : ""}`, style, "data-role": role };
    if (layer.kind === "video") {
      return (
        <BackgroundVideo key={layer.id} {...common} src={layer.source} posterKey={layer.posterKey}
          onFirstFrame={role === "active" ? onVideoLive(layer) : undefined} onPlaying={role === "active" ? onVideoLive(layer) : undefined} showSpinner={false} clock={clock} />
      );
    }
    return <img key={layer.id} {...common} src={layer.source} alt="" draggable={false} />;
  };

  const { active, outgoing, ready } = state;
  return (
    <div className="kivo-background-layer" data-kind={active?.kind ?? "none"} data-ready={String(ready)} style={{ position: "absolute", inset: 0, overflow: "hidden", pointerEvents: "none" }}>
      {[outgoing && draw(outgoing, "outgoing", ready ? 0 : 1), active && draw(active, "active", !outgoing || ready ? 1 : 0)]}
    </div>
  );
});
