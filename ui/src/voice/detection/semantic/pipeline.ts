// The feature-extraction pipeline of the on-device runtime, loaded from the model folder only.
// The page's main thread and the embedding worker both build theirs here.
import type { ModelLocation } from "./embedder";

type Runtime = typeof import("@huggingface/transformers");

/** One sentence in, its mean-pooled, normalised embedding out. */
export type Extract = (text: string) => Promise<Float32Array>;

/** Loads the runtime (its own chunk, fetched from the program's assets on first use). */
export function loadRuntime(): Promise<Runtime> {
  return import("@huggingface/transformers");
}

const isAddress = (base: string) => /^[a-z][a-z0-9+.-]*:/i.test(base);

/**
 * Points the runtime at the model folder with every remote source switched off, and builds the
 * pipeline. In a page every fetch the runtime makes must stay inside the model folder or be the
 * bundled WebAssembly file; anything else is refused before it leaves.
 */
export async function createExtractor(location: ModelLocation, runtime?: Runtime): Promise<Extract> {
  const rt = runtime ?? (await loadRuntime());
  const { env } = rt;
  env.allowRemoteModels = false;
  env.allowLocalModels = true;
  env.localModelPath = location.modelBase;
  env.useBrowserCache = false;
  env.useFSCache = false;
  env.useWasmCache = false;
  const wasm = env.backends.onnx.wasm;
  if (wasm) {
    wasm.numThreads = 1;
    wasm.proxy = false;
    if (location.wasmUrl) wasm.wasmPaths = { wasm: location.wasmUrl };
  }
  const base = location.modelBase;
  if (isAddress(base) && typeof fetch === "function") {
    const allowed = [base, ...(location.wasmUrl ? [location.wasmUrl] : [])];
    const plain = fetch.bind(globalThis);
    env.fetch = (input: string | URL, init?: RequestInit) => {
      const url = String(input);
      if (!allowed.some((a) => url.startsWith(a))) return Promise.reject(new Error(`Refused to fetch outside the model folder: ${url}`));
      return plain(input, init);
    };
    // The runtime probes for optional files only on disk or in a cache, never at a page address:
    // the model folder is therefore offered to it as its cache (read only).
    env.useCustomCache = true;
    env.customCache = {
      match: async (key: string | Request) => {
        const url = typeof key === "string" ? key : key.url;
        if (!url.startsWith(base)) return undefined;
        const response = await plain(url);
        return response.ok ? response : undefined;
      },
      put: async () => undefined,
    };
  }
  // Tokenizer and model are loaded one by one: the runtime's own pipeline set-up probes which
  // files exist in a way that misses files served over http, and would then load no tokenizer.
  const [tokenizer, model] = await Promise.all([
    rt.AutoTokenizer.from_pretrained(location.modelId),
    rt.AutoModel.from_pretrained(location.modelId, { dtype: "q8" }),
  ]);
  const extractor = new rt.FeatureExtractionPipeline({ task: "feature-extraction", model, tokenizer });
  return async (text: string) => {
    const out = await extractor(text, { pooling: "mean", normalize: true });
    return Float32Array.from(out.data as ArrayLike<number>);
  };
}
