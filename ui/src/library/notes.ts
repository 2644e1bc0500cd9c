// The page's notes: the `notes` store of the browser-side database and one text file per note in
// the library's Notes folder.
import { ipc, type IpcRenderer } from "../bridge";
import { PageLogger } from "../core/PageLogger";
import { splitNoteSlidesPlain } from "../content/noteSlides";
import { getKivoDB, type KivoDB } from "../content/db";
import { Notices, relayToWindow } from "../content/notices";
import { cleanName, libraryFileName, nameProblem, newId, noteFileText, storedName } from "./libraryText";
import type { Note } from "../content/records";
import { fittingOne, keepFitting } from "../content/storedShapes";
export type { Note };

/** A change of the notes: a note stored (new or changed) or deleted; `id` is bare. */
export type NoteNotice = { kind: "updated"; id: string; note: Note } | { kind: "deleted"; id: string };

/** The window events a note change is known by elsewhere in the page. */
export function noteWindowEvents(n: NoteNotice) {
  const own = n.kind === "updated" ? { name: "kivo:note-updated", detail: { note: n.note, noteId: n.id } } : { name: "kivo:note-deleted", detail: { noteId: n.id } };
  return [own, { name: "kivo:notes-changed" }];
}

const STORE = "notes";

/** A note id as the console writes live items ("note:" + id) or bare. */
export const bareNoteId = (id: string) => String(id ?? "").replace(/^note:/, "");

/** A typed title in stored form; one holding what a name may not hold is refused. */
function checkedTitle(title: string | undefined): string {
  const problem = nameProblem(title, "title");
  if (problem) throw new Error(problem);
  return storedName(title);
}

export interface NoteServiceDeps {
  db?: () => Promise<KivoDB>;
  bridge?: () => IpcRenderer | undefined;
  logger?: { info(m: string, d?: unknown): void; warn(m: string, d?: unknown): void };
  now?: () => number;
}

export class NoteService {
  private readonly db: () => Promise<KivoDB>;
  private readonly bridge: () => IpcRenderer | undefined;
  private readonly logger: NonNullable<NoteServiceDeps["logger"]>;
  private readonly now: () => number;
  private readonly notices = new Notices<NoteNotice>("NoteService");

  constructor(deps: NoteServiceDeps = {}) {
    this.db = deps.db ?? getKivoDB;
    this.bridge = deps.bridge ?? ipc;
    this.logger = deps.logger ?? PageLogger;
    this.now = deps.now ?? Date.now;
  }

  /** Hears every stored or deleted note once; answers the unsubscribe. */
  subscribe(listener: (notice: NoteNotice) => void): () => void {
    return this.notices.subscribe(listener);
  }

  /** A title holding a control character, a text-direction override or a byte-order mark is refused. */
  async addNote(input: { title: string; content: string }): Promise<Note> {
    const note: Note = { id: newId(), title: checkedTitle(input.title), content: input.content, timestamp: this.now() };
    await (await this.db()).put(STORE, note);
    await this.writeFile(note, "[NoteService] Failed to save note file:");
    this.notices.announce({ kind: "updated", id: note.id, note });
    return note;
  }

  /** Saves the whole note with a new time stamp; a changed title moves its file to the new name. */
  async updateNote(input: Note): Promise<void> {
    const id = bareNoteId(input.id);
    const db = await this.db();
    const before = await db.get<Note>(STORE, id);
    // A title kept as it was stored (a live note's new size, say) is taken as it is, cleaned.
    const title = before && before.title === input.title ? cleanName(input.title) : checkedTitle(input.title);
    const note: Note = { ...input, id, title, timestamp: this.now() };
    await db.put(STORE, note);
    await this.writeFile(note, "[NoteService] Failed to update note file:");
    if (before && libraryFileName(before) !== libraryFileName(note)) await this.removeFile(before);
    this.notices.announce({ kind: "updated", id: note.id, note });
  }

  async deleteNote(id: string): Promise<void> {
    const bare = bareNoteId(id);
    const db = await this.db();
    const note = await db.get<Note>(STORE, bare);
    await db.delete(STORE, bare);
    if (note) await this.removeFile(note);
    this.notices.announce({ kind: "deleted", id: bare });
  }

  /** Newest first. */
  async getAllNotes(): Promise<Note[]> {
    const all = keepFitting<Note>("note", await (await this.db()).getAll(STORE), "NoteService", (m) => this.logger.warn(m));
    return all.sort((a, b) => (b.timestamp ?? 0) - (a.timestamp ?? 0));
  }

  async getNoteById(id: string): Promise<Note | undefined> {
    return fittingOne("note", await (await this.db()).get<Note>(STORE, bareNoteId(id)), "NoteService", (m) => this.logger.warn(m));
  }

  /** The note-slide rule: a note's content split into its slides. */
  splitSlides(content: string): string[] {
    return splitNoteSlidesPlain(content);
  }

  private async writeFile(note: Note, failure: string): Promise<void> {
    const bridge = this.bridge();
    if (!bridge) return;
    try {
      await bridge.note_save_file({ payload: { filename: libraryFileName(note), content: noteFileText(note) } });
    } catch (e) {
      this.logger.warn(failure, String(e));
    }
  }

  private async removeFile(note: Note): Promise<void> {
    const bridge = this.bridge();
    if (!bridge) return;
    try {
      const path = await bridge.note_get_file_path({ payload: { filename: libraryFileName(note) } });
      if (path) await bridge.media_remove_file({ filePath: path });
    } catch (e) {
      this.logger.warn("[NoteService] Failed to delete note file:", String(e));
    }
  }
}

/** The page's one note service. */
export const noteService = new NoteService();
relayToWindow(noteService, noteWindowEvents);
