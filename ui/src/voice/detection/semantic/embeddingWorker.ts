// The embedding worker: builds the feature-extraction pipeline once, on "init", and answers
// "embed" with the sentence's vector (its buffer handed over, not copied).
/// <reference lib="webworker" />
import { createExtractor, type Extract } from "./pipeline";
import type { WorkerReply, WorkerRequest } from "./workerProtocol";

const scope = self as unknown as DedicatedWorkerGlobalScope;
let extractor: Promise<Extract> | null = null;

const reply = (message: WorkerReply, transfer: Transferable[] = []) => scope.postMessage(message, transfer);

scope.onmessage = async (event: MessageEvent<WorkerRequest>) => {
  const request = event.data;
  const id = request?.id;
  try {
    if (request?.type === "init") {
      extractor ??= createExtractor(request.location);
      await extractor;
      reply({ id, ok: true });
    } else if (request?.type === "embed") {
      if (!extractor) throw new Error("Embedding worker was not initialised");
      const vector = await (await extractor)(String(request.text ?? ""));
      reply({ id, ok: true, data: vector }, [vector.buffer]);
    } else {
      reply({ id, ok: false, error: `Unknown message type: ${(request as { type?: unknown } | undefined)?.type}` });
    }
  } catch (e) {
    reply({ id, ok: false, error: e instanceof Error ? e.message : String(e) });
  }
};
