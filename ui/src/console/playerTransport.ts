// The transport both monitor players share: position, duration and the playing flag follow the
// element; seek, skip, pause and stop act on it and tell the outputs through `send`.
import type { MediaCommandEvent } from "../output/audience";
import { useRef, useState } from "react";
import { MEDIA_CHANNEL, skipTo } from "./monitorRules";

export type SendMedia = (channel: MediaCommandEvent, payload?: unknown) => void;

type MediaEvent = { currentTarget: HTMLMediaElement };

export function usePlayerTransport(initiallyPlaying: boolean, send: SendMedia) {
  const el = useRef<HTMLMediaElement | null>(null);
  const [playing, setPlaying] = useState(initiallyPlaying);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState(0);

  /** A new item: back at its start, its length not known yet. */
  const reset = () => {
    setPlaying(initiallyPlaying);
    setPosition(0);
    setDuration(0);
  };
  const seek = (to: number) => {
    const m = el.current;
    if (!m) return;
    m.currentTime = to;
    setPosition(to);
    send(MEDIA_CHANNEL.seek, { position: to });
  };
  const skip = (delta: number) => seek(skipTo(el.current?.currentTime ?? position, delta, duration));
  const pause = () => {
    el.current?.pause();
    send(MEDIA_CHANNEL.pause);
  };
  const stop = () => {
    const m = el.current;
    if (!m) return;
    m.pause();
    m.currentTime = 0;
    setPosition(0);
    send(MEDIA_CHANNEL.stop);
  };
  const events = {
    onPlay: () => setPlaying(true),
    onPause: () => setPlaying(false),
    onTimeUpdate: (e: MediaEvent) => setPosition(e.currentTarget.currentTime),
    onLoadedMetadata: (e: MediaEvent) => setDuration(Number.isFinite(e.currentTarget.duration) ? e.currentTarget.duration : 0),
  };
  return { el, playing, position, duration, setDuration, reset, seek, skip, pause, stop, events };
}
