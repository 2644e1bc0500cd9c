// Stored records come back complete: each is laid over its defaults.

import {
  defaultAppSettings,
  defaultLowerThird,
  defaultNdiOutputs,
  defaultProjectorStyle,
} from "./defaults";
import type { AppSettings, LowerThirdSettings, ProjectorStyle } from "./types";

type Rec = Record<string, unknown>;

const isRecord = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);

/** The defaults overlaid by the stored record's fields (one level); a non-record leaves the defaults. */
function over<T extends object>(defaults: T, stored: unknown): T {
  return isRecord(stored) ? ({ ...defaults, ...stored } as T) : defaults;
}

/** A stored lower third without modes takes the defaults and their modes; one with modes is kept as stored. */
export function mergeLowerThird(stored: unknown): LowerThirdSettings {
  if (isRecord(stored) && isRecord(stored.modes)) return stored as unknown as LowerThirdSettings;
  return { ...over(defaultLowerThird(), stored), modes: defaultLowerThird().modes };
}

export function mergeProjectorStyle(stored: unknown): ProjectorStyle {
  const d = defaultProjectorStyle();
  const s: Rec = isRecord(stored) ? stored : {};
  const style = over(d, s);
  style.bibleTransition = over(d.bibleTransition, s.bibleTransition);
  const song: Rec = isRecord(s.songStyle) ? s.songStyle : {};
  style.songStyle = {
    ...over(d.songStyle, song),
    transition: over(d.songStyle.transition, song.transition),
    teleprompter: over(d.songStyle.teleprompter, song.teleprompter),
  };
  const note: Rec = isRecord(s.noteStyle) ? s.noteStyle : {};
  style.noteStyle = { ...over(d.noteStyle, note), transition: over(d.noteStyle.transition, note.transition) };
  style.slideTransition = over(d.slideTransition, s.slideTransition);
  style.lowerThird = "lowerThird" in s ? mergeLowerThird(s.lowerThird) : d.lowerThird;
  // The ticker and the countdown merge field by field like the other sub-records, so that a
  // partly stored one still has its speed, colours and messages.
  style.marquee = over(d.marquee, s.marquee);
  style.countdown = over(d.countdown, s.countdown);
  return style;
}

export function mergeAppSettings(stored: unknown): AppSettings {
  const settings = over(defaultAppSettings(), stored);
  if (!Array.isArray(settings.ndiOutputs) || settings.ndiOutputs.length === 0) {
    settings.ndiOutputs = defaultNdiOutputs();
  }
  return settings;
}
