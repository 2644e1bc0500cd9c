// A presentation in the content view: its slides.
import { PresentationSlideList } from "../panels/PresentationSlideList";
import type { LibraryFaces } from "./face";

export const slide: LibraryFaces = { list: "slides", content: PresentationSlideList };
