// What went wrong with an AI request, in words an operator can act on: a refused key, a failing
// or busy service, no answer in time, an answer too large, no key at all. Every AI feature that
// shows a failure says it with these texts; the service's own message follows where it gave one.

/** The failure of a chat call made before any key was stored (AIService). */
export const NO_CLIENT_ERROR = "[AIService] API Client not initialized. Verify API Key.";
export const NO_AI_KEY_TEXT = "No AI key is stored: add one in Settings → AI Service";

const said = (e: unknown): string => {
  const body = (e as { error?: unknown } | null)?.error as { message?: unknown } | undefined;
  return body && typeof body.message === "string" ? body.message.trim() : "";
};

const withSaid = (text: string, e: unknown) => {
  const s = said(e);
  return s ? `${text}: ${s}` : text;
};

/** The words for an HTTP status the AI service answered with. */
export function statusText(status: number): string {
  if (status === 401 || status === 403) return `The AI service refused the key (HTTP ${status})`;
  if (status === 402) return "The AI service refused the request: the account has no credit left (HTTP 402)";
  if (status === 408) return "The AI service timed out (HTTP 408)";
  if (status === 429) return "The AI service is limiting requests: too many at once (HTTP 429)";
  if (status >= 500) return `The AI service failed (HTTP ${status})`;
  return `The AI service refused the request (HTTP ${status})`;
}

/** A failure of an AI request (from the chat client, the core's commands or this page) in plain words. */
export function aiFailureText(e: unknown): string {
  const err = e as { name?: unknown; message?: unknown; status?: unknown; cause?: unknown } | null;
  if (typeof err?.status === "number") return withSaid(statusText(err.status), e);
  const name = typeof err?.name === "string" ? err.name : "";
  const message = typeof err?.message === "string" ? err.message : typeof e === "string" ? e : "";
  if (message === NO_CLIENT_ERROR) return NO_AI_KEY_TEXT;
  if (name === "APIConnectionTimeoutError" || /^Request timed out\.?$/.test(message)) return "The AI service did not answer in time";
  if (err?.cause instanceof Error && /^Connection error\.?/.test(message)) return aiFailureText(err.cause);
  return message || String(e ?? "The AI request failed");
}
