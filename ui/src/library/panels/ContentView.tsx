// The content view beside the library panel: the view of the selected tab's kind (the lyric
// slides of a song, the paragraphs of a note, the slides of a presentation; library/kinds), each
// a card that previews on a click and goes live on a second click or its GO LIVE button.
import { libraryFaces } from "../kinds";
import type { ContentViewProps } from "./cards";

export type { ContentViewProps } from "./cards";

export function ContentView(props: ContentViewProps) {
  const View = libraryFaces(props.activeTab)?.content;
  return View ? <View {...props} /> : null;
}
