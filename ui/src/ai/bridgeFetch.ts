// The AI client's fetch: each request goes to the core (kivo_ai_fetch), which accepts only a POST
// to the configured chat-completions address, puts the stored key in, sends it and answers the
// status, the headers a client acts on (retry-after and the like) and the body. So the key
// never enters the page, and the page needs no AI host in its connection policy. An abort of
// the request's signal ends it in the core too (kivo_ai_cancel). A request may name the most of the
// answer its caller can use; the core refuses a larger one unread and says so.

import { ipc, type IpcRenderer } from "../bridge";

export type FetchLike = (input: string | URL | Request, init?: RequestInit) => Promise<Response>;

/** The request option that carries the most of the answer the caller can use. */
export const ANSWER_LIMIT_OPTION = "kivoAnswerLimit";

/**
 * One call's answer bound, shared by the client's repeats of that call: once the core refused an
 * answer as too large, a repeat would only fetch the same answer again, so it fails at once.
 */
export interface AnswerLimit {
  bytes: number;
  refused?: Error;
}

function answerLimitOf(init: RequestInit): AnswerLimit | undefined {
  const v = (init as Record<string, unknown>)[ANSWER_LIMIT_OPTION] as AnswerLimit | undefined;
  const n = v?.bytes;
  return typeof n === "number" && Number.isInteger(n) && n > 0 ? v : undefined;
}

const TOO_LARGE = /^The AI service's answer is larger than /;

const errorOf = (e: unknown): Error => (e instanceof Error ? e : new Error(String(e)));

function abortError(signal: AbortSignal): unknown {
  const reason = signal.reason;
  if (reason instanceof Error && reason.name === "AbortError") return reason;
  return new DOMException("The operation was aborted.", "AbortError");
}

let counter = 0;
function newRequestId(): string {
  const random = globalThis.crypto?.randomUUID?.() ?? Math.random().toString(36).slice(2);
  return `ai-${++counter}-${random}`;
}

async function bodyText(body: RequestInit["body"]): Promise<string> {
  if (body === undefined || body === null) return "";
  if (typeof body === "string") return body;
  if (body instanceof URLSearchParams) return body.toString();
  if (body instanceof Blob) return body.text();
  throw new Error("The AI client sent a body the core does not carry (text only)");
}

export function bridgeFetch(bridge: () => IpcRenderer | undefined = ipc): FetchLike {
  return async (input, init = {}) => {
    const request = input instanceof Request ? input : null;
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const method = (init.method ?? request?.method ?? "GET").toUpperCase();
    const headers: Record<string, string> = {};
    new Headers(init.headers ?? request?.headers).forEach((value, name) => {
      headers[name] = value;
    });
    const body = await bodyText(init.body ?? (request ? await request.text() : undefined));
    const signal = init.signal ?? request?.signal ?? undefined;
    if (signal?.aborted) throw abortError(signal);
    const b = bridge();
    if (!b) throw new Error("Command bridge unavailable");
    const limit = answerLimitOf(init);
    if (limit?.refused) throw limit.refused;
    const requestId = newRequestId();
    const maxAnswerBytes = limit ? Math.min(limit.bytes, 0xffffffff) : undefined;

    return new Promise<Response>((resolve, reject) => {
      const onAbort = () => {
        b.kivo_ai_cancel({ requestId }).catch(() => {});
        reject(abortError(signal!));
      };
      signal?.addEventListener("abort", onAbort, { once: true });
      b.kivo_ai_fetch({ url, method, headers, body, requestId, ...(maxAnswerBytes ? { maxAnswerBytes } : {}) }).then(
        (answer) => {
          signal?.removeEventListener("abort", onAbort);
          const status = Number(answer?.status);
          if (!Number.isInteger(status) || status < 200 || status > 599) {
            reject(new Error(`The AI service answered with the status ${answer?.status}`));
            return;
          }
          const empty = status === 204 || status === 205 || status === 304;
          const headers = new Headers();
          for (const [name, value] of Object.entries(answer.headers ?? {})) if (typeof value === "string") headers.set(name, value);
          resolve(new Response(empty ? null : String(answer.body ?? ""), { status, headers }));
        },
        (e) => {
          signal?.removeEventListener("abort", onAbort);
          const error = errorOf(e);
          if (limit && TOO_LARGE.test(error.message)) limit.refused = error;
          reject(error);
        },
      );
    });
  };
}
