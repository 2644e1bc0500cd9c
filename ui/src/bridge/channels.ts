/** A channel's name on the host: every ":" and "-" becomes "_", nothing else changes. */
export function toEventName(channel: string): string {
  return channel.replace(/[:-]/g, "_");
}

/** Channels that `send` invokes as commands instead of emitting them as events. */
export const COMMAND_CHANNELS: ReadonlySet<string> = new Set([
  "window:open-projection",
  "window:open-lowerthird",
  "window:get-monitors",
  "window:close-projection",
  "window:control-projection",
  "window:toggle-fullscreen",
  "window:set-always-on-top",
  "window:focus-dashboard",
  "window:request-status",
  "ndi:start-all",
  "ndi:stop-all",
  "ndi:discovery-start",
  "ndi:discovery-stop",
  "sync:projection-data",
  "sync:bible-data",
  "sync:request-initial-data",
  "sync:initial-data-response",
  "sync:game-state",
  "projection:media-status",
  "shell:open-url",
  "browser:create",
  "browser:show",
  "browser:hide",
  "browser:resize",
  "browser:destroy",
  "browser:load-url",
  "browser:reload",
  "browser:go-back",
  "browser:go-forward",
  "logger:log",
]);

/** Channels whose command differs from (or is pinned beside) the event-name rule's result. */
export const COMMAND_ALIASES: Readonly<Record<string, string>> = {
  "window:get-monitors": "display_get_all",
  "window:open-lowerthird": "window_open_projection",
  "bible:remove-version": "bible_uninstall_version",
  "display:get-all": "display_get_all",
  "bible:uninstall-version": "bible_uninstall_version",
  "bible:download-version": "bible_download_version",
};

export function toCommandName(channel: string): string {
  return Object.prototype.hasOwnProperty.call(COMMAND_ALIASES, channel)
    ? COMMAND_ALIASES[channel]
    : toEventName(channel);
}

export const IPC_CHANNELS = {
  WINDOW_CONTROL_PROJECTION: "window:control-projection",
  WINDOW_OPEN_PROJECTION: "window:open-projection",
  WINDOW_CLOSE_PROJECTION: "window:close-projection",
  WINDOW_STATUS_UPDATE: "window:status-update",
  WINDOW_REQUEST_STATUS: "window:request-status",
  WINDOW_SET_ZOOM: "window:set-zoom",
  WINDOW_RESET_ZOOM: "window:reset-zoom",
  WINDOW_TOGGLE_FULLSCREEN: "window:toggle-fullscreen",
  WINDOW_SET_ALWAYS_ON_TOP: "window:set-always-on-top",
  WINDOW_FOCUS_DASHBOARD: "window:focus-dashboard",
  REMOTE_STATUS_CHANGED: "remote:status-changed",
  REMOTE_COMMAND: "remote-command",
  REMOTE_GET_STATUS: "remote:get-status",
  REMOTE_BROADCAST_STATE: "remote:broadcast-state",
  SYNC_PROJECTION_DATA: "sync:projection-data",
  SYNC_INITIAL_DATA_RESPONSE: "sync:initial-data-response",
  SYNC_REQUEST_INITIAL_DATA: "sync:request-initial-data",
  SYNC_BIBLE_DATA: "sync:bible-data",
  SYNC_GAME_STATE: "sync:game-state",
  LOGGER_LOG: "logger:log",
  FILE_READ_BUFFER: "file:read-buffer",
  MEDIA_SAVE_FILE: "media:save-file",
  MEDIA_REMOVE_FILE: "media:remove-file",
  NOTE_SAVE_FILE: "note:save-file",
} as const;

export type IpcChannel = (typeof IPC_CHANNELS)[keyof typeof IPC_CHANNELS];
