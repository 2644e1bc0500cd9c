// The games' sound in the console: effect files (preloaded, let go when the page is done with
// them), Web Audio tones and speech. Every failure is silent: a game never waits for its sound.
// Output pages never get a sound service.
import { releaseMediaElement } from "../../media/thumbs";

export interface ToneStep {
  freq: number;
  duration: number;
  wave?: "sine" | "square" | "sawtooth" | "triangle";
}

export interface SpeakOptions {
  rate?: number;
  pitch?: number;
}

export interface SoundService {
  /** Loads effect files ahead of their first use. */
  preload(urls: readonly string[]): void;
  /** Plays an effect file from its start; `loop` keeps it going until `stopEffect`. */
  effect(url: string, opts?: { loop?: boolean; volume?: number }): void;
  stopEffect(url: string): void;
  /** Plays tones one after another. */
  tones(steps: readonly ToneStep[]): void;
  speak(text: string, opts?: SpeakOptions): void;
  /** Stops every effect, tone and utterance. */
  stopAll(): void;
  /** Stops everything and lets every preloaded file go. */
  dispose(): void;
}

/** What a test sees of the sound a game asked for, in order. */
export class RecordingSound implements SoundService {
  readonly calls: string[] = [];
  preload(urls: readonly string[]): void {
    this.calls.push(`preload ${urls.join(" ")}`);
  }
  effect(url: string, opts?: { loop?: boolean }): void {
    this.calls.push(`effect ${url}${opts?.loop ? " loop" : ""}`);
  }
  stopEffect(url: string): void {
    this.calls.push(`stop ${url}`);
  }
  tones(steps: readonly ToneStep[]): void {
    this.calls.push(`tones ${steps.map((s) => `${s.freq}/${s.duration}`).join(" ")}`);
  }
  speak(text: string): void {
    this.calls.push(`speak ${text}`);
  }
  stopAll(): void {
    this.calls.push("stopAll");
  }
  dispose(): void {
    this.calls.push("dispose");
  }
}

type AudioContextCtor = new () => AudioContext;

/** The page's sound: HTML audio elements for files, one AudioContext made on first tone, speechSynthesis. */
export function createPageSound(win: Window & typeof globalThis = window): SoundService {
  const elements = new Map<string, HTMLAudioElement>();
  let context: AudioContext | null = null;
  const oscillators = new Set<OscillatorNode>();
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
    el.src = url;
    elements.set(url, el);
    return el;
  };
  const stopTones = () => {
    for (const o of oscillators) quiet(() => o.stop());
    oscillators.clear();
  };
  const service: SoundService = {
    preload: (urls) => urls.forEach((u) => quiet(() => void element(u))),
    effect: (url, opts) =>
      quiet(() => {
        const el = element(url);
        el.loop = !!opts?.loop;
        el.volume = opts?.volume ?? 1;
        el.currentTime = 0;
        void el.play()?.catch(() => {});
      }),
    stopEffect: (url) => quiet(() => elements.get(url)?.pause()),
    tones: (steps) =>
      quiet(() => {
        const Ctor = (win as unknown as { AudioContext?: AudioContextCtor }).AudioContext;
        if (!Ctor) return;
        context ??= new Ctor();
        const ctx = context;
        void ctx.resume?.().catch(() => {});
        let at = ctx.currentTime;
        for (const step of steps) {
          const osc = ctx.createOscillator();
          const gain = ctx.createGain();
          osc.type = step.wave ?? "sine";
          osc.frequency.setValueAtTime(step.freq, at);
          gain.gain.setValueAtTime(0.25, at);
          gain.gain.exponentialRampToValueAtTime(0.001, at + step.duration);
          osc.connect(gain).connect(ctx.destination);
          osc.start(at);
          osc.stop(at + step.duration);
          oscillators.add(osc);
          osc.onended = () => oscillators.delete(osc);
          at += step.duration;
        }
      }),
    speak: (text, opts) =>
      quiet(() => {
        const synth = win.speechSynthesis;
        if (!synth || typeof win.SpeechSynthesisUtterance !== "function") return;
        const u = new win.SpeechSynthesisUtterance(text);
        u.rate = opts?.rate ?? 1;
        u.pitch = opts?.pitch ?? 1;
        synth.speak(u);
      }),
    stopAll: () => {
      for (const el of elements.values()) quiet(() => el.pause());
      stopTones();
      quiet(() => win.speechSynthesis?.cancel());
    },
    dispose: () => {
      service.stopAll();
      for (const el of elements.values()) releaseMediaElement(el);
      elements.clear();
      const ctx = context;
      context = null;
      if (ctx) quiet(() => void ctx.close().catch(() => {}));
    },
  };
  return service;
}
