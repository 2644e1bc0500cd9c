// Positional page arguments → the one JSON object of named arguments a command reads.

type Args = readonly unknown[];

const isByteData = (v: unknown): boolean => v instanceof ArrayBuffer || ArrayBuffer.isView(v);

/** A plain argument record: an object that is neither null, an array nor raw bytes. */
const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v) && !isByteData(v);

// Reads a field the way page code would: a missing parent throws, so the call
// fails in the page before anything is sent.
const field = (v: unknown, key: string): unknown => (v as Record<string, unknown>)[key];

const SINGLE_PAYLOAD_CHANNELS = new Set([
  "song:save-file",
  "note:save-file",
  "note:get-file-path",
  "media:save-file",
  "media-player:import-file",
  "bible:save-file",
  "slide:save-file",
  "session:stage-write",
  "session:export",
  "session:import",
]);

const BIBLE_VERSION_CHANNELS = new Set([
  "bible:download-version",
  "bible_download_version",
  "bible:uninstall-version",
  "bible:remove-version",
  "bible_uninstall_version",
]);

const BROWSER_ID_CHANNELS = new Set([
  "browser:destroy",
  "browser:reload",
  "browser:go-back",
  "browser:go-forward",
  "browser:get-url",
]);

export function buildCommandArgs(channel: string, args: Args): unknown {
  const first = args[0];
  const second = args[1];
  const n = args.length;

  switch (channel) {
    case "window:open-projection":
      return { monitorId: first ?? null, outputType: second ?? "main" };
    case "window:open-lowerthird":
      return { monitorId: first ?? null, outputType: "lowerthird" };
    case "window:close-projection":
      return { outputType: first ?? null };
  }
  if (n === 0) return {};

  if (channel === "window:control-projection") return { command: first, outputType: second ?? null };
  if (channel === "window:set-always-on-top") return { enabled: first };
  if (channel === "ndi:start-all") return { outputs: first, streamName: second };
  if (channel.startsWith("sync:") || channel === "projection:media-status") return { data: first };
  if (channel === "shell:open-url") return { url: first };
  if ((channel === "media:remove-file" || channel === "media-player:delete-file") && typeof first === "string")
    return { filePath: first };
  if ((channel === "song:delete-file" || channel === "song:read-file") && typeof first === "string")
    return { filename: first };
  if (channel === "file:read-buffer" && typeof first === "string") return { filePath: first };
  if (channel === "browser:show" || channel === "browser:resize") {
    const bounds = field(first, "bounds");
    return {
      id: field(first, "id"),
      x: field(bounds, "x"),
      y: field(bounds, "y"),
      width: field(bounds, "width"),
      height: field(bounds, "height"),
      viewportHeight: field(bounds, "viewportHeight") ?? null,
    };
  }
  if (channel === "browser:create" || channel === "browser:load-url")
    return { id: field(first, "id"), url: field(first, "url") };
  if (BROWSER_ID_CHANNELS.has(channel)) return { id: first };
  if (channel === "kivo:whisper-transcribe" && n === 1) return { audioBuffer: first };
  if (channel === "slide:cleanup-temp") return { filePath: field(first, "filePath") };
  if (channel === "clipboard:write-text" && n === 1) return { text: first };
  if (channel === "window:set-zoom" && n === 1) return { zoomFactor: first };
  if (SINGLE_PAYLOAD_CHANNELS.has(channel)) return { payload: first };
  if (channel === "bookmarks:save-backup") return { bookmarks: first };
  if (channel === "session:cleanup") return { stagingDir: first };
  if (channel === "media:save-backup") return { mediaItems: first };
  if (BIBLE_VERSION_CHANNELS.has(channel)) {
    if (typeof first === "string") return { id: first };
    if (typeof first === "object" && first !== null)
      return { id: field(first, "id") ?? field(first, "payload") };
    return { id: undefined };
  }
  if (n === 1) return isRecord(first) ? first : { payload: first };
  return { args: [...args] };
}
