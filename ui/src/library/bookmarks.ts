// The page's bookmark list: the `bookmarks` store of the browser-side database, with a copy of
// the whole list pushed to the library folder after every change.
import { ipc, type IpcRenderer } from "../bridge";
import { getKivoDB, type KivoDB } from "./kivoDb";
import { PageLogger } from "../core/PageLogger";

export interface Bookmark {
  id: string;
  tab: string;
  contentId?: string;
  slide?: number;
  title?: string;
  subtitle?: string;
  previewText?: string;
  timestamp?: number;
  order?: number;
  [field: string]: unknown;
}

const STORE = "bookmarks";

/** Ascending `order` (missing counts as 0), ties to the newer `timestamp` first. */
export function sortBookmarks(list: Bookmark[]): Bookmark[] {
  return [...list].sort((a, b) => (a.order ?? 0) - (b.order ?? 0) || (b.timestamp ?? 0) - (a.timestamp ?? 0));
}

export class BookmarkService {
  constructor(
    private readonly db: () => Promise<KivoDB> = getKivoDB,
    private readonly bridge: () => IpcRenderer | undefined = ipc,
    private readonly logger = PageLogger,
  ) {}

  async getAllBookmarks(): Promise<Bookmark[]> {
    return sortBookmarks(await (await this.db()).getAll<Bookmark>(STORE));
  }

  async addBookmark(bookmark: Bookmark): Promise<void> {
    this.logger.info("[BookmarkService] Adding bookmark:", bookmark.id);
    const db = await this.db();
    if (bookmark.order === undefined || bookmark.order === null) {
      const all = await db.getAll<Bookmark>(STORE);
      bookmark.order = all.length ? Math.max(...all.map((b) => b.order ?? 0)) + 1 : 0;
    }
    await db.put(STORE, bookmark);
    this.logger.info("[BookmarkService] Bookmark added successfully");
    this.pushBackup();
  }

  async removeBookmark(id: string): Promise<void> {
    this.logger.info("[BookmarkService] Removing bookmark:", id);
    await (await this.db()).delete(STORE, id);
    this.pushBackup();
  }

  async clear(): Promise<void> {
    this.logger.info("[BookmarkService] Purging all bookmarks");
    const db = await this.db();
    // Read first: a transaction that waits on another request is no longer active.
    const all = await db.getAll<Bookmark>(STORE);
    const tx = db.transaction(STORE, "readwrite");
    for (const b of all) void tx.store.delete(b.id);
    await tx.done;
    this.pushBackup();
  }

  async reorderBookmarks(list: Bookmark[]): Promise<void> {
    this.logger.info("[BookmarkService] Reordering bookmarks");
    const db = await this.db();
    const tx = db.transaction(STORE, "readwrite");
    list.forEach((b, i) => void tx.store.put({ ...b, order: i }));
    await tx.done;
    this.logger.info("[BookmarkService] Reorder successful");
    this.pushBackup();
  }

  /** Restores the list from the library folder's copy; true when something was restored. */
  async restoreFromFilesystemBackup(): Promise<boolean> {
    try {
      const bridge = this.bridge();
      const list = bridge ? await bridge.invoke<unknown>("bookmarks:load-backup") : null;
      if (!Array.isArray(list) || list.length === 0) return false;
      const valid = list.filter((b): b is Bookmark => !!b && typeof b === "object" && typeof (b as Bookmark).id === "string");
      if (valid.length === 0) return false;
      this.logger.info(`[BookmarkService] 🛡️ Restoring ${valid.length} bookmarks from filesystem backup`);
      const db = await this.db();
      const tx = db.transaction(STORE, "readwrite");
      for (const b of valid) void tx.store.put(b);
      await tx.done;
      return true;
    } catch (e) {
      this.logger.warn("[BookmarkService] 🛡️ Restoration failed", String(e));
      return false;
    }
  }

  /** Sends the whole list to the library folder; nobody waits for it. */
  private pushBackup(): void {
    void (async () => {
      try {
        const bridge = this.bridge();
        if (!bridge) return;
        await bridge.invoke("bookmarks:save-backup", { bookmarks: await this.getAllBookmarks() });
        this.logger.info("[BookmarkService] 🛡️ Filesystem Backup: Success");
      } catch (e) {
        this.logger.warn("[BookmarkService] 🛡️ Filesystem Backup: Failed", String(e));
      }
    })();
  }
}

/** The page's one bookmark service. */
export const bookmarkService = new BookmarkService();
