// The voice hub on the console page: the page's Bible and bookmark services, page storage, the
// real clock, toasts, the detection over the page's AI service and vector store, and the page's
// speech session.
import { useMemo } from "react";
import { ipc } from "../../bridge";
import { bibleService } from "../../bible/bibleService";
import { realClock } from "../../core/clock";
import { toast } from "../../core/Toaster";
import { bookmarkService } from "../../library/bookmarks";
import type { LiveModel } from "../../live/model";
import { aiService } from "../../ai";
import { AI_DEFAULTS } from "../../settings/aiSettings";
import { VoiceDetection } from "../detection/detectionSetup";
import { SpokenCommands } from "../detection/spokenCommands";
import { pageVoiceSessionFactory } from "../../speech/session/pageSession";
import type { HubDeps, HubDetection } from "./deps";
import { pageStorage } from "./hubRules";
import { VoiceModeHub } from "./VoiceModeHub";

export interface PageVoiceHubProps {
  model: LiveModel;
  onDisable(): void;
  onMinimise?(): void;
  micOn?: boolean;
  onMicChange?(on: boolean): void;
  front?: boolean;
}

/** The detection as the hub uses it. */
export function asHubDetection(d: VoiceDetection): HubDetection {
  return {
    parser: d.parser,
    getSnapshot: () => d.getSnapshot(),
    subscribe: (l) => d.subscribe(l),
    setParaphraseEnabled: (on) => d.setParaphraseEnabled(on),
    prepareIndex: () => d.prepareIndex(),
    handleTranscript: (text, flags) => d.handleTranscript(text, flags),
    clearTranscript: () => d.dispatch.clearTranscript(),
    stopSession: () => d.stopSession(),
    destroy: () => d.destroy(),
  };
}

export function pageHubDeps(model: LiveModel): HubDeps {
  const logger = model.services.logger;
  // The session configures the AI of the detection it runs beside: the key reaches the AI service
  // through the detection's parser, the model and addresses directly.
  let detection: VoiceDetection | null = null;
  const ai = {
    parser: { setApiKey: (key: Parameters<VoiceDetection["parser"]["setApiKey"]>[0]) => detection?.parser.setApiKey(key) },
    service: aiService,
    defaults: { baseURL: AI_DEFAULTS.baseURL, referer: AI_DEFAULTS.referer },
  };
  return {
    bible: bibleService,
    bookmarks: bookmarkService,
    storage: pageStorage(),
    clock: realClock,
    notify: {
      success: (title, description) => void toast.success(title, description ? { description } : undefined),
      message: (title) => void toast(title),
      error: (title) => void toast.error(title),
    },
    createDetection: (projection, router): HubDetection => {
      const commands = new SpokenCommands({ logger, now: () => model.now(), run: (a) => void projection.runVoiceAction(a) });
      detection = new VoiceDetection({ ai: aiService, projection, router, commands, settings: () => model.getSnapshot().appSettings, logger });
      return asHubDetection(detection);
    },
    createSession: (context) => pageVoiceSessionFactory(model, { onMicChange: context.onMicChange, wipe: context.wipe, ai })(context),
    listen: (channel, listener) => ipc()?.on(channel, listener) ?? (() => {}),
  };
}

export function PageVoiceHub(props: PageVoiceHubProps) {
  const deps = useMemo(() => pageHubDeps(props.model), [props.model]);
  const { micOn = false, onMicChange = () => {}, front = true } = props;
  return <VoiceModeHub model={props.model} deps={deps} onDisable={props.onDisable} onMinimise={props.onMinimise} micOn={micOn} onMicChange={onMicChange} front={front} />;
}
