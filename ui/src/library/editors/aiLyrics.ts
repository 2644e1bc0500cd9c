// The AI lyric lookup the song editor calls. The AI features come with their own service; until
// one is configured, the lookup answers that it is not.
export interface LyricsResult {
  title: string;
  artist?: string;
  category?: string;
  slides: string[];
}

export interface AiLyricsService {
  /** Looks a song up and formats it into slides of `linesPerSlide` lines. */
  searchAndFormatLyrics(query: string, linesPerSlide: number): Promise<LyricsResult>;
}

/** The error of a lookup that has no AI service to ask. */
export class AiNotConfiguredError extends Error {
  readonly notConfigured = true;
  constructor() {
    super("The AI lyric lookup is not available yet: no AI service is configured.");
    this.name = "AiNotConfiguredError";
  }
}

export const unconfiguredLyricsService: AiLyricsService = {
  async searchAndFormatLyrics() {
    throw new AiNotConfiguredError();
  },
};
