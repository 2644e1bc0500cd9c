// The page's one chat client for the AI service. It holds the AI configuration and a
// chat-completions client (npm openai) built from it, and offers `chat` to the slide breakdown
// and the AI detection tracks. The client sends through the core (bridgeFetch): the page holds
// only whether a key is stored and its length, never the key itself.

import OpenAI from "openai";
import { PageLogger } from "../core/PageLogger";
import { AI_DEFAULTS, NO_KEY, type StoredKey } from "../settings/aiSettings";
import { ANSWER_LIMIT_OPTION, bridgeFetch, type AnswerLimit, type FetchLike } from "./bridgeFetch";
import { NO_CLIENT_ERROR } from "./aiFailure";

const TAG = "[AIService]";
/** What the client puts in its Authorization header; the core replaces it with the stored key. */
export const CORE_HELD_KEY = "stored-in-the-core";
export { NO_CLIENT_ERROR };

/**
 * The most of an answer a call reads, when the caller names no bound: room for the reply's
 * envelope and, per answer token, far more text than a token ever holds (escaped as JSON).
 */
export function answerLimit(maxTokens: number | undefined): number {
  return maxTokens ? 32 * 1024 + maxTokens * 128 : 1024 * 1024;
}

export interface AIConfig {
  /** Whether the core holds an AI key, and its length (for log lines). */
  key: StoredKey;
  model: string;
  baseURL?: string;
  referer?: string;
}

export interface ChatOptions {
  model?: string;
  system?: string;
  temperature?: number;
  maxTokens?: number;
  jsonMode?: boolean;
  signal?: AbortSignal;
  /** The most of the answer the caller can use, in bytes; else `answerLimit(maxTokens)`. */
  maxAnswerBytes?: number;
}

export interface AILogger {
  info(message: string, data?: unknown): void;
  warn(message: string, data?: unknown): void;
  error(message: string, data?: unknown): void;
}

export interface ClientOptions {
  apiKey: string;
  baseURL: string;
  defaultHeaders: Record<string, string>;
  dangerouslyAllowBrowser: true;
  maxRetries: number;
  timeout: number;
  fetch: FetchLike;
}

export interface AIServiceDeps {
  fetch?: FetchLike;
  logger?: AILogger;
  /** Builds the chat-completions client (tests count the builds). */
  makeClient?: (options: ClientOptions) => OpenAI;
}

// The client's own abort error keeps the name "Error"; its class tells it.
const isAbort = (e: unknown) => {
  const name = (e as { name?: unknown } | null)?.name;
  return e instanceof OpenAI.APIUserAbortError || name === "AbortError" || name === "APIUserAbortError";
};

const jsonText = (v: unknown): string => {
  try {
    return JSON.stringify(v) ?? String(v);
  } catch {
    return String(v);
  }
};

export class AIService {
  private cfg: AIConfig = { key: NO_KEY, model: AI_DEFAULTS.textModel };
  private client: OpenAI | null = null;
  private readonly fetch: FetchLike;
  private readonly log: AILogger;
  private readonly makeClient: (options: ClientOptions) => OpenAI;

  constructor(deps: AIServiceDeps = {}) {
    this.fetch = deps.fetch ?? bridgeFetch();
    this.log = deps.logger ?? PageLogger;
    this.makeClient = deps.makeClient ?? ((options) => new OpenAI(options));
    this.build();
  }

  get config(): Readonly<AIConfig> {
    return this.cfg;
  }

  get hasClient(): boolean {
    return this.client !== null;
  }

  /** Merges a partial configuration (a field given as undefined clears it) and rebuilds the client when it must. */
  updateConfig(partial: Partial<AIConfig>): void {
    this.cfg = { ...this.cfg, ...partial, key: partial.key ?? this.cfg.key, model: partial.model ?? this.cfg.model };
    if ("key" in partial) {
      const key = this.cfg.key;
      this.log.info(`${TAG} updateConfig called. Key present: ${key.present}, length: ${key.present ? key.length : 0}`);
    }
    const addressChanged = "baseURL" in partial || "referer" in partial;
    if (partial.key?.present || (addressChanged && this.cfg.key.present)) this.build();
  }

  private build(): void {
    if (!this.cfg.key.present) {
      this.log.warn(`${TAG} API Key is empty — client not created.`);
      return;
    }
    this.log.info(`${TAG} Building the chat client (key length ${this.cfg.key.length})`);
    this.client = this.makeClient({
      apiKey: CORE_HELD_KEY,
      baseURL: this.cfg.baseURL || AI_DEFAULTS.baseURL,
      defaultHeaders: { "HTTP-Referer": this.cfg.referer || AI_DEFAULTS.referer, "X-Title": "Kivodex" },
      dangerouslyAllowBrowser: true,
      maxRetries: 2,
      timeout: 600_000,
      fetch: this.fetch,
    });
  }

  async chat(text: string, options: ChatOptions = {}): Promise<string> {
    const client = this.client;
    if (!client) throw new Error(NO_CLIENT_ERROR);
    const model = options.model || this.cfg.model || AI_DEFAULTS.textModel;
    this.log.info(`${TAG} chat with ${model} (key length ${this.cfg.key.length})`);
    const messages: unknown[] = [];
    if (options.system) {
      messages.push({ role: "system", content: [{ type: "text", text: options.system, cache_control: { type: "ephemeral" } }] });
    }
    messages.push({ role: "user", content: text });
    const body: Record<string, unknown> = {
      model,
      messages,
      temperature: options.temperature ?? 0.75,
      stream: false,
    };
    if (options.maxTokens) body.max_tokens = options.maxTokens;
    if (options.jsonMode) body.response_format = { type: "json_object" };
    try {
      // The bound travels to the core with the request (bridgeFetch reads it), which refuses a larger answer unread.
      const limit: AnswerLimit = { bytes: options.maxAnswerBytes ?? answerLimit(options.maxTokens) };
      const bound = { [ANSWER_LIMIT_OPTION]: limit } as OpenAI.RequestOptions["fetchOptions"];
      const answer = await client.chat.completions.create(
        body as unknown as OpenAI.Chat.ChatCompletionCreateParamsNonStreaming,
        { signal: options.signal, fetchOptions: bound },
      );
      return answer.choices?.[0]?.message?.content || "";
    } catch (caught) {
      if (options.signal?.aborted || isAbort(caught)) throw caught;
      // The client reports a request the core refused (an answer too large, no key stored) as a bare
      // "Connection error."; the core's own failure says what happened.
      const cause = (caught as { cause?: unknown } | null)?.cause;
      const e = caught instanceof OpenAI.APIConnectionError && !(caught instanceof OpenAI.APIConnectionTimeoutError) && cause instanceof Error ? cause : caught;
      const status = (e as { status?: unknown } | null)?.status;
      if (options.jsonMode && status === 400) {
        this.log.warn(`${TAG} response_format rejected by model — retrying without JSON mode`);
        return this.chat(text, { ...options, jsonMode: false });
      }
      if (typeof status === "number") {
        const err = e as { error?: unknown; message?: unknown };
        const details = err.error !== undefined ? jsonText(err.error) : err.message !== undefined ? jsonText(err.message) : jsonText(e);
        this.log.error(`${TAG} OpenRouter HTTP ${status}: ${details}`);
      } else if (e instanceof Error) {
        this.log.error(`${TAG} ${e.message}`);
      } else {
        this.log.error(`${TAG} Unknown error: ${jsonText(e)}`);
      }
      throw e;
    }
  }
}

/** The page's one instance, made when the UI loads: no key and no client yet. */
export const aiService = new AIService();
