// Records the pages keep under the settings keys, and their built-in defaults.

export interface TransitionSpec {
  inTransition: string;
  outTransition: string;
  transitionDuration: number;
}

export interface TeleprompterSettings {
  enabled: boolean;
  autoScroll: boolean;
  secondsPerLyric: number;
  contextLines: number;
  activeScale: number;
  fadeIntensity: number;
  continuousScroll: boolean;
  animationMode: string;
  transitionSpeed: number;
}

export interface TextStyle {
  fontSize: number;
  fontColor: string;
  fontName: string;
  fontWeight: string;
  hAlign: string;
  vAlign: string;
  shadowIntensity: number;
  shadowColor: string;
  outlineWidth: number;
  outlineColor: string;
  borderBlur: number;
  borderFade: number;
  lineSpacing: number;
  transition: TransitionSpec;
}

export interface SongStyle extends TextStyle {
  teleprompter: TeleprompterSettings;
  offsetX?: number;
  offsetY?: number;
}

export type NoteStyle = TextStyle;

export type LowerThirdMode = "speaker_tag" | "scripture" | "lyric" | "sermon_point";

export interface LowerThirdModeStyle {
  fontSize: number;
  fontColor: string;
  fontWeight: string;
  backgroundColor: string;
  backgroundOpacity: number;
  alignment: string;
  showBand: boolean;
  refFontSize?: number;
  refFontColor?: string;
}

export interface LowerThirdSettings {
  enabled: boolean;
  position: string;
  currentMode: string;
  modes: Record<string, LowerThirdModeStyle>;
  bandOpacity: number;
  bandColor: string;
  bandHeight: string;
  fontSize: number;
  fontColor: string;
  fontWeight: string;
  refFontSize: number;
  refFontColor: string;
}

export interface MarqueeSettings {
  enabled: boolean;
  text: string;
  speed: string;
  backgroundColor: string;
  textColor: string;
  fontSize: number;
  opacity: number;
  borderBlur: number;
  borderFade: number;
}

export interface CountdownSettings {
  enabled: boolean;
  duration: number;
  targetTime: string;
  mode: string;
  fontSize: number;
  textColor: string;
  backgroundColor: string;
  opacity: number;
  completedMessage: string;
  showHours: boolean;
  showSeconds: boolean;
  fontName: string;
  fontWeight: string;
}

export interface ProjectorStyle {
  fontSize: number;
  fontColor: string;
  fontName: string;
  fontWeight: string;
  hAlign: string;
  vAlign: string;
  backgroundColor: string;
  shadowIntensity: number;
  shadowColor: string;
  outlineWidth: number;
  outlineColor: string;
  borderBlur: number;
  borderFade: number;
  lineSpacing: number;
  inTransition: string;
  outTransition: string;
  transitionDuration: number;
  bibleTransition: TransitionSpec;
  refFontSize: number;
  refFontColor: string;
  refFontName: string;
  refFontWeight: string;
  refFontStyle: string;
  refPosition: string;
  verseNumberPosition: string;
  showVerseNumber: boolean;
  offsetX?: number;
  offsetY?: number;
  songStyle: SongStyle;
  noteStyle: NoteStyle;
  slideTransition: TransitionSpec;
  slideBorderBlur: number;
  slideBorderFade: number;
  lowerThird: LowerThirdSettings;
  marquee: MarqueeSettings;
  countdown: CountdownSettings;
}

export interface NdiOutputConfig {
  id: string;
  name: string;
  enabled: boolean;
  type: string;
  resolution: string;
}

export interface VoiceCommand {
  phrase: string;
  action: string;
}

export interface ContentBackground {
  url: string;
  type: string;
}

export interface AppSettings {
  theme: string;
  headerTabOrder?: string[];
  panelTabOrder?: string[];
  animations: boolean;
  autoSave: boolean;
  autoUpdate: boolean;
  hardwareAcceleration: boolean;
  language: string;
  displayScaling: string;
  aspectRatio: string;
  selectedMonitor: string;
  monitorRoles: Record<string, string>;
  ipAddress: string;
  port: string;
  voiceAutoSync: boolean;
  contentBackgrounds: Record<string, ContentBackground>;
  defaultBgImage: string;
  defaultBgVideo: string;
  defaultBgAudio: string;
  selectedBibleVersion: string;
  ndiEnabled: boolean;
  ndiStreamName: string;
  ndiOutputs: NdiOutputConfig[];
  connectedNdiSource: string;
  // The AI and speech keys live in the core's key store, never here (see aiSettings.ts).
  aiModel: string;
  aiImageModel?: string;
  aiBaseUrl?: string;
  refererUrl?: string;
  lyricsSearchModel?: string;
  /** The native AI commands' whole chat-completions address; unset: the base URL's. */
  aiChatUrl?: string;
  sttEngine: string;
  sttModel: string;
  sttOfflineMode: boolean;
  voiceConfessionScripture: string;
  voiceConfessionText: string;
  voiceConfessionTrigger: string;
  voiceCommands: VoiceCommand[];
  /** The voice session's cloud tuning: the silence gate, its parameters and the idle minutes. */
  sttSilenceGate?: boolean;
  sttSilenceGateHangoverMs?: number;
  sttSilenceThreshold?: number;
  sttAutoStopMinutes?: number;
  // The speech services' addresses stand in the record too (empty: the services' own), one field
  // per address a speech provider's row names; the core reads them at start.
}

export interface ActiveBackground {
  liveBgImage: string;
  liveBgVideo: string;
  liveBgAudio: string;
  liveBgColor: string;
}
