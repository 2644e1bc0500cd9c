// The voice features on the console: the console's callbacks and times behind the voice path's
// interface, and the one projection service the voice hub and the detection tracks attach to.
import { bibleService } from "../bible/bibleService";
import { realClock, type Clock } from "../core/clock";
import type { LiveModel } from "../live/model";
import { stageDetectedVerse } from "../live/phone";
import { projectVoicePayload } from "../live/voice";
import { projectionBroker, type ProjectionBroker } from "../output/broker";
import { Priority } from "../output/protocol";
import { CommandRouter, VoiceAutoProjection, type VoiceBible, type VoiceConsole } from "./autoProjection";
import type { AICommandParser } from "./detection/referenceParser";

/** The console's side of the voice path, on its live model. */
export function voiceConsoleFor(model: LiveModel, broker: Pick<ProjectionBroker, "project">): VoiceConsole {
  const { logger } = model.services;
  return {
    onProject: (payload) =>
      void projectVoicePayload(model, payload, (verse, instant) => broker.project("BIBLE", { verse }, Priority.LIVE, "DISPLAY", undefined, instant)),
    onStageDetectedVerse: (entry) =>
      void stageDetectedVerse(model, {
        id: entry.id,
        book: entry.book ?? "",
        chapter: entry.chapter ?? 0,
        verse: entry.verse ?? 0,
        verseEnd: entry.verseEnd,
        reference: entry.reference,
        text: entry.text,
        version: entry.version,
      }),
    onNext: () => void model.navigateNext("voice"),
    onPrev: () => void model.navigatePrevious("voice"),
    onClear: () => model.setClear(true),
    onBlackoutToggle: (enabled) => model.setBlackout(enabled),
    onUpdateSettings: (patch) => {
      const app = { ...model.getSnapshot().appSettings, ...patch };
      model.setSettings({ appSettings: app });
      model.services.settings.saveAppSettings(app).catch((e) => logger.warn("[VoiceMode] Failed to save settings", String(e)));
    },
    settings: () => model.getSnapshot().appSettings,
    isBlackout: () => model.getSnapshot().isBlackout,
    lastManualProjection: () => model.lastManualProjection,
    lastManualInteraction: () => model.lastManualInteraction,
  };
}

export interface VoiceProjectionSetup {
  model: LiveModel;
  parser: Pick<AICommandParser, "setContext">;
  bible?: VoiceBible;
  broker?: Pick<ProjectionBroker, "project" | "clear">;
  /** Timers; the time itself is always the live model's. */
  timers?: Pick<Clock, "setTimeout" | "clearTimeout">;
}

/** The router and the projection gate on the console's model, Bible service and projection broker. */
export function createVoiceProjection(setup: VoiceProjectionSetup): { router: CommandRouter; projection: VoiceAutoProjection } {
  const { model, parser } = setup;
  const bible = setup.bible ?? bibleService;
  const broker = setup.broker ?? projectionBroker();
  const timers = setup.timers ?? realClock;
  const clock = { now: () => model.now(), setTimeout: timers.setTimeout.bind(timers), clearTimeout: timers.clearTimeout.bind(timers) };
  const logger = model.services.logger;
  const router = new CommandRouter({ bible, broker, clock, logger });
  const projection = new VoiceAutoProjection({ console: voiceConsoleFor(model, broker), router, bible, parser, clock, logger });
  return { router, projection };
}
