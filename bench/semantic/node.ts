// What run.mjs loads in Node: the page's store of verse vectors and the shared measuring code.
export { VectorDB, VersionVectors } from "../../ui/src/voice/detection/semantic/vectorDb";
export { scansInWasm } from "../../ui/src/voice/detection/semantic/versionVectors";
export * from "./measure";
