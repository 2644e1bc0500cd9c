// What each output page does besides drawing. The windows of the core's table name the page they
// show; a window decides nothing by its own type here, only by its page.
import { outputWindow, type OutputPageName } from "../bridge/outputs";

export interface OutputPageRules {
  /** Follows the console's preview side as well, starting on the Bible preview. */
  followsPreview: boolean;
  /** Announces itself on the projection channel when it starts. */
  announces: boolean;
  /** Its key presses step the show. */
  stepsShow: boolean;
  /** Draws the live game; a page that does not neither hears the game's ticks nor keeps its state. */
  showsGame: boolean;
  /** Names its window's size when it asks for the state: the console's live monitor draws at it. */
  namesScreen: boolean;
}

export const OUTPUT_PAGES: Readonly<Record<OutputPageName, OutputPageRules>> = {
  audience: { followsPreview: false, announces: true, stepsShow: true, showsGame: true, namesScreen: true },
  "stage-display": { followsPreview: true, announces: false, stepsShow: false, showsGame: false, namesScreen: false },
  "lower-third": { followsPreview: false, announces: false, stepsShow: false, showsGame: false, namesScreen: false },
};

/** The rules of the page a window shows; the audience projection's for any other text. */
export function pageRules(type: string | null | undefined): OutputPageRules {
  return OUTPUT_PAGES[outputWindow(type).page];
}
