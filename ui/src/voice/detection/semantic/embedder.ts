// What every sentence embedder offers, where the model files are found, and the one text the
// operator sees when they are not there.

/** Turns a sentence into a unit vector. */
export interface Embedder {
  embed(text: string): Promise<Float32Array>;
}

/** The sentence-embedding model the voice features use; its files live in the model folder under this id. */
export const EMBEDDING_MODEL_ID = "Xenova/all-MiniLM-L6-v2";

export const MODEL_NOT_INSTALLED = "Semantic search unavailable: model not installed";

export class ModelNotInstalledError extends Error {
  constructor(readonly missing: readonly string[] = []) {
    super(MODEL_NOT_INSTALLED);
    this.name = "ModelNotInstalledError";
  }
}

export const isModelNotInstalled = (e: unknown): e is ModelNotInstalledError =>
  e instanceof ModelNotInstalledError || (e as { name?: unknown } | null)?.name === "ModelNotInstalledError";

/** Where the runtime loads one model from. */
export interface ModelLocation {
  modelId: string;
  /** The folder holding `<modelId>/…`: a page address ending in "/" in a page, a folder path in Node. */
  modelBase: string;
  /** The address of the ONNX runtime's WebAssembly file; none where the runtime finds its own (Node). */
  wasmUrl?: string;
}

/** Finds the installed model; rejects with ModelNotInstalledError when its files are not there. */
export type ModelLocator = () => Promise<ModelLocation>;
