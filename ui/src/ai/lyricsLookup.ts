// The AI lyric lookup the song editor calls: what it answers and how it fails. The lookup itself
// is AiLyricsService; the console hands it in. Without one the editor answers that none is configured.
export interface LyricsResult {
  title: string;
  artist: string;
  category: string;
  /** The slides in order, each one or more lines joined by line breaks. */
  lyrics: string[];
}

export interface AiLyricsService {
  /** Looks a song up and formats it into slides of `linesPerSlide` lines. */
  searchAndFormatLyrics(query: string, linesPerSlide: number): Promise<LyricsResult>;
}

/** The error of a lookup that has no AI service (or no key) to ask. */
export class AiNotConfiguredError extends Error {
  readonly notConfigured = true;
  constructor(message = "The AI lyric lookup is not available: no AI service is configured.") {
    super(message);
    this.name = "AiNotConfiguredError";
  }
}

/** The error of a lookup whose every model answered with nothing: the song was not found. */
export class LyricsNotFoundError extends Error {
  readonly notFound = true;
  constructor(message: string) {
    super(message);
    this.name = "LyricsNotFoundError";
  }
}

export const unconfiguredLyricsService: AiLyricsService = {
  async searchAndFormatLyrics() {
    throw new AiNotConfiguredError();
  },
};
