// The games' sound in the console: effect files (preloaded, let go when the game that used them
// is left), Web Audio tones and speech. Every failure is silent: a game never waits for its sound.
// Output pages never get a sound service. Effect files are paths of the page build, played from
// the address the host gives them.
import { bundledMediaUrl } from "../../content/mediaLocation";
import { keepPlaying } from "../../content/playback";
import { releaseMediaElement } from "../../media/thumbs";

export interface ToneStep {
  freq: number;
  duration: number;
  wave?: "sine" | "square" | "sawtooth" | "triangle";
  /** Offset from now (s) at which the step starts; absent: right after the step before. */
  start?: number;
  /** Glide target (Hz), reached linearly by the end of the step. */
  freq2?: number;
  /** Starting gain (0.25 when absent). */
  level?: number;
  /**
   * Seconds the step runs past its duration (0 when absent): the fade ends half-way into it, the
   * oscillator stops at its end.
   */
  tail?: number;
}

export interface SpeakOptions {
  rate?: number;
  pitch?: number;
}

/** Where a sound that could not play is reported; without it the failure passes silently. */
export interface FailureReport {
  onError?(error: unknown): void;
}

export interface SoundService {
  /** Loads effect files ahead of their first use. */
  preload(urls: readonly string[]): void;
  /** Plays an effect file from its start; `loop` keeps it going until `stopEffect`. */
  effect(url: string, opts?: { loop?: boolean; volume?: number } & FailureReport): void;
  stopEffect(url: string): void;
  /** Plays tones one after another, or each at its own start offset; gives what stops them. */
  tones(steps: readonly ToneStep[], opts?: FailureReport): () => void;
  /** Speaks a text, cutting off any utterance still going. */
  speak(text: string, opts?: SpeakOptions): void;
  /** Cuts off the utterance going and those waiting. */
  stopSpeech(): void;
  /** Stops every effect, tone and utterance. */
  stopAll(): void;
  /** Stops these effect files and lets them go; a later use loads them again. */
  release(urls: readonly string[]): void;
  /**
   * Stops everything and lets every file and the audio context go, so that nothing holds a sound
   * stream open; the next sound makes what it needs again.
   */
  dispose(): void;
}

/** What a test sees of the sound a game asked for, in order. */
export class RecordingSound implements SoundService {
  readonly calls: string[] = [];
  /** Every tone list asked for, whole. */
  readonly toneLists: ToneStep[][] = [];
  /** Every utterance with its options. */
  readonly utterances: { text: string; opts?: SpeakOptions }[] = [];
  /** Effect files whose playback fails, as a refused `play()` does: reported a moment later. */
  readonly failing = new Set<string>();
  preload(urls: readonly string[]): void {
    this.calls.push(`preload ${urls.join(" ")}`);
  }
  effect(url: string, opts?: { loop?: boolean } & FailureReport): void {
    this.calls.push(`effect ${url}${opts?.loop ? " loop" : ""}`);
    if (this.failing.has(url)) void Promise.resolve().then(() => opts?.onError?.(new Error(`playback of ${url} refused`)));
  }
  stopEffect(url: string): void {
    this.calls.push(`stop ${url}`);
  }
  tones(steps: readonly ToneStep[]): () => void {
    const text = steps.map((s) => `${s.freq}/${s.duration}`).join(" ");
    this.calls.push(`tones ${text}`);
    this.toneLists.push([...steps]);
    return () => void this.calls.push(`stop tones ${text}`);
  }
  speak(text: string, opts?: SpeakOptions): void {
    this.calls.push(`speak ${text}`);
    this.utterances.push({ text, opts });
  }
  stopSpeech(): void {
    this.calls.push("stopSpeech");
  }
  stopAll(): void {
    this.calls.push("stopAll");
  }
  release(urls: readonly string[]): void {
    this.calls.push(`release ${urls.join(" ")}`);
  }
  dispose(): void {
    this.calls.push("dispose");
  }
}

type AudioContextCtor = new () => AudioContext;

/** How long the audio context keeps running after its last tone ended, before it is suspended. */
export const TONE_REST_MS = 3000;

/**
 * The page's sound: HTML audio elements for files, one AudioContext made on first tone, speechSynthesis.
 * A running context and a loaded element each keep a stream of the sound server open (a running
 * context keeps rendering silence at a cost to the processor), so both are let go on `dispose`; and
 * a context whose tones have all ended is suspended a few seconds later (a game shown between its
 * tones renders no silence), and resumed by the next tone.
 */
export function createPageSound(win: Window & typeof globalThis = window): SoundService {
  const elements = new Map<string, HTMLAudioElement>();
  let context: AudioContext | null = null;
  const oscillators = new Set<OscillatorNode>();
  // The page's own timers; a stand-in window without them (a test's) uses the global ones.
  type Timer = ReturnType<typeof setTimeout> | number;
  let resting: Timer | undefined;
  const setTimer = (fn: () => void, ms: number): Timer => (typeof win.setTimeout === "function" ? win.setTimeout(fn, ms) : setTimeout(fn, ms));
  const clearTimer = (id: Timer | undefined) => (typeof win.clearTimeout === "function" ? win.clearTimeout(id as number) : clearTimeout(id));
  const quiet = (fn: () => void) => {
    try {
      fn();
    } catch {
      // no audio device, a refused file or no speech: the game goes on without sound
    }
  };
  const element = (url: string): HTMLAudioElement => {
    const have = elements.get(url);
    if (have) return have;
    const el = new win.Audio();
    el.preload = "auto";
    el.src = bundledMediaUrl(url);
    keepPlaying(el, win);
    elements.set(url, el);
    return el;
  };
  /** With no tone left, the context is suspended a while later unless a tone comes first. */
  const restLater = () => {
    if (oscillators.size > 0 || !context || resting !== undefined) return;
    resting = setTimer(() => {
      resting = undefined;
      const ctx = context;
      if (ctx && oscillators.size === 0 && ctx.state === "running") void ctx.suspend?.().catch(() => {});
    }, TONE_REST_MS);
  };
  const ended = (o: OscillatorNode) => {
    oscillators.delete(o);
    restLater();
  };
  const stopTones = () => {
    for (const o of oscillators) quiet(() => o.stop());
    oscillators.clear();
    restLater();
  };
  const service: SoundService = {
    preload: (urls) => urls.forEach((u) => quiet(() => void element(u))),
    effect: (url, opts) => {
      const failed = (e: unknown) => quiet(() => opts?.onError?.(e));
      try {
        const el = element(url);
        el.loop = !!opts?.loop;
        el.volume = opts?.volume ?? 1;
        el.currentTime = 0;
        void el.play()?.catch(failed);
      } catch (e) {
        failed(e);
      }
    },
    stopEffect: (url) => quiet(() => elements.get(url)?.pause()),
    tones: (steps, opts) => {
      const mine: OscillatorNode[] = [];
      const stop = () => {
        for (const o of mine) {
          quiet(() => o.stop());
          oscillators.delete(o);
        }
        restLater();
      };
      try {
        const Ctor = (win as unknown as { AudioContext?: AudioContextCtor }).AudioContext;
        if (!Ctor) return stop;
        context ??= new Ctor();
        const ctx = context;
        clearTimer(resting);
        resting = undefined;
        if (ctx.state === "suspended") void ctx.resume?.().catch(() => {});
        const now = ctx.currentTime;
        let next = now;
        for (const step of steps) {
          const at = step.start === undefined ? next : now + step.start;
          const end = at + step.duration;
          const tail = step.tail ?? 0;
          const osc = ctx.createOscillator();
          const gain = ctx.createGain();
          osc.type = step.wave ?? "sine";
          osc.frequency.setValueAtTime(step.freq, at);
          if (step.freq2 !== undefined) osc.frequency.linearRampToValueAtTime(step.freq2, end);
          gain.gain.setValueAtTime(step.level ?? 0.25, at);
          gain.gain.exponentialRampToValueAtTime(0.001, end + tail / 2);
          osc.connect(gain).connect(ctx.destination);
          osc.start(at);
          osc.stop(end + tail);
          oscillators.add(osc);
          mine.push(osc);
          osc.onended = () => ended(osc);
          next = end;
        }
      } catch (e) {
        quiet(() => opts?.onError?.(e));
      }
      return stop;
    },
    speak: (text, opts) =>
      quiet(() => {
        const synth = win.speechSynthesis;
        if (!synth || typeof win.SpeechSynthesisUtterance !== "function") return;
        synth.cancel();
        const u = new win.SpeechSynthesisUtterance(text);
        u.rate = opts?.rate ?? 1;
        u.pitch = opts?.pitch ?? 1;
        synth.speak(u);
      }),
    stopSpeech: () => quiet(() => win.speechSynthesis?.cancel()),
    stopAll: () => {
      for (const el of elements.values()) quiet(() => el.pause());
      stopTones();
      service.stopSpeech();
    },
    release: (urls) => {
      for (const url of urls) {
        releaseMediaElement(elements.get(url));
        elements.delete(url);
      }
    },
    dispose: () => {
      service.stopAll();
      for (const el of elements.values()) releaseMediaElement(el);
      elements.clear();
      const ctx = context;
      context = null;
      clearTimer(resting);
      resting = undefined;
      if (ctx) quiet(() => void ctx.close().catch(() => {}));
    },
  };
  return service;
}

/**
 * One game's share of the page's sound: what it plays goes through the page's service, and its
 * `stopAll` and `dispose` stop only what this game started (its effect files, its tones, and the
 * speech when the last utterance was its own), so a game left never silences the one still live.
 * `dispose` also lets go of every file the game loaded.
 */
export function scopedSound(page: () => SoundService): SoundService {
  const effects = new Set<string>();
  const loaded = new Set<string>();
  const toneStops = new Set<() => void>();
  const scope: SoundService = {
    preload: (urls) => {
      for (const url of urls) loaded.add(url);
      page().preload(urls);
    },
    effect: (url, opts) => {
      effects.add(url);
      loaded.add(url);
      page().effect(url, opts);
    },
    stopEffect: (url) => page().stopEffect(url),
    tones: (steps, opts) => {
      const stop = page().tones(steps, opts);
      toneStops.add(stop);
      return () => {
        toneStops.delete(stop);
        stop();
      };
    },
    speak: (text, opts) => {
      lastSpeaker.set(page(), scope);
      page().speak(text, opts);
    },
    stopSpeech: () => {
      if (lastSpeaker.get(page()) === scope) page().stopSpeech();
    },
    stopAll: () => {
      for (const url of effects) page().stopEffect(url);
      for (const stop of toneStops) stop();
      toneStops.clear();
      scope.stopSpeech();
    },
    release: (urls) => {
      for (const url of urls) {
        effects.delete(url);
        loaded.delete(url);
      }
      page().release(urls);
    },
    dispose: () => {
      scope.stopAll();
      if (loaded.size > 0) page().release([...loaded]);
      effects.clear();
      loaded.clear();
    },
  };
  return scope;
}

/** Which game spoke last through a page's sound. */
const lastSpeaker = new WeakMap<SoundService, SoundService>();
