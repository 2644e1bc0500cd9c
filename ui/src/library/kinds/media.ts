// The backgrounds' tab; a bookmark of a picture or video previews it without a context.
import { Image } from "lucide-react";
import type { LibraryFaces } from "./face";

export const media: LibraryFaces = {
  tab: { label: "Backgrounds", short: "Background", icon: Image, place: 3 },
  bookmark: { icon: Image },
};
