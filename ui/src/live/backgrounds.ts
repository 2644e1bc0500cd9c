// Backgrounds from the live model's side: a picked background on the preview and live sides (and
// as the default), a background assigned to one kind of content, and what the operator is told
// when an assignment keeps a pick from showing.
import type { ModelCore, Patch } from "./modelCore";

export type BackgroundType = "image" | "video" | "audio" | "color";
export type AssignableKind = "bible" | "songs" | "notes";

const KIND_LABELS: Record<string, string> = { bible: "Bible", songs: "Lyrics", notes: "Notes" };

export function setBackground(core: ModelCore, rawUrl: string, type: BackgroundType, isDefault = false): void {
  const { media, logger, notifier, settings } = core.services;
  const url = media.normalizeMediaUrl(rawUrl);
  media.backgroundTimingStart(type, url);
  logger.info(`[App] SetBackground: type=${type} isDefault=${isDefault} url=${url.slice(0, 140)}`);
  const app = { ...core.state().appSettings };
  let patch: Patch;
  if (type === "image" || type === "video") {
    const image = type === "image" ? url : "";
    const video = type === "video" ? url : "";
    patch = { previewBgImage: image, previewBgVideo: video, previewBgColor: "", liveBgImage: image, liveBgVideo: video, liveBgColor: "" };
    if (isDefault) {
      app.defaultBgImage = image;
      app.defaultBgVideo = video;
    }
  } else if (type === "audio") {
    patch = { previewBgAudio: url, liveBgAudio: url };
    if (isDefault) app.defaultBgAudio = url;
  } else {
    const style = { ...core.state().projectorStyle, backgroundColor: url };
    patch = { previewBgImage: "", previewBgVideo: "", previewBgColor: url, liveBgImage: "", liveBgVideo: "", liveBgColor: url, projectorStyle: style };
    if (isDefault) {
      app.defaultBgImage = "";
      app.defaultBgVideo = "";
      core.track(settings.saveProjectorSettings(style).catch((e) => logger.warn("[App] Failed to save projector style", String(e))));
    }
  }
  if (isDefault) {
    patch.appSettings = app;
    core.track(settings.saveAppSettings(app).catch((e) => logger.warn("[App] Failed to save app settings", String(e))));
  }
  core.publish(patch);
  if (type === "color") media.backgroundTimingEnd(type, url, "dashboard");
  if (isDefault) core.logLiveEvent("Media Default", `Set new default ${type} asset`, "system");
  if (type === "audio") return;
  const assigned = core.state().appSettings.contentBackgrounds ?? {};
  const liveKind = core.state().resolvedContent?.type;
  if (liveKind && KIND_LABELS[liveKind] && assigned[liveKind]) {
    const label = KIND_LABELS[liveKind];
    notifier.message(
      `${label} keep their own background`,
      `This pick applies everywhere else. Clear the ${label.toLowerCase()} assignment in Backgrounds to use it here.`,
    );
  } else if (isDefault) {
    const kinds = Object.keys(KIND_LABELS).filter((k) => assigned[k]);
    if (kinds.length > 0) {
      notifier.message("Default background updated", `${kinds.map((k) => KIND_LABELS[k]).join(", ")} keep their own assigned background.`);
    }
  }
}

export function assignContentBackground(core: ModelCore, rawUrl: string, type: string, kind: AssignableKind): void {
  const { media, logger, notifier, settings } = core.services;
  const url = media.normalizeMediaUrl(rawUrl);
  logger.info(`[App] AssignBackground: ${kind} -> ${type} ${url ? url.slice(0, 120) : "(cleared)"}`);
  const backgrounds = { ...(core.state().appSettings.contentBackgrounds ?? {}) };
  if (url) backgrounds[kind] = { url, type };
  else delete backgrounds[kind];
  const app = { ...core.state().appSettings, contentBackgrounds: backgrounds };
  core.track(settings.saveAppSettings(app).catch((e) => logger.warn("[App] Failed to save app settings", String(e))));
  core.publish({ appSettings: app });
  const label = KIND_LABELS[kind];
  if (url) notifier.success(`${label} now uses this background`, `It is applied automatically whenever ${label.toLowerCase()} go live.`);
  else notifier.message(`${label} background cleared`, `${label} now follow the default background again.`);
}
