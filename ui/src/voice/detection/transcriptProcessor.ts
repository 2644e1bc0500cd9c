// The last-resort check after a final transcript found nothing: a semantic match against the
// verse vectors, else whether the sentence sounds biblical at all.
import type { LiveLogger } from "../../live/services";
import { BOOK_SPELLINGS } from "../../bible/bookNames";
import type { SemanticIndex, SemanticMatch } from "./detectionTracks";
import { phraseTrieSource } from "../../bible/phraseTrie";
import { TENS, UNITS, WORD_ORDINALS } from "./referenceParser";

const TAG = "[TranscriptProcessor]";
export const LAST_RESORT_THRESHOLD = 0.6;
export const LAST_RESORT_LIMIT = 10;

// The spaced abbreviations of the numbered books ("1 Sam", "2nd Cor", "3rd Jn") do not count here.
const SPACED_ABBREVIATION = /^(?:\d|\d(?:st|nd|rd)) (?:Sam|Kin|Chr|Cor|Thess|Tim|Pet|Jn)$/;
const CHECK_SPELLINGS = [...BOOK_SPELLINGS.filter((s) => !SPACED_ABBREVIATION.test(s) && s !== "Axe" && s !== "Revelations"), "Jon"];
const BOOK_WORD = new RegExp(`\\b(?:${phraseTrieSource(CHECK_SPELLINGS.map((s) => s.toLowerCase()))})\\b`, "i");
const NUMBER_WORD = [...Object.keys(UNITS), ...Object.keys(TENS), ...Object.keys(WORD_ORDINALS)].join("|");
const NUMBER_PAIR = /\b\d+(?::|\s)\d+\b/;
const CHAPTER_OR_VERSE = new RegExp(`\\b(?:chapter|verse)\\s+(?:\\d+|(?:${NUMBER_WORD})\\b)`, "i");

export interface TranscriptProcessorOptions {
  index: SemanticIndex;
  logger: LiveLogger;
}

export class TranscriptProcessor {
  lastSentText = "";
  lastSemanticResult: SemanticMatch | null = null;
  lastSemanticCandidates: SemanticMatch[] = [];
  isIndexingActive = false;

  constructor(private readonly options: TranscriptProcessorOptions) {}

  reset(): void {
    this.lastSentText = "";
  }

  setIndexingActive(active: boolean): void {
    this.isIndexingActive = active;
  }

  async shouldParseTranscript(text: string, version = "KJV", contextBook = ""): Promise<boolean> {
    const { logger, index } = this.options;
    this.lastSemanticResult = null;
    this.lastSemanticCandidates = [];
    const t = String(text ?? "").trim();
    logger.info(`${TAG} EVALUATING: ${t}`);
    if (!t) return false;
    if (t.toLowerCase() === this.lastSentText.toLowerCase()) {
      logger.info(`${TAG} REJECTED: Exact duplicate`);
      return false;
    }
    if (!this.isIndexingActive && index.isReady) {
      try {
        const indexed = await index.resolveIndexedVersion(version);
        if (indexed) {
          const query = await index.embed(t);
          let matches = contextBook ? await index.findMatches(query, indexed, LAST_RESORT_THRESHOLD, LAST_RESORT_LIMIT, contextBook) : [];
          if (matches.length === 0) matches = await index.findMatches(query, indexed, LAST_RESORT_THRESHOLD, LAST_RESORT_LIMIT);
          if (matches.length > 0) {
            const best = matches[0];
            this.lastSemanticCandidates = matches;
            this.lastSemanticResult = best;
            this.lastSentText = t;
            logger.info(
              `${TAG} ACCEPTED (semantic): ${best.book} ${best.chapter}:${best.verse} (${Math.round((best.score ?? 0) * 100)}%, ${matches.length} candidates)`,
            );
            return true;
          }
        }
      } catch (e) {
        logger.warn(`${TAG} Semantic check failed:`, e instanceof Error ? e.message : String(e));
      }
    }
    if (BOOK_WORD.test(t) || NUMBER_PAIR.test(t) || CHAPTER_OR_VERSE.test(t)) {
      this.lastSentText = t;
      logger.info(`${TAG} ACCEPTED: biblical keywords`);
      return true;
    }
    logger.info(`${TAG} REJECTED: No biblical keywords or semantic match`);
    return false;
  }
}
