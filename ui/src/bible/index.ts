// The pages' Bible module: book tables, reference parsing and suggestions, formatting helpers,
// version tables and the shared Bible data service.
export * from "./books";
export * from "./reference";
export * from "./suggestions";
export * from "./verseFormat";
export * from "./versions";
export * from "./types";
export * from "./bridge";
export { BibleService, bibleService, MAX_RESULTS, SANITIZED_KEY } from "./bibleService";
export type { SearchResult, VersionMetadata, BibleServiceOptions } from "./bibleService";
export { BibleUploadError, leadingNumber, readBibleJson } from "./bibleFile";
export type { UploadFile } from "./bibleFile";
export { ReferenceSuggestions } from "./ReferenceSuggestions";
export type { ReferenceSuggestionsProps } from "./ReferenceSuggestions";
