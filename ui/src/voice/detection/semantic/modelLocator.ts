// Where the page finds the model: the core names the model folder and says whether the model's
// files are all in it; the page then loads them through the local-file scheme, and the ONNX
// runtime's WebAssembly file from the program's own assets.
import ortWasmUrl from "onnxruntime-web/ort-wasm-simd-threaded.wasm?url";
import { ipc, type CommandReply, type IpcRenderer } from "../../../bridge";
import { getHost, type KivoHost } from "../../../bridge/host";
import { EMBEDDING_MODEL_ID, ModelNotInstalledError, type ModelLocator } from "./embedder";

/** The model folder, and the model's files the core found in it and those it did not. */
export type ModelStatus = CommandReply<"embedding_model_status">;

const absolute = (url: string) => new URL(url, typeof document === "undefined" ? self.location.href : document.baseURI).href;

/** Asks the core for the model's files; rejects with ModelNotInstalledError when they are not all there. */
export function coreModelLocator(
  modelId = EMBEDDING_MODEL_ID,
  bridge: () => IpcRenderer | undefined = ipc,
  host: () => KivoHost | undefined = getHost,
): ModelLocator {
  return async () => {
    const b = bridge();
    const h = host();
    if (!b || !h?.convertFileSrc) throw new ModelNotInstalledError();
    const status = await b.embedding_model_status({ model: modelId });
    if (!status?.installed) throw new ModelNotInstalledError(status?.missing ?? []);
    return { modelId, modelBase: absolute(`${h.convertFileSrc(status.folder)}/`), wasmUrl: absolute(ortWasmUrl) };
  };
}
