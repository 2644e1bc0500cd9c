// The messages between the page and the embedding worker. Requests carry increasing ids, so
// replies may come back in any order.
import type { ModelLocation } from "./embedder";

export type WorkerRequest =
  | { id: number; type: "init"; location: ModelLocation }
  | { id: number; type: "embed"; text: string };

export type WorkerReply = { id: number; ok: true; data?: Float32Array } | { id: number; ok: false; error?: string };
