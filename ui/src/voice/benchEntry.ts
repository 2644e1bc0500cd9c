// What bench/voice_parse measures: the local parser and the bare book-name scan.
export { AICommandParser } from "./referenceParser";
export { findBookName } from "./bookNames";
