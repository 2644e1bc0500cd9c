// The transport bar of the console's media players: seek bar, position, skips, play and pause,
// stop, loop and (on the live monitor) mute and volume. It draws the state it is given and
// reports each press; the player that owns it decides what a press does.
import { Pause, Play, Repeat, RotateCcw, RotateCw, Square, Volume2, VolumeX } from "lucide-react";
import type { CSSProperties } from "react";
import { clockText } from "./monitorRules";

export interface TransportState {
  playing: boolean;
  position: number;
  duration: number;
  loop: boolean;
  volume?: number;
  muted?: boolean;
}

export interface TransportProps {
  state: TransportState;
  titles: { back: string; forward: string; loopOn: string; loopOff: string };
  onSeek(position: number): void;
  onSkip(delta: number): void;
  onPlay(): void;
  onPause(): void;
  onStop(): void;
  onLoop(): void;
  /** With these the bar also offers mute and volume. */
  onMute?(): void;
  onVolume?(volume: number): void;
}

const bar: CSSProperties = {
  position: "absolute", left: 0, right: 0, bottom: 0, zIndex: 3, display: "flex", flexDirection: "column", gap: 4,
  padding: "6px 10px", background: "linear-gradient(to top, rgba(0,0,0,0.9), rgba(0,0,0,0.55))", color: "#fff", fontSize: 11,
};
const button: CSSProperties = { background: "transparent", border: 0, color: "inherit", padding: 2, cursor: "pointer", display: "inline-flex" };

export function MediaTransport({ state, titles, onSeek, onSkip, onPlay, onPause, onStop, onLoop, onMute, onVolume }: TransportProps) {
  const fraction = state.duration > 0 ? Math.min(1, state.position / state.duration) : 0;
  const muted = state.muted || state.volume === 0;
  return (
    <div className="kivo-media-transport" style={bar} onDoubleClick={(e) => e.stopPropagation()}>
      <div
        className="kivo-seek-bar"
        role="slider"
        aria-label="Seek"
        aria-valuemin={0}
        aria-valuemax={Math.round(state.duration)}
        aria-valuenow={Math.round(state.position)}
        style={{ height: 6, borderRadius: 3, background: "rgba(255,255,255,0.2)", cursor: "pointer", position: "relative" }}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          if (r.width <= 0 || !(state.duration > 0)) return;
          onSeek(Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)) * state.duration);
        }}
      >
        <div style={{ position: "absolute", left: 0, top: 0, bottom: 0, width: `${fraction * 100}%`, background: "#ef4444", borderRadius: 3 }} />
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
        <span className="kivo-media-time" style={{ fontVariantNumeric: "tabular-nums", minWidth: 70 }}>
          {clockText(state.position)} / {clockText(state.duration)}
        </span>
        <span style={{ flex: 1 }} />
        <button type="button" style={button} title={titles.back} aria-label={titles.back} onClick={() => onSkip(-10)}><RotateCcw size={14} /></button>
        {state.playing ? (
          <button type="button" style={button} title="Pause" aria-label="Pause" onClick={onPause}><Pause size={14} /></button>
        ) : (
          <button type="button" style={button} title="Play" aria-label="Play" onClick={onPlay}><Play size={14} /></button>
        )}
        <button type="button" style={button} title={titles.forward} aria-label={titles.forward} onClick={() => onSkip(10)}><RotateCw size={14} /></button>
        <button type="button" style={button} title="Stop" aria-label="Stop" onClick={onStop}><Square size={14} /></button>
        <button type="button" style={{ ...button, color: state.loop ? "#22c55e" : "inherit" }} aria-pressed={state.loop}
          title={state.loop ? titles.loopOn : titles.loopOff} onClick={onLoop}><Repeat size={14} /></button>
        {onMute && (
          <button type="button" style={button} title={muted ? "Unmute" : "Mute"} aria-label={muted ? "Unmute" : "Mute"} onClick={onMute}>
            {muted ? <VolumeX size={14} /> : <Volume2 size={14} />}
          </button>
        )}
        {onVolume && (
          <input type="range" aria-label="Volume" title="Volume" min={0} max={1} step={0.05} value={muted ? 0 : state.volume ?? 1}
            style={{ width: 70 }} onChange={(e) => onVolume(Number(e.currentTarget.value))} />
        )}
      </div>
    </div>
  );
}
