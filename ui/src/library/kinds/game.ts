// The games' tab has no search box.
import { Gamepad2 } from "lucide-react";
import type { LibraryFaces } from "./face";

export const game: LibraryFaces = { tab: { label: "Games", short: "Games", icon: Gamepad2, place: 7 }, search: { box: "none" } };
