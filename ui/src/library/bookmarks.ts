// The page's bookmark list: the `bookmarks` store of the browser-side database, with a copy of
// the whole list pushed to the library folder after every change.
import { ipc, type IpcRenderer } from "../bridge";
import { getKivoDB, type KivoDB } from "../content/db";
import { PageLogger } from "../core/PageLogger";
import { Notices, relayToWindow } from "../content/notices";
import type { Bookmark } from "../content/records";
import { keepFitting, storedMisfit } from "../content/storedShapes";
export type { Bookmark };

/** The list changed (a bookmark added, removed, reordered, imported or restored, or all cleared). */
export interface BookmarkNotice {
  kind: "changed";
}

/** The window event the page's other parts and outside hooks know a change of the list by. */
export const BOOKMARKS_UPDATED = "bookmarks-updated";
export const bookmarkWindowEvents = (): readonly { name: string }[] => [{ name: BOOKMARKS_UPDATED }];

const STORE = "bookmarks";

/** Ascending `order` (missing counts as 0), ties to the newer `timestamp` first. */
export function sortBookmarks(list: Bookmark[]): Bookmark[] {
  return [...list].sort((a, b) => (a.order ?? 0) - (b.order ?? 0) || (b.timestamp ?? 0) - (a.timestamp ?? 0));
}

const RULE = "-".repeat(50);
const EXPORT_HEAD = "KIVO BOOKMARKS EXPORT";

/** Line breaks inside a one-line field would start a new field on reading. */
const oneLine = (v: unknown) => String(v ?? "").replace(/\r?\n/g, " ");

/** The id a bookmark read from text gets: tab, contentId and, when set, the slide. */
const textId = (tab: string, contentId: string, slide?: number) => `${tab}:${contentId}${slide ? `:${slide}` : ""}`;

/** The plain-text bookmark list; `date` is the export time as the page's locale writes it. */
export function bookmarksToText(list: Bookmark[], date: string): string {
  const blocks = list.map((b) => {
    let t = `TYPE: ${String(b.tab ?? "").toUpperCase()}\nTITLE: ${oneLine(b.title)}\n`;
    if (b.subtitle) t += `SUBTITLE: ${oneLine(b.subtitle)}\n`;
    t += `ID: ${oneLine(b.contentId)}\n`;
    if (b.slide) t += `SLIDE: ${b.slide}\n`;
    // The bookmark's own id, where reading the lines above would give another.
    if (b.id !== textId(String(b.tab ?? ""), oneLine(b.contentId), b.slide)) t += `BOOKMARK: ${oneLine(b.id)}\n`;
    if (b.previewText) t += `PREVIEW:\n${b.previewText}\n`;
    return t;
  });
  return `${EXPORT_HEAD} - ${date}\n${"=".repeat(50)}\n\n${blocks.join(`\n${RULE}\n\n`)}`;
}

function tabFrom(value: string, current: string): string {
  const v = value.toLowerCase();
  if (v.includes("bible") || v.includes("scripture")) return "bible";
  if (v.includes("song") || v.includes("hymn")) return "songs";
  if (v.includes("media_player") || v.includes("player")) return "media_player";
  if (v.includes("media") || v.includes("video") || v.includes("image")) return "media";
  if (v.includes("note")) return "notes";
  return current;
}

const BIBLE_TITLE = /^([1-3])?\s?([A-Za-z ]+) (\d+):(\d+)$/;

/**
 * Reads a bookmark list from text: this program's own export (whose previews keep their blank
 * lines) as well as hand-written lists, one bookmark per block.
 */
export function parseBookmarksText(text: string, timestamp: number): Bookmark[] {
  const normal = (text ?? "").replace(/\r\n/g, "\n");
  const ownExport = normal.trimStart().startsWith(EXPORT_HEAD);
  const blocks = ownExport ? normal.split(`\n${RULE}\n`) : normal.split(/\n-{3,}\n|\n-{3,}|\n{2,}/);
  const out: Bookmark[] = [];
  for (const block of blocks) {
    let tab = "media";
    let title: string | undefined;
    let subtitle: string | undefined;
    let contentId: string | undefined;
    let slide: number | undefined;
    let ownId: string | undefined;
    const preview: string[] = [];
    let inPreview = false;
    let content = false;
    const setTitle = (t: string) => {
      if (title === undefined) {
        title = t;
        content = true;
        return true;
      }
      return false;
    };
    for (const raw of block.split("\n")) {
      if (ownExport && inPreview) {
        preview.push(raw);
        continue;
      }
      const line = raw.trim();
      if (!line || line.startsWith("=") || line.startsWith("KIVO BOOKMARKS")) continue;
      if (inPreview) {
        preview.push(raw);
        continue;
      }
      const colon = line.indexOf(":");
      if (colon < 0) {
        if (!setTitle(line)) preview.push(raw);
        continue;
      }
      const key = line.slice(0, colon).trim().toUpperCase();
      const value = line.slice(colon + 1).trim();
      const previewKey = key === "PREVIEW" || key === "CONTENT" || key === "TEXT" || key === "BODY";
      if (!value) {
        // In this program's own export the preview follows its key line verbatim.
        if (ownExport && previewKey && title !== undefined) inPreview = true;
        else setTitle(line);
        continue;
      }
      content = true;
      if (key === "TYPE" || key === "TAB" || key === "CATEGORY") tab = tabFrom(value, tab);
      else if (key === "TITLE" || key === "NAME" || key === "SUBJECT") title = value;
      else if (key === "SUBTITLE" || key === "VERSION" || key === "ARTIST") subtitle = value;
      else if (key === "ID" || key === "CONTENT_ID" || key === "KEY") contentId = value;
      else if (key === "SLIDE" || key === "PAGE" || key === "VERSE") {
        const m = /^\d+/.exec(value);
        slide = m ? Number(m[0]) : undefined;
      } else if (previewKey) {
        inPreview = true;
        preview.push(value);
      } else if (key === "BOOKMARK") ownId = value;
      else if (title !== undefined) preview.push(raw);
      else setTitle(line);
    }
    if (!content || title === undefined) continue;
    if (!contentId) {
      const m = BIBLE_TITLE.exec(title);
      if (m) {
        tab = "bible";
        contentId = `bible:${m[1] ? `${m[1]} ` : ""}${m[2].trim()}:${m[3]}:${m[4]}`;
        slide = slide ?? 1;
      } else {
        contentId = title.toLowerCase().replace(/[^a-z0-9]/g, "_");
      }
    }
    const previewText = preview.join("\n").trim();
    out.push({
      id: ownId ?? textId(tab, contentId, slide),
      tab,
      contentId,
      ...(slide !== undefined ? { slide } : {}),
      title,
      ...(subtitle !== undefined ? { subtitle } : {}),
      ...(previewText ? { previewText } : {}),
      timestamp,
    });
  }
  return out;
}

export class BookmarkService {
  private readonly notices = new Notices<BookmarkNotice>("BookmarkService");

  constructor(
    private readonly db: () => Promise<KivoDB> = getKivoDB,
    private readonly bridge: () => IpcRenderer | undefined = ipc,
    private readonly logger = PageLogger,
    private readonly now: () => number = Date.now,
  ) {}

  /** Hears every change of the list once; answers the unsubscribe. */
  subscribe(listener: (notice: BookmarkNotice) => void): () => void {
    return this.notices.subscribe(listener);
  }

  async getAllBookmarks(): Promise<Bookmark[]> {
    return sortBookmarks(await this.stored(await this.db()));
  }

  /** The stored bookmarks that fit their shape; the others are left out and logged. */
  private async stored(db: KivoDB): Promise<Bookmark[]> {
    return keepFitting<Bookmark>("bookmark", await db.getAll(STORE), "BookmarkService", (m) => this.logger.warn(m));
  }

  /** Stores a bookmark that fits its shape; one that does not is refused with the reason. */
  async addBookmark(bookmark: Bookmark): Promise<void> {
    this.logger.info("[BookmarkService] Adding bookmark:", bookmark.id);
    const why = storedMisfit("bookmark", bookmark);
    if (why) throw new Error(`The bookmark does not fit its shape: ${why}`);
    const db = await this.db();
    if (bookmark.order === undefined || bookmark.order === null) {
      const all = await this.stored(db);
      bookmark.order = all.length ? Math.max(...all.map((b) => b.order ?? 0)) + 1 : 0;
    }
    await db.put(STORE, bookmark);
    this.logger.info("[BookmarkService] Bookmark added successfully");
    this.changed();
  }

  async removeBookmark(id: string): Promise<void> {
    this.logger.info("[BookmarkService] Removing bookmark:", id);
    await (await this.db()).delete(STORE, id);
    this.changed();
  }

  async clear(): Promise<void> {
    this.logger.info("[BookmarkService] Purging all bookmarks");
    await (await this.db()).clear(STORE);
    this.changed();
  }

  async reorderBookmarks(list: Bookmark[]): Promise<void> {
    this.logger.info("[BookmarkService] Reordering bookmarks");
    const db = await this.db();
    const tx = db.transaction(STORE, "readwrite");
    list.forEach((b, i) => void tx.store.put({ ...b, order: i }));
    await tx.done;
    this.logger.info("[BookmarkService] Reorder successful");
    this.changed();
  }

  /** Restores the list from the library folder's copy; true when something was restored. */
  async restoreFromFilesystemBackup(): Promise<boolean> {
    try {
      const bridge = this.bridge();
      const list = bridge ? await bridge.bookmarks_load_backup() : null;
      if (!Array.isArray(list) || list.length === 0) return false;
      const valid = keepFitting<Bookmark>("bookmark", list, "BookmarkService", (m) => this.logger.warn(m));
      if (valid.length === 0) return false;
      this.logger.info(`[BookmarkService] 🛡️ Restoring ${valid.length} bookmarks from filesystem backup`);
      const db = await this.db();
      const tx = db.transaction(STORE, "readwrite");
      for (const b of valid) void tx.store.put(b);
      await tx.done;
      this.notices.announce({ kind: "changed" });
      return true;
    } catch (e) {
      this.logger.warn("[BookmarkService] 🛡️ Restoration failed", String(e));
      return false;
    }
  }

  async exportBookmarksToText(): Promise<string> {
    return bookmarksToText(await this.getAllBookmarks(), new Date(this.now()).toLocaleString());
  }

  /** Adds (or replaces) the bookmarks of a text list in one transaction, after the present ones. */
  async importBookmarksFromText(text: string): Promise<{ success: boolean; count: number }> {
    try {
      const read = parseBookmarksText(text, this.now());
      if (read.length === 0) return { success: false, count: 0 };
      const db = await this.db();
      const replaced = new Set(read.map((b) => b.id));
      const others = (await this.stored(db)).filter((b) => !replaced.has(b.id));
      let next = others.length ? Math.max(...others.map((b) => b.order ?? 0)) + 1 : 0;
      const tx = db.transaction(STORE, "readwrite");
      for (const b of read) void tx.store.put({ ...b, order: next++ });
      await tx.done;
      this.changed();
      return { success: true, count: read.length };
    } catch (e) {
      this.logger.error("[BookmarkService] Text import failed:", String(e));
      return { success: false, count: 0 };
    }
  }

  pushToFilesystemBackup(): void {
    this.pushBackup();
  }

  /** A change of the list: announced, and the library folder's copy renewed. */
  private changed(): void {
    this.notices.announce({ kind: "changed" });
    this.pushBackup();
  }

  /** Sends the whole list to the library folder; nobody waits for it. */
  private pushBackup(): void {
    void (async () => {
      try {
        const bridge = this.bridge();
        if (!bridge) return;
        await bridge.bookmarks_save_backup({ bookmarks: await this.getAllBookmarks() });
        this.logger.info("[BookmarkService] 🛡️ Filesystem Backup: Success");
      } catch (e) {
        this.logger.warn("[BookmarkService] 🛡️ Filesystem Backup: Failed", String(e));
      }
    })();
  }
}

/** The page's one bookmark service. */
export const bookmarkService = new BookmarkService();
relayToWindow(bookmarkService, bookmarkWindowEvents);
