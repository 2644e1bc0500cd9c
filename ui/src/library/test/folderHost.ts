// A library folder kept in memory behind the page host API, answering the file commands the
// library services use with the replies the core gives. The page side runs through the real
// command bridge, so argument shapes are those the core receives.
import { createIpcRenderer, type IpcRenderer } from "../../bridge";
import { FakeHost } from "../../bridge/fakeHost";

/** File texts by name; every write gives the file a new stamp, as a rename over it does on disk. */
class StampedFiles extends Map<string, string> {
  readonly stamps = new Map<string, string>();
  private writes = 0;
  override set(name: string, text: string): this {
    this.stamps?.set(name, `w${++this.writes}`);
    return super.set(name, text);
  }
}

export class LibraryFolderHost extends FakeHost {
  readonly songs = new StampedFiles();
  /** The names of the song files read, in order. */
  readonly songReads: string[] = [];
  readonly notes = new Map<string, string>();
  bookmarksJson: unknown = null;
  /** Commands that fail with this text. */
  failing: Record<string, string> = {};
  readonly bridge: IpcRenderer;

  constructor() {
    super();
    this.reply = (cmd, raw) => this.answer(cmd, raw as Record<string, any>);
    this.bridge = createIpcRenderer(this);
  }

  private answer(cmd: string, a: Record<string, any>): unknown {
    if (this.failing[cmd]) throw new Error(this.failing[cmd]);
    const txt = (n: string) => (n.endsWith(".txt") ? n : `${n}.txt`);
    switch (cmd) {
      case "song_save_file":
        this.songs.set(txt(a.payload.filename), a.payload.content);
        return { success: true };
      case "song_read_file":
        return this.songs.get(a.filename ?? a.payload) ?? null;
      case "song_delete_file":
        this.songs.delete(a.filename ?? a.payload);
        return { success: true };
      case "song_list_files":
        return [...this.songs.keys()].filter((n) => n.endsWith(".txt"));
      case "song_list_stamps":
        return [...this.songs.keys()].filter((n) => n.endsWith(".txt")).map((name) => ({ name, stamp: this.songs.stamps.get(name) ?? "" }));
      case "song_read_files":
        return (a.names as string[]).map((name) => {
          this.songReads.push(name);
          const text = this.songs.get(name);
          if (text !== undefined && text.includes("\uFFFD")) return { name, error: `The song file '${name}' is not valid UTF-8 text` };
          return { name, text: text ?? null };
        });
      case "note_save_file":
        this.notes.set(txt(a.payload.filename), a.payload.content);
        return `/lib/Notes/${txt(a.payload.filename)}`;
      case "note_get_file_path":
        return `/lib/Notes/${a.payload.filename}`;
      case "media_remove_file":
        this.notes.delete(String(a.filePath).replace("/lib/Notes/", ""));
        return { success: true };
      case "bookmarks_save_backup":
        this.bookmarksJson = a.bookmarks;
        return true;
      case "bookmarks_load_backup":
        return this.bookmarksJson;
      default:
        throw new Error(`Command ${cmd} not found`);
    }
  }
}
