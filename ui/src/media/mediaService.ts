// The console page's one store of media items: records in the page database, mirrored into local
// storage and into media.json through the core; restored from those copies when the database is empty.
import { ipc, type IpcRenderer } from "../bridge";
import { getKivoDB, type KivoDB } from "../content/db";
import { isAssetAddress, locationToPath, toDisplayUrl, toRawMediaUrl } from "../content/mediaLocation";
import { mediaThumbCache, seekTime, snapVideoFrame, thumbCacheGet, thumbCachePut, isDarkFrame, releaseMediaElement } from "./thumbs";
import type { MediaItem, MediaType } from "../content/records";
import { Notices, relayToWindow } from "../content/notices";
import { keepFitting } from "../content/storedShapes";
import { PageLogger } from "../core/PageLogger";
export type { MediaItem, MediaType };



/** A picked or dropped file: a browser File, or a path-only stand-in from the native dialog. */
export type MediaFile = Blob & { name: string; type: string; size: number; path?: string };

export const ITEMS_KEY = "kivo_media_items";
export const FOLDERS_KEY = "kivo_media_folders";
export const AUDIO_PLACEHOLDER = "audio-placeholder";
export const UPLOAD_LIMIT = 5 * 1024 ** 3;
export const BUFFER_LIMIT = 10 * 1024 ** 2;
const IDB = "indexeddb://";

export function newMediaId(random: () => number = Math.random): string {
  return random().toString(36).slice(2, 11);
}

export function detectFileType(file: { name: string; type?: string }): MediaType {
  const mime = file.type ?? "";
  for (const kind of ["image", "video", "audio"] as const) if (mime.startsWith(kind + "/")) return kind;
  if (/\.(pptx|ppt)$/i.test(file.name)) return "presentation";
  return "image";
}

/** The upload size rule: the error text for a file over the limit, else nothing. */
export function uploadLimitError(size: number, type: string): string | undefined {
  if (size <= UPLOAD_LIMIT) return undefined;
  const mb = (size / 1024 ** 2).toFixed(1);
  return type === "video" ? `Video file is too large (${mb}MB). Limit is 5GB.` : `File is too large (${mb}MB). Limit is 5GB.`;
}

/** Manual order first (ascending), then newest first. */
export function compareMedia(a: Pick<MediaItem, "order" | "timestamp">, b: Pick<MediaItem, "order" | "timestamp">): number {
  const ao = typeof a.order === "number", bo = typeof b.order === "number";
  if (ao && bo) return a.order! - b.order!;
  if (ao) return -1;
  if (bo) return 1;
  return (b.timestamp ?? 0) - (a.timestamp ?? 0);
}

export function resolveLocation(location: string): string {
  if (!location) return "";
  if (isAssetAddress(location)) return toDisplayUrl(location);
  if (/^(indexeddb:\/\/|data:|blob:|asset:|http:\/\/|https:\/\/)/.test(location)) return location;
  return toDisplayUrl(location.startsWith("file://") ? location.slice("file://".length) : location);
}

export function toRawMediaItem(item: MediaItem): MediaItem {
  const raw = { ...item, url: toRawMediaUrl(item.url ?? "") };
  if (raw.thumbnail && raw.thumbnail !== AUDIO_PLACEHOLDER) raw.thumbnail = toRawMediaUrl(raw.thumbnail);
  return raw;
}

export function resolveMediaItemPaths(item: MediaItem): MediaItem {
  const out = { ...item, url: resolveLocation(item.url ?? "") };
  if (out.thumbnail && out.thumbnail !== AUDIO_PLACEHOLDER) out.thumbnail = resolveLocation(out.thumbnail);
  return out;
}

export function sanitiseFolderName(name: string): string {
  return name.replace(/[/\\]/g, " ").trim().slice(0, 60);
}

function segments(path: string): string[] {
  return path.split("/").filter(Boolean);
}

function prefixes(path: string): string[] {
  const segs = segments(path);
  return segs.map((_, i) => segs.slice(0, i + 1).join("/"));
}

const inFolder = (itemFolder: string | undefined, folder: string) =>
  !!itemFolder && (itemFolder === folder || itemFolder.startsWith(folder + "/"));

function parentOf(path: string): string {
  return segments(path).slice(0, -1).join("/");
}

/** The media.json push runs one at a time; while one is in flight only the newest list waits. */
export class BackupPusher {
  private running: Promise<void> | null = null;
  private queued: { items: unknown[]; waiters: (() => void)[] } | null = null;

  constructor(private readonly send: (items: unknown[]) => Promise<void>) {}

  push(items: unknown[]): Promise<void> {
    return new Promise<void>((resolve) => {
      if (this.queued) {
        this.queued.items = items;
        this.queued.waiters.push(resolve);
      } else {
        this.queued = { items, waiters: [resolve] };
      }
      if (!this.running) this.running = this.drain();
    });
  }

  private async drain(): Promise<void> {
    while (this.queued) {
      const { items, waiters } = this.queued;
      this.queued = null;
      try {
        await this.send(items);
      } catch {
        // logged by the sender
      }
      for (const w of waiters) w();
    }
    this.running = null;
  }
}

export interface MediaProbe {
  duration(src: string, isVideo: boolean): Promise<string>;
  videoThumbnail(file: MediaFile): Promise<string>;
  snap(src: string): Promise<string>;
  imageDataUrl(file: MediaFile): Promise<string>;
}

export interface MediaServiceDeps {
  db?: () => Promise<KivoDB>;
  bridge?: () => IpcRenderer | undefined;
  storage?: Storage;
  now?: () => number;
  random?: () => number;
  log?: Pick<Console, "log" | "warn" | "error">;
  probe?: Partial<MediaProbe>;
  idle?: (fn: () => void) => void;
  pause?: (ms: number) => Promise<void>;
}

/** A change of the media library that others hear of: a picture snapped from a video joined it. */
export type MediaNotice = { kind: "frame-added"; item: MediaItem };

/** The window event the pages know a snapped frame by. */
export function mediaWindowEvents(_n: MediaNotice) {
  return [{ name: "kivo:media-updated" }];
}

export class MediaService {
  private readonly notices = new Notices<MediaNotice>("MediaService");
  private readonly db: () => Promise<KivoDB>;
  private readonly bridge: () => IpcRenderer | undefined;
  private readonly storage: Storage;
  private readonly now: () => number;
  private readonly random: () => number;
  private readonly log: Pick<Console, "log" | "warn" | "error">;
  private readonly probe: MediaProbe;
  private readonly idle: (fn: () => void) => void;
  private readonly pause: (ms: number) => Promise<void>;
  private readonly backup: BackupPusher;
  private readonly mediaUrlCache = new Map<string, string>();
  private readonly mediaUrlInflight = new Map<string, Promise<string>>();
  private readonly objectUrls = new Set<string>();
  private isEnsuringThumbnails = false;

  constructor(deps: MediaServiceDeps = {}) {
    this.db = deps.db ?? getKivoDB;
    this.bridge = deps.bridge ?? ipc;
    this.storage = deps.storage ?? localStorage;
    this.now = deps.now ?? Date.now;
    this.random = deps.random ?? Math.random;
    this.log = deps.log ?? console;
    this.probe = { ...domProbe(this.log), ...deps.probe };
    this.idle =
      deps.idle ??
      ((fn) => (typeof requestIdleCallback === "function" ? requestIdleCallback(() => fn()) : setTimeout(fn, 2000)));
    this.pause = deps.pause ?? ((ms) => new Promise((r) => setTimeout(r, ms)));
    this.backup = new BackupPusher(async (items) => {
      const bridge = this.bridge();
      if (!bridge) return;
      try {
        await bridge.media_save_backup({ mediaItems: items });
        this.log.log("[MediaService] 🛡️ Filesystem Backup: Success");
      } catch (e) {
        this.log.error("[MediaService] 🛡️ Filesystem Backup: Failed", e);
        throw e;
      }
    });
  }

  /** The stored items that fit their shape; the others are left out and logged. */
  private async records(): Promise<MediaItem[]> {
    return keepFitting<MediaItem>("media item", await (await this.db()).getAll("mediaItems"), "MediaService", (m) => PageLogger.warn(m));
  }

  private async putAll(items: MediaItem[]): Promise<void> {
    const tx = (await this.db()).transaction("mediaItems", "readwrite");
    for (const item of items) void tx.store.put(item);
    await tx.done;
  }

  /** Hears every announced change once; answers the unsubscribe. */
  subscribe(listener: (notice: MediaNotice) => void): () => void {
    return this.notices.subscribe(listener);
  }

  async getAllMedia(): Promise<MediaItem[]> {
    let items = await this.records();
    if (items.length === 0) {
      const mirror = this.loadFromLocalStorage();
      if (mirror.length > 0) {
        this.log.log("[MediaService] Restoring", mirror.length, "items from localStorage backup");
        await this.putAll(mirror);
        items = mirror;
      } else if (await this.restoreFromFilesystemBackup()) {
        items = await this.records();
      }
    } else {
      this.saveToLocalStorage(items);
    }
    let missing = false;
    for (const item of items) {
      if (item.type !== "video" || item.thumbnail?.startsWith("data:image/")) continue;
      const cached = thumbCacheGet(mediaThumbCache, item.id) || thumbCacheGet(mediaThumbCache, item.url);
      if (cached) {
        item.thumbnail = cached;
        void this.updateMediaThumbnail(item.id, cached);
      } else missing = true;
    }
    if (missing) {
      const snapshot = [...items];
      this.idle(() => void this.ensureVideoThumbnails(snapshot));
    }
    return [...items].sort(compareMedia).map(resolveMediaItemPaths);
  }

  async getMediaById(id: string): Promise<MediaItem | undefined> {
    let found: MediaItem | undefined;
    try {
      found = await (await this.db()).get<MediaItem>("mediaItems", id);
    } catch {
      // the mirror answers instead
    }
    found ??= this.loadFromLocalStorage().find((m) => m.id === id);
    return found ? resolveMediaItemPaths(found) : undefined;
  }

  private async afterChange(): Promise<void> {
    this.saveToLocalStorage(await this.records());
  }

  async addMedia(item: MediaItem): Promise<void> {
    await (await this.db()).put("mediaItems", toRawMediaItem(item));
    await this.afterChange();
  }

  async updateMediaThumbnail(id: string, thumbnail: string): Promise<void> {
    if (!id || !thumbnail) return;
    const db = await this.db();
    const item = await db.get<MediaItem>("mediaItems", id);
    if (!item || item.thumbnail === thumbnail) return;
    await db.put("mediaItems", { ...item, thumbnail });
    await this.afterChange();
  }

  async reorderMediaItems(items: MediaItem[]): Promise<void> {
    await this.putAll(items.map((item, order) => ({ ...toRawMediaItem(item), order })));
    await this.afterChange();
  }

  async setItemFolder(id: string, folder: string): Promise<void> {
    const db = await this.db();
    const item = await db.get<MediaItem>("mediaItems", id);
    if (!item) return;
    const next = { ...item };
    if (folder) next.folderPath = folder;
    else delete next.folderPath;
    await db.put("mediaItems", next);
    await this.afterChange();
  }

  async removeMedia(id: string): Promise<void> {
    const db = await this.db();
    const item = await db.get<MediaItem>("mediaItems", id);
    const bridge = this.bridge();
    if (item && bridge) {
      const onDisk = (loc: string | undefined) => !!loc && !loc.startsWith(IDB) && !loc.startsWith("data:");
      if (onDisk(item.url)) {
        try {
          await bridge.media_remove_file({ filePath: locationToPath(item.url) });
        } catch (e) {
          this.log.warn("[MediaService] Failed to remove media file from disk:", e);
        }
      }
      if (item.thumbnail !== AUDIO_PLACEHOLDER && onDisk(item.thumbnail)) {
        try {
          await bridge.media_remove_file({ filePath: locationToPath(item.thumbnail!) });
        } catch (e) {
          this.log.warn("[MediaService] Failed to remove thumbnail from disk:", e);
        }
      }
    }
    await db.delete("mediaItems", id);
    try {
      await db.delete("mediaData", id);
    } catch {
      // no blob kept for this item
    }
    this.releaseCachedMediaUrl(id);
    const items = await this.records();
    this.saveToLocalStorage(items);
    await this.pushToFilesystemBackup(items);
  }

  async uploadMedia(file: MediaFile, category = "worship", type?: string, folderPath?: string): Promise<MediaItem> {
    const kind = type ?? detectFileType(file);
    const id = newMediaId(this.random);
    const filename = `${this.now()}_${file.name}`;
    const tooBig = uploadLimitError(file.size, kind);
    if (tooBig) throw new Error(tooBig);
    const bridge = this.bridge();
    let url: string;
    if (bridge) {
      if (file.path) {
        url = await bridge.media_save_file({ payload: { sourcePath: file.path, filename, fileType: kind } });
      } else {
        if (file.size > BUFFER_LIMIT)
          throw new Error("File too large for drag-and-drop. Please click to 'Browse' and select the file directly.");
        const bytes = new Uint8Array(await file.arrayBuffer());
        url = await bridge.media_save_file({ payload: { buffer: bytes, filename, fileType: kind } });
      }
    } else {
      await (await this.db()).put("mediaData", file, id);
      url = IDB + id;
    }
    const item: MediaItem = {
      id,
      name: file.name,
      type: kind,
      url,
      category,
      fileSize: file.size,
      format: file.type ?? "",
      timestamp: this.now(),
    };
    if (folderPath) item.folderPath = folderPath;
    const shown = url.startsWith(IDB) ? "" : resolveLocation(url);
    if (kind === "video" || kind === "audio") {
      item.duration = await this.probe.duration(file.size > 0 ? URL.createObjectURL(file) : shown, kind === "video");
    }
    if (kind === "video") {
      let thumb = file.size > 0 ? await this.probe.videoThumbnail(file) : "";
      if (!thumb && shown) thumb = await this.probe.snap(shown);
      if (!thumb) thumb = await this.probe.snap(url);
      if (thumb) {
        item.thumbnail = thumb;
        for (const k of [id, file.name, url, shown]) thumbCachePut(mediaThumbCache, k, thumb);
      }
    } else if (kind === "audio") {
      item.thumbnail = AUDIO_PLACEHOLDER;
    } else if (kind === "image") {
      item.thumbnail = url.startsWith(IDB) ? await this.probe.imageDataUrl(file) : "file://" + url;
    }
    await this.addMedia(item);
    return resolveMediaItemPaths(toRawMediaItem(item));
  }

  /**
   * A still snapped from a video, kept as an image background. Its picture is stored by reference
   * (a library file in the desktop host, a page-database blob elsewhere), so that putting it live
   * does not carry the whole picture in every live-state message.
   */
  async addSnappedFrame(dataUrl: string, name: string, category: string, folderPath?: string): Promise<MediaItem> {
    const id = newMediaId(this.random);
    const base64 = dataUrl.slice(dataUrl.indexOf(",") + 1);
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bridge = this.bridge();
    let url: string;
    let thumbnail: string;
    if (bridge) {
      const filename = `${this.now()}_${name.replace(/[\\/]/g, " ")}.jpg`;
      url = await bridge.media_save_file({ payload: { buffer: bytes, filename, fileType: "image" } });
      thumbnail = "file://" + url;
    } else {
      await (await this.db()).put("mediaData", new Blob([bytes], { type: "image/jpeg" }), id);
      url = IDB + id;
      thumbnail = dataUrl;
    }
    const item: MediaItem = {
      id,
      name,
      type: "image",
      category,
      url,
      thumbnail,
      fileSize: Math.round(dataUrl.length * 0.75),
      format: "image/jpeg",
      timestamp: this.now(),
    };
    if (folderPath) item.folderPath = folderPath;
    await this.addMedia(item);
    const added = resolveMediaItemPaths(toRawMediaItem(item));
    this.notices.announce({ kind: "frame-added", item: added });
    return added;
  }

  getCachedMediaUrl(url: string): string | undefined {
    return url.startsWith(IDB) ? this.mediaUrlCache.get(url.slice(IDB.length)) : undefined;
  }

  releaseCachedMediaUrl(id: string): void {
    const made = this.mediaUrlCache.get(id);
    if (!made) return;
    this.mediaUrlCache.delete(id);
    if (this.objectUrls.delete(made)) URL.revokeObjectURL(made);
  }

  private async blobUrl(id: string): Promise<string> {
    try {
      const blob = await (await this.db()).get<Blob>("mediaData", id);
      if (blob instanceof Blob) {
        const made = URL.createObjectURL(blob);
        this.objectUrls.add(made);
        this.mediaUrlCache.set(id, made);
        return made;
      }
    } catch (e) {
      this.log.warn("[MediaService] Direct blob read failed:", e);
    }
    return "";
  }

  getMediaUrlById(id: string): Promise<string> {
    const cached = this.mediaUrlCache.get(id);
    if (cached) return Promise.resolve(cached);
    const inflight = this.mediaUrlInflight.get(id);
    if (inflight) return inflight;
    const lookup = (async () => {
      const made = await this.blobUrl(id);
      if (made) return made;
      const item = await this.getMediaById(id);
      if (!item) return "";
      const url = item.url.startsWith(IDB) ? "" : await this.getMediaUrl(item);
      if (url) this.mediaUrlCache.set(id, url);
      return url;
    })().finally(() => this.mediaUrlInflight.delete(id));
    this.mediaUrlInflight.set(id, lookup);
    return lookup;
  }

  async getMediaUrl(item: Pick<MediaItem, "url">): Promise<string> {
    const url = item?.url ?? "";
    if (!url) return "";
    if (url.startsWith(IDB)) {
      const id = url.slice(IDB.length);
      return this.mediaUrlCache.get(id) ?? (await this.blobUrl(id));
    }
    return resolveLocation(url);
  }

  async ensureVideoThumbnails(items?: MediaItem[]): Promise<void> {
    if (this.isEnsuringThumbnails) return;
    this.isEnsuringThumbnails = true;
    try {
      for (const item of items ?? (await this.records())) {
        if (item.type !== "video" || item.thumbnail?.startsWith("data:image/")) continue;
        const cached = thumbCacheGet(mediaThumbCache, item.id) || thumbCacheGet(mediaThumbCache, item.url);
        if (cached) {
          await this.updateMediaThumbnail(item.id, cached);
          continue;
        }
        const address = item.url.startsWith(IDB) ? await this.getMediaUrl(item) : resolveLocation(item.url);
        if (!address) continue;
        try {
          const thumb = await this.probe.snap(address);
          if (thumb) {
            for (const k of [item.id, item.url, address]) thumbCachePut(mediaThumbCache, k, thumb);
            await this.updateMediaThumbnail(item.id, thumb);
          }
        } catch (e) {
          this.log.warn(`[MediaService] Background thumbnail generation failed for ${item.id}:`, e);
        }
        await this.pause(120);
      }
    } finally {
      this.isEnsuringThumbnails = false;
    }
  }

  saveToLocalStorage(items: MediaItem[]): void {
    try {
      this.storage.setItem(ITEMS_KEY, JSON.stringify(items));
    } catch {
      // the database still holds the records
    }
    void this.pushToFilesystemBackup(items);
  }

  loadFromLocalStorage(): MediaItem[] {
    try {
      const parsed = JSON.parse(this.storage.getItem(ITEMS_KEY) ?? "[]");
      return Array.isArray(parsed) ? parsed : [];
    } catch {
      return [];
    }
  }

  /** Resolves when this list (or a newer one) has been written. */
  pushToFilesystemBackup(items: MediaItem[]): Promise<void> {
    if (!this.bridge()) return Promise.resolve();
    return this.backup.push(items);
  }

  async restoreFromFilesystemBackup(): Promise<boolean> {
    const bridge = this.bridge();
    if (!bridge) return false;
    try {
      const saved = await bridge.media_load_backup();
      if (!Array.isArray(saved) || saved.length === 0) return false;
      this.log.log("[MediaService] 🛡️ Restoring", saved.length, "items from filesystem backup");
      await this.putAll(saved as MediaItem[]);
      return true;
    } catch (e) {
      this.log.error("[MediaService] 🛡️ Restoration failed", e);
      return false;
    }
  }

  // Folders

  loadKnownFolders(): string[] {
    try {
      const parsed = JSON.parse(this.storage.getItem(FOLDERS_KEY) ?? "[]");
      return Array.isArray(parsed) ? parsed.filter((f): f is string => typeof f === "string") : [];
    } catch {
      return [];
    }
  }

  saveKnownFolders(list: string[]): void {
    try {
      this.storage.setItem(FOLDERS_KEY, JSON.stringify([...new Set(list)].sort()));
    } catch {
      // the folders still show through their items
    }
  }

  sanitiseFolderName(name: string): string {
    return sanitiseFolderName(name);
  }

  async getFolders(): Promise<string[]> {
    const all = new Set<string>();
    for (const f of this.loadKnownFolders()) prefixes(f).forEach((p) => all.add(p));
    for (const item of await this.records()) if (item.folderPath) prefixes(item.folderPath).forEach((p) => all.add(p));
    return [...all].sort();
  }

  async getChildFolders(parent: string): Promise<string[]> {
    const depth = segments(parent).length + 1;
    return (await this.getFolders())
      .filter((f) => segments(f).length === depth && (depth === 1 || f.startsWith(parent + "/")))
      .sort((a, b) => a.localeCompare(b));
  }

  async renameFolder(path: string, name: string): Promise<string> {
    const clean = sanitiseFolderName(name);
    if (!clean) throw new Error("Folder name cannot be empty.");
    const parent = parentOf(path);
    const next = parent ? `${parent}/${clean}` : clean;
    if (next === path) return path;
    if ((await this.getFolders()).includes(next)) throw new Error(`"${clean}" already exists here.`);
    const remap = (f: string) => (f === path ? next : f.startsWith(path + "/") ? next + f.slice(path.length) : f);
    for (const item of await this.records())
      if (inFolder(item.folderPath, path)) await this.setItemFolder(item.id, remap(item.folderPath!));
    this.saveKnownFolders(this.loadKnownFolders().map(remap));
    return next;
  }

  async deleteFolder(path: string): Promise<number> {
    const parent = parentOf(path);
    let moved = 0;
    for (const item of await this.records()) {
      if (!inFolder(item.folderPath, path)) continue;
      await this.setItemFolder(item.id, parent);
      moved++;
    }
    this.saveKnownFolders(this.loadKnownFolders().filter((f) => f !== path && !f.startsWith(path + "/")));
    return moved;
  }
}

function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds)) return "00:00";
  const pad = (n: number) => String(Math.floor(n)).padStart(2, "0");
  return `${pad(seconds / 60)}:${pad(seconds % 60)}`;
}

/** The probes that decode files in the page (video and audio elements, a canvas, a file reader). */
function domProbe(log: Pick<Console, "warn" | "error">): MediaProbe {
  return {
    duration: (src, isVideo) =>
      new Promise((resolve) => {
        if (!src) return resolve("00:00");
        const el = document.createElement(isVideo ? "video" : "audio");
        el.preload = "metadata";
        el.muted = true;
        const done = (v: string) => {
          releaseMediaElement(el);
          if (src.startsWith("blob:")) URL.revokeObjectURL(src);
          resolve(v);
        };
        el.onloadedmetadata = () => done(formatDuration(el.duration));
        el.onerror = () => done("00:00");
        el.src = src;
      }),
    videoThumbnail: (file) =>
      new Promise((resolve) => {
        const url = URL.createObjectURL(file);
        const video = document.createElement("video");
        const fractions = [0.25, 0.5, 0.75, 0.1];
        let step = 0;
        const done = (v: string) => {
          clearTimeout(timer);
          releaseMediaElement(video);
          URL.revokeObjectURL(url);
          if (v) thumbCachePut(mediaThumbCache, file.name, v);
          resolve(v);
        };
        const timer = setTimeout(() => done(""), 3500);
        video.muted = true;
        video.playsInline = true;
        video.preload = "auto";
        video.onloadedmetadata = () => (video.currentTime = seekTime(video.duration, fractions[step]));
        video.onseeked = () => {
          try {
            const canvas = document.createElement("canvas");
            canvas.width = 320;
            canvas.height = 180;
            const ctx = canvas.getContext("2d")!;
            ctx.drawImage(video, 0, 0, 320, 180);
            if (isDarkFrame(ctx, 320, 180) && step < fractions.length - 1) {
              step++;
              video.currentTime = seekTime(video.duration, fractions[step]);
              return;
            }
            done(canvas.toDataURL("image/jpeg", 0.7));
          } catch (e) {
            log.error("[MediaService] Failed to draw video frame to canvas:", e);
            done("");
          }
        };
        video.onerror = (e) => {
          log.error("[MediaService] Video loading error during thumbnail generation:", e);
          done("");
        };
        video.src = url;
      }),
    snap: (src) => snapVideoFrame(src, { width: 256, quality: 0.7 }),
    imageDataUrl: (file) =>
      new Promise((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result ?? ""));
        reader.onerror = () => resolve("");
        reader.readAsDataURL(file);
      }),
  };
}

let shared: MediaService | undefined;
/** The page's one store. */
export function getMediaService(): MediaService {
  if (!shared) {
    shared = new MediaService();
    relayToWindow(shared, mediaWindowEvents);
  }
  return shared;
}
