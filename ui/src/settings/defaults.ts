import { AUDIENCE, OUTPUTS_BY_NDI_ORDER } from "../bridge/outputs";
import type {
  ActiveBackground,
  AppSettings,
  CountdownSettings,
  LowerThirdModeStyle,
  LowerThirdSettings,
  MarqueeSettings,
  NdiOutputConfig,
  NoteStyle,
  ProjectorStyle,
  SongStyle,
  TeleprompterSettings,
  TransitionSpec,
  VoiceCommand,
} from "./types";

export const DEFAULT_FONT = "Inter, system-ui, sans-serif";

export const defaultTransition = (): TransitionSpec => ({
  inTransition: "fadeIn",
  outTransition: "fadeOut",
  transitionDuration: 500,
});

export const defaultTeleprompter = (): TeleprompterSettings => ({
  enabled: false,
  autoScroll: false,
  secondsPerLyric: 8,
  contextLines: 4,
  activeScale: 1,
  fadeIntensity: 0.6,
  continuousScroll: true,
  animationMode: "apple-bloom",
  transitionSpeed: 850,
});

export const defaultSongStyle = (): SongStyle => ({
  fontSize: 73,
  fontColor: "#FFFFFF",
  fontName: DEFAULT_FONT,
  fontWeight: "800",
  hAlign: "center",
  vAlign: "middle",
  shadowIntensity: 100,
  shadowColor: "#000000",
  outlineWidth: 0,
  outlineColor: "#000000",
  borderBlur: 0,
  borderFade: 0,
  lineSpacing: 1.1,
  transition: defaultTransition(),
  teleprompter: defaultTeleprompter(),
});

export const defaultNoteStyle = (): NoteStyle => {
  const { teleprompter: _t, ...rest } = defaultSongStyle();
  return { ...rest, fontWeight: "normal", transition: defaultTransition() };
};

export const defaultLowerThirdModes = (): Record<string, LowerThirdModeStyle> => ({
  speaker_tag: {
    fontSize: 36, fontColor: "#FFFFFF", fontWeight: "bold", backgroundColor: "#000000",
    backgroundOpacity: 85, alignment: "left", showBand: true, refFontSize: 22, refFontColor: "#FACC15",
  },
  scripture: {
    fontSize: 28, fontColor: "#FFFFFF", fontWeight: "normal", backgroundColor: "#000000",
    backgroundOpacity: 85, alignment: "full-width", showBand: true, refFontSize: 20, refFontColor: "#FACC15",
  },
  lyric: {
    fontSize: 42, fontColor: "#FFFFFF", fontWeight: "800", backgroundColor: "#000000",
    backgroundOpacity: 0, alignment: "center", showBand: false,
  },
  sermon_point: {
    fontSize: 48, fontColor: "#FFFFFF", fontWeight: "bold", backgroundColor: "#000000",
    backgroundOpacity: 85, alignment: "left", showBand: true, refFontSize: 24, refFontColor: "#FACC15",
  },
});

export const defaultLowerThird = (): LowerThirdSettings => ({
  enabled: false,
  position: "bottom",
  currentMode: "speaker_tag",
  modes: defaultLowerThirdModes(),
  bandOpacity: 85,
  bandColor: "#000000",
  bandHeight: "normal",
  fontSize: 36,
  fontColor: "#FFFFFF",
  fontWeight: "bold",
  refFontSize: 22,
  refFontColor: "#FACC15",
});

export const ORGANISATION_ADDRESS = "kivodex.app";

export const defaultMarquee = (): MarqueeSettings => ({
  enabled: false,
  text: `Welcome to Kivodex! | Live Streaming in 5 Minutes | Support our Ministry at ${ORGANISATION_ADDRESS}`,
  speed: "normal",
  backgroundColor: "#000000",
  textColor: "#FACC15",
  fontSize: 18,
  opacity: 85,
  borderBlur: 0,
  borderFade: 0,
});

export const defaultCountdown = (): CountdownSettings => ({
  enabled: false,
  duration: 300,
  targetTime: "12:00:00",
  mode: "duration",
  fontSize: 72,
  textColor: "#FFFFFF",
  backgroundColor: "#000000",
  opacity: 85,
  completedMessage: "Service Starting Soon",
  showHours: false,
  showSeconds: true,
  fontName: DEFAULT_FONT,
  fontWeight: "bold",
});

export const defaultProjectorStyle = (): ProjectorStyle => ({
  fontSize: 73,
  fontColor: "#FFFFFF",
  fontName: DEFAULT_FONT,
  fontWeight: "bold",
  hAlign: "center",
  vAlign: "middle",
  backgroundColor: "#1E40AF",
  shadowIntensity: 100,
  shadowColor: "#000000",
  outlineWidth: 0,
  outlineColor: "#000000",
  borderBlur: 0,
  borderFade: 0,
  lineSpacing: 1.1,
  inTransition: "fadeIn",
  outTransition: "fadeOut",
  transitionDuration: 500,
  bibleTransition: defaultTransition(),
  refFontSize: 60,
  refFontColor: "#FACC15",
  refFontName: DEFAULT_FONT,
  refFontWeight: "800",
  refFontStyle: "normal",
  refPosition: "bottom",
  verseNumberPosition: "inline",
  showVerseNumber: true,
  songStyle: defaultSongStyle(),
  noteStyle: defaultNoteStyle(),
  slideTransition: defaultTransition(),
  slideBorderBlur: 0,
  slideBorderFade: 0,
  lowerThird: defaultLowerThird(),
  marquee: defaultMarquee(),
  countdown: defaultCountdown(),
});

/** One switched-off output per window of the core's table, in the NDI order. */
export const defaultNdiOutputs = (): NdiOutputConfig[] =>
  OUTPUTS_BY_NDI_ORDER.map((o) => ({ id: `ndi-${o.type}-default`, name: o.ndi.name, enabled: false, type: o.type, resolution: "1920x1080" }));

export const defaultVoiceCommands = (): VoiceCommand[] => [
  ...["next verse", "go on", "go ahead", "continue", "move on", "carry on", "keep going"].map((phrase) => ({ phrase, action: "next" })),
  ...["previous verse", "go back", "go to the previous"].map((phrase) => ({ phrase, action: "prev" })),
  { phrase: "clear screen", action: "clear" },
  { phrase: "blackout screen", action: "blackout" },
  { phrase: "let us take our confession", action: "confession" },
];

export const defaultAppSettings = (): AppSettings => ({
  theme: "default-dark",
  animations: true,
  autoSave: true,
  autoUpdate: true,
  hardwareAcceleration: true,
  language: "en",
  displayScaling: "100%",
  aspectRatio: "16:9",
  selectedMonitor: "monitor-2",
  monitorRoles: { "monitor-2": AUDIENCE.type },
  // An override of the operator's only; the phone server names this computer's real address.
  ipAddress: "",
  port: "8080",
  voiceAutoSync: false,
  contentBackgrounds: {},
  defaultBgImage: "",
  defaultBgVideo: "",
  defaultBgAudio: "",
  selectedBibleVersion: "NKJV",
  ndiEnabled: false,
  ndiStreamName: "Kivo Output",
  ndiOutputs: defaultNdiOutputs(),
  connectedNdiSource: "",
  aiModel: "openai/gpt-4o-mini",
  sttEngine: "deepgram",
  sttModel: "nova-2",
  sttOfflineMode: false,
  voiceConfessionScripture: "Psalms 23:1-3",
  voiceConfessionText:
    "The Lord is my shepherd; I shall not want. He maketh me to lie down in green pastures: he leadeth me beside the still waters. He restoreth my soul: he leadeth me in the paths of righteousness for his name's sake.",
  voiceConfessionTrigger: "let us take our confession",
  voiceCommands: defaultVoiceCommands(),
});

export const emptyActiveBackground = (): ActiveBackground => ({
  liveBgImage: "",
  liveBgVideo: "",
  liveBgAudio: "",
  liveBgColor: "",
});
