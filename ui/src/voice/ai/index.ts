export { AIService, aiService, CORE_HELD_KEY, NO_CLIENT_ERROR } from "./AIService";
export type { AIConfig, ChatOptions, AILogger, AIServiceDeps } from "./AIService";
export { bridgeFetch } from "./bridgeFetch";
export type { FetchLike } from "./bridgeFetch";
export { AiLyricsService, aiLyricsService, parseLlmResponse, modelOrder, NO_KEY_TEXT } from "./AiLyricsService";
