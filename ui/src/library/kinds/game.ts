// The games' tab has no search box.
import type { LibraryFaces } from "./face";

export const game: LibraryFaces = { search: { box: "none" } };
