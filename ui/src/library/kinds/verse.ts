// The Bible's tab brings its own search box, by reference or by text.
import type { LibraryFaces } from "./face";

export const verse: LibraryFaces = {
  search: {
    box: "own",
    hint: (mode) => (mode === "reference" ? "John 3:16... (Press ESC key to clear)" : "Search scriptures... (Press ESC key to clear)"),
  },
};
