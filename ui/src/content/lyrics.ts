// The lyrics of a song record, read the one way every surface reads them.

/** The lyrics of a song record: its list, or its text split at blank lines. */
export function lyricsOf(song: unknown): string[] {
  const lyrics = (song as { lyrics?: unknown } | null | undefined)?.lyrics;
  if (Array.isArray(lyrics)) return lyrics.map((l) => (typeof l === "string" ? l : String(l ?? "")));
  if (typeof lyrics === "string") return lyrics.split(/\n\s*\n/).map((l) => l.trim()).filter(Boolean);
  return [];
}
