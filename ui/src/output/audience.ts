// The audience window's duties around what it shows: the standby and fullscreen timings, the
// playback reports of its video to the console and the transport commands the console and the
// phones send. What it shows is decided in content/audience.
import type { MediaStatus } from "../live/types";
import type { EventName } from "../bridge";

/** The transport events of the media on an output (play, pause, stop, seek, loop). */
export type MediaCommandEvent = Extract<EventName, `remote_command_media_${string}`>;

export const STANDBY_MS = 1_800_000;
export const FULLSCREEN_DELAY_MS = 1000;
/** A playback report is sent when the position moved more than this, or play/pause changed. */
export const MEDIA_REPORT_STEP_S = 0.5;

/** A playback report; `failure` says which live clip cannot play on this window, and why. */
export type MediaReport = MediaStatus & { failure?: { name: string; reason: string } };

/** The audience video's playback reports to the console: only real moves and play/pause changes. */
export class MediaStatusReporter {
  private last: MediaStatus | null = null;

  constructor(private readonly send: (status: MediaReport) => void) {}

  /** The live clip cannot play here: the console hears it at once, with the reason. */
  failed(name: string, reason: string): void {
    this.last = null;
    this.send({ currentTime: 0, duration: 0, isPlaying: false, failure: { name, reason } });
  }

  /** The element's state at a time update, play or pause; `force` sends it whatever changed. */
  report(v: { currentTime: number; duration: number; paused: boolean }, force = false): void {
    const status: MediaStatus = {
      currentTime: Number.isFinite(v.currentTime) ? v.currentTime : 0,
      duration: Number.isFinite(v.duration) ? v.duration : 0,
      isPlaying: !v.paused,
    };
    const last = this.last;
    const moved = !last || Math.abs(status.currentTime - last.currentTime) > MEDIA_REPORT_STEP_S;
    if (!force && !moved && last && last.isPlaying === status.isPlaying) return;
    this.last = status;
    this.send(status);
  }

  /** A new clip: the next report goes out whatever it says. */
  reset(): void {
    this.last = null;
  }
}

/** The part of a media element the transport commands drive. */
export interface MediaElementLike {
  currentTime: number;
  loop: boolean;
  ended: boolean;
  muted: boolean;
  play(): Promise<void> | void;
  pause(): void;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const field = (p: unknown, k: string): unknown => (p && typeof p === "object" ? (p as Record<string, unknown>)[k] : undefined);

/** The transport commands for the audience video, by channel; nothing happens without a video. */
export function mediaCommandHandlers(
  video: () => MediaElementLike | null,
  logger: { warn(message: string, data?: unknown): void },
): Record<MediaCommandEvent, (payload?: unknown) => void> {
  const play = (v: MediaElementLike) => {
    try {
      void Promise.resolve(v.play()).catch((e) => logger.warn("[ProjectionView] Play failed:", String(e)));
    } catch (e) {
      logger.warn("[ProjectionView] Play failed:", String(e));
    }
  };
  const withVideo = (fn: (v: MediaElementLike, p: unknown) => void) => (p?: unknown) => {
    const v = video();
    if (v) fn(v, p);
  };
  return {
    remote_command_media_play: withVideo((v, p) => {
      const at = num(field(p, "position"));
      if (at !== null) v.currentTime = at;
      play(v);
    }),
    remote_command_media_pause: withVideo((v) => v.pause()),
    remote_command_media_stop: withVideo((v) => {
      v.pause();
      v.currentTime = 0;
    }),
    remote_command_media_seek: withVideo((v, p) => {
      const at = num(field(p, "position"));
      if (at !== null) v.currentTime = at;
    }),
    remote_command_media_loop: withVideo((v, p) => {
      const loop = field(p, "loop");
      if (typeof loop !== "boolean") return;
      const restart = loop && !v.loop && v.ended;
      v.loop = loop;
      if (restart) {
        v.currentTime = 0;
        play(v);
      }
    }),
  };
}
