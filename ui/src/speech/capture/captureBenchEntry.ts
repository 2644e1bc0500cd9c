// What bench/voice_capture measures: the offline provider's page-side work on microphone chunks
// (resampling, the utterance detector, WAV packing) and the command bridge's wire form of a WAV.
export { WhisperCppProvider, encodeWav, resampleTo16k } from "../providers/whispercpp";
export { createIpcRenderer, toWire } from "../../bridge";
export { FakeHost } from "../../bridge/fakeHost";
