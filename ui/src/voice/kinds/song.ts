// A song's bookmark in the voice hub: "Project Live" puts the song live at its slide.
import type { VoiceFaces } from "./face";

export const song: VoiceFaces = { projectAs: "lyrics" };
