// The media player's tab.
import { Film } from "lucide-react";
import type { LibraryFaces } from "./face";

export const mediaPlayer: LibraryFaces = { tab: { label: "Media Player", short: "Media", icon: Film, place: 4 } };
