// What bench/semantic measures in Node: the scan of a version's vectors and its memory.
export { VectorDB, VersionVectors, cosineSimilarity } from "./vectorDb";
export { standInVector, StandInEmbedder } from "./testing/standInEmbedder";
