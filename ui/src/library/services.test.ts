import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it, vi } from "vitest";
import { MemoryLogger, MemoryStorage } from "../live/test/services";
import { openKivoDB, type KivoDB } from "../content/db";
import { libraryFileName, nameProblem, noteFileText } from "./libraryText";
import { filterNotes, filterSongs, noteFromUpload } from "./panels/LibraryLists";
import { COPY_LIMIT_CHARS, SongService, SONG_TEMPLATE, derivedSongId, formatSongForFile, parseSongFile, type Song } from "./songs";
import { NoteService } from "./notes";
import { BookmarkService, bookmarksToText, parseBookmarksText, type Bookmark } from "./bookmarks";
import { LibraryFolderHost } from "./test/folderHost";

const freshDb = () => {
  const db = openKivoDB({ factory: new IDBFactory(), log: { info() {}, warn() {} } });
  return () => db;
};
const settle = () => new Promise((r) => setTimeout(r, 0));
const fields = ({ id, title, artist, category, lyrics }: Song) => ({ id, title, artist: artist ?? "", category, lyrics });

describe("song text format", () => {
  const songs: Song[] = [
    {
      id: "3f0c9c1e-8a44-4c55-9a0e-2b7c1c6f0d11", title: "Amazing Grace", artist: "John Newton", category: "hymn",
      lyrics: ["Amazing grace! How sweet the sound\nThat saved a wretch like me!", "'Twas grace that taught my heart to fear,\nAnd grace my fears relieved;"],
    },
    {
      id: "a6d1f4b0-3c2e-4f1a-8b9d-0e7c6b5a4d3c", title: "Cómo en el Cielo", artist: "Miel San Marcos", category: "contemporary",
      lyrics: ["[Verse 1]\nQue se haga tu voluntad", "[Chorus]\nCómo en el cielo, así en la tierra\n\nSanto, santo", "[Bridge]\nAleluya ×4"],
    },
    {
      id: derivedSongId("10,000 Reasons (Bless the Lord)", "Matt Redman"), title: "10,000 Reasons (Bless the Lord)", artist: "Matt Redman", category: "worship",
      lyrics: ["Bless the Lord, O my soul\nO my soul", "CCLI Song # 6016351\n© 2011 Thankyou Music\nCCLI License # 1234567"],
    },
    { id: derivedSongId("Wie groß bist Du", ""), title: "Wie groß bist Du", artist: "", category: "gospel", lyrics: ["Du großer Gott, wenn ich die Welt betrachte"] },
    { id: "abc", title: "Morning Song!", artist: "", category: "worship", lyrics: ["Morning has broken"] },
  ];

  it.each(songs.map((s) => [s.title, s] as const))("writes and reads back %s, also with CRLF line ends", (_, song) => {
    const text = formatSongForFile(song);
    const name = libraryFileName(song);
    const known = new Set([song.id]);
    expect(fields(parseSongFile(text, name, known))).toEqual(fields(song));
    expect(fields(parseSongFile(text.replace(/\n/g, "\r\n"), name, known))).toEqual(fields(song));
  });

  it("names the file by id and title slug and writes the head the reader expects", () => {
    const song = songs[4];
    expect(libraryFileName(song)).toBe("abc_morning_song_.txt");
    expect(formatSongForFile(song)).toBe("TITLE: Morning Song!\nCATEGORY: worship\n\nMorning has broken");
    expect(formatSongForFile({ ...songs[0], category: undefined })).toMatch(/^TITLE: Amazing Grace\nARTIST: John Newton\nCATEGORY: worship\n\n/);
  });

  const files: [string, string, string, Partial<Song>][] = [
    ["head keys in any case and order", "My_Song.txt", "category: HYMN\nartist: Fanny Crosby\ntitle: Blessed Assurance\n\nBlessed assurance", { title: "Blessed Assurance", artist: "Fanny Crosby", category: "hymn", lyrics: ["Blessed assurance"] }],
    ["an unknown category", "x.txt", "TITLE: Rocker\nCATEGORY: Rock\n\nLine", { category: "worship", lyrics: ["Line"] }],
    ["no head lines", "Be_Thou_My_Vision.txt", "Be thou my vision\nO Lord of my heart\n\n\nBe thou my wisdom", { title: "Be Thou My Vision", artist: "", lyrics: ["Be thou my vision\nO Lord of my heart", "Be thou my wisdom"], id: "s_bethoumyvision_va" }],
    ["one blank line keeps one slide, four line breaks split", "x.txt", "TITLE: T\n\nA\n\nB\n\n\n\nC", { lyrics: ["A\n\nB", "C"] }],
    ["blank lines before the head and a repeated key", "x.txt", "\n\nTITLE: First\nTITLE: Second\n\n\nText", { title: "Second", lyrics: ["Text"] }],
    ["a name that only looks like an id", "song_amazing_grace.txt", "TITLE: Amazing Grace\n\nA", { id: "s_amazinggrace_va" }],
  ];
  it.each(files)("reads %s", (_, name, text, expected) => {
    expect(parseSongFile(text, name)).toMatchObject(expected);
  });

  it("reads the upload template as the song it describes", () => {
    const song = parseSongFile(SONG_TEMPLATE, "kivo_song_template.txt");
    expect(song).toMatchObject({ title: "Song Title Here", artist: "Composer Name", category: "worship" });
    expect((song.lyrics as string[]).map((s) => s.split("\n")[0])).toEqual(["Verse 1", "Chorus", "Verse 2"]);
  });
});

describe("song service", () => {
  function service(opts: { db?: () => Promise<KivoDB>; host?: LibraryFolderHost; storage?: MemoryStorage } = {}) {
    const logger = new MemoryLogger();
    const db = opts.db ?? freshDb();
    const host = opts.host ?? new LibraryFolderHost();
    const storage = opts.storage ?? new MemoryStorage();
    const songs = new SongService({ db, bridge: () => host.bridge, storage, logger });
    return { songs, logger, db, host, storage };
  }
  const song = (id: string, title: string, lyrics = ["La la"]): Song => ({ id, title, category: "worship", lyrics });

  it("restores an empty store from the local-storage copy, and answers the cache before the store", async () => {
    const storage = new MemoryStorage();
    const five = [1, 2, 3, 4, 5].map((n) => song(`id${n}`, `Song ${n}`));
    storage.setItem("kivo_songs_backup", JSON.stringify(five));
    const { songs, logger, db } = service({ storage });
    expect(songs.getSongSync("id3")?.title).toBe("Song 3");
    expect(await songs.getAllSongs()).toHaveLength(5);
    expect(logger.has("[SongService] Restoring 5 songs from localStorage backup")).toBe(true);
    expect((await (await db()).getAll("songs")).length).toBe(5);

    const broken = new MemoryStorage();
    broken.setItem("kivo_songs_backup", "{not json");
    expect(await service({ storage: broken }).songs.getAllSongs()).toEqual([]);
  });

  it("saves a song as a file, renames it without leaving the old file, and deletes every copy", async () => {
    const { songs, host, storage } = service();
    const seen: string[] = [];
    const off = songs.subscribe((n) => seen.push(`${n.kind} ${n.id}`));
    await songs.saveSong(song("u1", "Old Name"));
    await songs.saveSong(song("u1", "New Name"));
    expect([...host.songs.keys()]).toEqual(["u1_new_name.txt"]);
    expect(JSON.parse(storage.getItem("kivo_songs_backup")!)[0].title).toBe("New Name");
    expect(seen).toEqual(["updated u1", "updated u1"]);

    host.songs.set("u1_old_name.txt", "Title: Old Name\n\nLa la");
    host.songs.set("u1_copy.txt", "TITLE: Something else\n\nx");
    host.songs.set("other.txt", "TITLE: Other\n\ny");
    await songs.deleteSong("u1");
    // A file that reads back as this song (a stray under an older title) goes too; one that only
    // starts with its id is another song.
    expect([...host.songs.keys()].sort()).toEqual(["other.txt", "u1_copy.txt"]);
    expect(seen).toEqual(["updated u1", "updated u1", "deleted u1"]);
    off();
  });

  it("rejects a save whose file write fails after storing it, and sends no event", async () => {
    const { songs, host, db } = service();
    host.failing.song_save_file = "disk full";
    const on = vi.fn();
    songs.subscribe(on);
    await expect(songs.saveSong(song("u2", "Kept"))).rejects.toThrow("disk full");
    expect(await (await db()).get("songs", "u2")).toBeTruthy();
    expect(on).not.toHaveBeenCalled();
  });

  it("takes files as the master copy and keeps songs whose files are missing", async () => {
    const { songs, host, logger, db } = service();
    await songs.getAllSongs();
    await songs.saveSong(song("u3", "Stays", ["one"]));
    await songs.saveSong(song("u4", "Edited", ["before"]));
    host.songs.delete("u3_stays.txt");
    host.songs.set("u4_edited.txt", "TITLE: Edited\nARTIST: Someone\n\nafter");
    host.songs.set("Uploaded_Hymn.txt", "Uploaded hymn line");
    host.songs.set("empty.txt", "  ");
    await songs.syncWithFilesystem();
    const stored = Object.fromEntries((await (await db()).getAll<Song>("songs")).map((s) => [s.id, s]));
    expect(Object.keys(stored).sort()).toEqual(["s_uploadedhymn_va", "u3", "u4"]);
    expect(stored.u4).toMatchObject({ artist: "Someone", lyrics: ["after"] });
    expect(songs.getSongSync("u4")?.artist).toBe("Someone");
    expect(host.songs.has("u3_stays.txt")).toBe(true);
    expect(logger.has("Kept 1 songs that have no file in the Songs folder")).toBe(true);

    host.songs.clear();
    await songs.syncWithFilesystem();
    expect(await (await db()).getAll("songs")).toHaveLength(3);
    expect(logger.has("The Songs folder is empty: kept all 3 songs of the library")).toBe(true);
    expect(host.songs.size).toBe(3);
  });

  it("reads on a second sync only the files that changed, and gives the same library as a full read", async () => {
    const host = new LibraryFolderHost();
    for (let n = 0; n < 3000; n++) host.songs.set(`Hymn_${n}.txt`, `TITLE: Hymn ${n}\nARTIST: Writer ${n % 7}\n\nverse ${n}\n\n\nchorus ${n}`);
    const first = service({ host });
    await first.songs.syncWithFilesystem();
    expect(host.songReads).toHaveLength(3000);
    expect(await (await first.db()).getAll("songs")).toHaveLength(3000);

    host.songReads.length = 0;
    host.songs.set("Hymn_5.txt", "TITLE: Hymn 5\nARTIST: Writer 5\n\nverse five");
    host.songs.set("New_Song.txt", "TITLE: New Song\n\nnew words");
    host.songs.delete("Hymn_9.txt");
    // A stored record changed behind the files' back: its file is read again and wins.
    const db = await first.db();
    const hymn7 = (await db.getAll<Song>("songs")).find((s) => s.title === "Hymn 7")!;
    await db.put("songs", { ...hymn7, lyrics: ["changed in the store"] });
    // A later start of the page: the same database and storage, a new service.
    const second = service({ host, db: first.db, storage: first.storage });
    await second.songs.syncWithFilesystem();
    expect(host.songReads.sort()).toEqual(["Hymn_5.txt", "Hymn_7.txt", "New_Song.txt"]);
    const byTitle = new Map((await db.getAll<Song>("songs")).map((s) => [s.title, s]));
    expect(byTitle.get("Hymn 5")?.lyrics).toEqual(["verse five"]);
    expect(byTitle.get("Hymn 7")?.lyrics).toEqual(["verse 7", "chorus 7"]);
    expect(byTitle.has("New Song")).toBe(true);
    // A song whose file went is kept and its file written again, as before.
    expect(byTitle.has("Hymn 9")).toBe(true);
    expect(host.songs.has(libraryFileName(byTitle.get("Hymn 9")!))).toBe(true);

    // Only the file written again since is read; then nothing. With the file record lost,
    // everything is read and the result is the same.
    host.songReads.length = 0;
    await second.songs.syncWithFilesystem();
    expect(host.songReads).toEqual([libraryFileName(byTitle.get("Hymn 9")!)]);
    host.songReads.length = 0;
    await second.songs.syncWithFilesystem();
    expect(host.songReads).toEqual([]);
    const before = (await db.getAll<Song>("songs")).map(fields);
    first.storage.removeItem("kivo_song_files");
    await service({ host, db: first.db, storage: first.storage }).songs.syncWithFilesystem();
    expect(host.songReads.length).toBe(host.songs.size);
    expect((await db.getAll<Song>("songs")).map(fields)).toEqual(before);
  });

  it("gives the page's thread turns while a second sync goes through thousands of unchanged songs, and ends as the same library", async () => {
    const host = new LibraryFolderHost();
    for (let n = 0; n < 2000; n++) host.songs.set(`Hymn_${n}.txt`, `TITLE: Hymn ${n}\n\nverse ${n}`);
    const first = service({ host });
    await first.songs.syncWithFilesystem();
    const stored = async () => (await (await first.db()).getAll<Song>("songs")).map(fields);
    const before = await stored();
    const index = first.storage.getItem("kivo_song_files");
    // A slow page: every step of the sync takes 2 ms of its thread.
    let t = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => (t += 2));
    // Each turn is a message the window posts to itself.
    const posts = vi.spyOn(window, "postMessage");
    try {
      host.songReads.length = 0;
      const second = service({ host, db: first.db, storage: first.storage });
      await second.songs.syncWithFilesystem();
      expect(posts.mock.calls.length).toBeGreaterThan(2000 / 15 / 2);
      expect(host.songReads).toEqual([]);
      expect(second.songs.getAllSongsSync()).toHaveLength(2000);
    } finally {
      now.mockRestore();
      posts.mockRestore();
    }
    expect(await stored()).toEqual(before);
    expect(first.storage.getItem("kivo_song_files")).toBe(index);
  });

  it("lists the songs of a large first sync batch by batch, in folder order, before the last files are read", async () => {
    const host = new LibraryFolderHost();
    for (let n = 0; n < 2500; n++) host.songs.set(`Hymn_${n}.txt`, `TITLE: Hymn ${n}\n\nverse ${n}`);
    const { songs, db } = service({ host });
    const reports: { ids: string[]; readSoFar: number }[] = [];
    await songs.syncWithFilesystem({ onProgress: (list) => reports.push({ ids: list.map((s) => s.id), readSoFar: host.songReads.length }) });
    const final = songs.getAllSongsSync().map((s) => s.id);
    expect(final).toHaveLength(2500);
    expect(reports.length).toBeGreaterThan(0);
    expect(reports[0].readSoFar).toBeLessThan(2500);
    let before = 0;
    for (const r of reports) {
      expect(r.ids.length).toBeGreaterThan(before);
      expect(r.ids).toEqual(final.slice(0, r.ids.length));
      before = r.ids.length;
    }
    expect(new Set(host.songReads).size).toBe(2500);
    expect((await (await db()).getAll<Song>("songs")).map((s) => s.id).sort()).toEqual([...final].sort());
  });

  it("writes the local-storage copy only when the stored songs changed, and still restores from it", async () => {
    class CountingStorage extends MemoryStorage {
      copyWrites = 0;
      setItem(key: string, value: string) {
        if (key === "kivo_songs_backup") this.copyWrites++;
        super.setItem(key, value);
      }
    }
    const host = new LibraryFolderHost();
    for (let n = 0; n < 20; n++) host.songs.set(`Hymn_${n}.txt`, `TITLE: Hymn ${n}\nARTIST: Writer ${n % 3}\n\nverse ${n}\n\n\nchorus`);
    const storage = new CountingStorage();
    const first = service({ host, storage });
    await first.songs.getAllSongs();
    await first.songs.syncWithFilesystem();
    const db = await first.db();
    const copy = () => (JSON.parse(storage.getItem("kivo_songs_backup")!) as Song[]).map(fields).sort((a, b) => a.id.localeCompare(b.id));
    const storeNow = async () => (await db.getAll<Song>("songs")).map(fields).sort((a, b) => a.id.localeCompare(b.id));
    expect(copy()).toEqual(await storeNow());

    // A later start over the same songs: loaded, synced, nothing written.
    const start = async () => {
      storage.copyWrites = 0;
      const s = service({ host, db: first.db, storage });
      await s.songs.getAllSongs();
      await s.songs.syncWithFilesystem();
      return storage.copyWrites;
    };
    expect(await start()).toBe(0);
    // A song changed in the store behind the copy's back, or by its file: the copy is written once.
    const hymn3 = (await db.getAll<Song>("songs")).find((s) => s.title === "Hymn 3")!;
    await db.put("songs", { ...hymn3, timestamp: 1 });
    expect(await start()).toBe(1);
    expect(JSON.parse(storage.getItem("kivo_songs_backup")!).find((s: Song) => s.id === hymn3.id).timestamp).toBe(1);
    host.songs.set("Hymn_4.txt", "TITLE: Hymn 4\nARTIST: Writer 1\n\nnew words");
    expect(await start()).toBe(1);
    expect(copy()).toEqual(await storeNow());
    expect(await start()).toBe(0);

    // An emptied store is filled from the copy, as before.
    const before = await storeNow();
    await db.clear("songs");
    const restored = service({ host, db: first.db, storage });
    expect((await restored.songs.getAllSongs()).length).toBe(20);
    expect(restored.logger.has("[SongService] Restoring 20 songs from localStorage backup")).toBe(true);
    expect(await storeNow()).toEqual(before);
  });

  it("keeps no local-storage copy of a library past the copy's limit; its Songs folder fills an emptied store", async () => {
    const host = new LibraryFolderHost();
    const words = "a line of words ".repeat(150);
    const put = (from: number, to: number) => {
      for (let n = from; n < to; n++) host.songs.set(`Hymn_${n}.txt`, `TITLE: Hymn ${n}\n\n${words}${n}`);
    };
    put(0, 20);
    const storage = new MemoryStorage();
    const first = service({ host, storage });
    await first.songs.getAllSongs();
    await first.songs.syncWithFilesystem();
    expect(JSON.parse(storage.getItem("kivo_songs_backup")!)).toHaveLength(20);

    // Past the limit: the older copy goes (it would bring back an old library), said once.
    put(20, Math.ceil(COPY_LIMIT_CHARS / words.length) + 20);
    const big = service({ host, db: first.db, storage });
    await big.songs.syncWithFilesystem();
    await big.songs.saveSong({ ...big.songs.getAllSongsSync()[0], title: "Renamed" });
    expect(storage.getItem("kivo_songs_backup")).toBeNull();
    expect(big.logger.lines.filter((e) => e.message.includes("too many for the local-storage copy"))).toHaveLength(1);
    const count = big.songs.getAllSongsSync().length;

    const db = await first.db();
    await db.clear("songs");
    const again = service({ host, db: first.db, storage });
    expect(await again.songs.getAllSongs()).toEqual([]);
    await again.songs.syncWithFilesystem();
    expect((await db.getAll<Song>("songs")).length).toBe(count);

    // Back under the limit, the copy is written again.
    for (const s of again.songs.getAllSongsSync().slice(20)) await again.songs.deleteSong(s.id);
    expect(JSON.parse(storage.getItem("kivo_songs_backup")!)).toHaveLength(20);
  });

  it("skips a song file that cannot be read without stopping the sync or writing over it", async () => {
    const { songs, host, logger, db } = service();
    await songs.getAllSongs();
    await songs.saveSong(song("u5", "Broken", ["one"]));
    host.songs.set("u5_broken.txt", "TITLE: Broken\n\n\uFFFD bad bytes");
    host.songs.set("Other.txt", "TITLE: Other\n\nfine");
    await songs.syncWithFilesystem();
    expect(logger.has("Skipped the song file u5_broken.txt")).toBe(true);
    expect(host.songs.get("u5_broken.txt")).toContain("bad bytes");
    expect((await (await db()).getAll<Song>("songs")).map((s) => s.title).sort()).toEqual(["Broken", "Other"]);
  });
});

describe("note service", () => {
  it("writes the note file as plain text and moves it when the title changes", async () => {
    const host = new LibraryFolderHost();
    const notes = new NoteService({ db: freshDb(), bridge: () => host.bridge, logger: new MemoryLogger() });
    const n = await notes.addNote({ title: "Welcome", content: "<p>Good&nbsp;morning</p><p>Church &amp; friends</p>" });
    expect(host.notes.get(`${n.id}_welcome.txt`)).toBe("Title: Welcome\n\nGood morning\nChurch & friends");
    await notes.updateNote({ ...n, id: `note:${n.id}`, title: "Announcements" });
    expect([...host.notes.keys()]).toEqual([`${n.id}_announcements.txt`]);
    expect((await notes.getNoteById(`note:${n.id}`))?.title).toBe("Announcements");
    await notes.deleteNote(`note:${n.id}`);
    expect(host.notes.size).toBe(0);
    expect(await notes.getAllNotes()).toEqual([]);
  });

  it("keeps the stored note when its file cannot be written, and lists newest first", async () => {
    const host = new LibraryFolderHost();
    host.failing.note_save_file = "read-only";
    const logger = new MemoryLogger();
    let t = 100;
    const notes = new NoteService({ db: freshDb(), bridge: () => host.bridge, logger, now: () => t++ });
    await notes.addNote({ title: "A", content: "a" });
    await notes.addNote({ title: "B", content: "b" });
    expect((await notes.getAllNotes()).map((x) => x.title)).toEqual(["B", "A"]);
    expect(logger.has("[NoteService] Failed to save note file:")).toBe(true);
    expect(noteFileText({ title: "T", content: "" })).toBe("Title: T\n\n");
  });
});

describe("song and note names", () => {
  // What a typed name may not hold, each refused with the character it holds.
  const refused: [string, string, string][] = [
    ["a tab", "Amazing\tGrace", "The title holds a control character (U+0009)."],
    ["a line break", "Amazing\nGrace", "The title holds a control character (U+000A)."],
    ["a C1 control", "Amazing\u0085Grace", "The title holds a control character (U+0085)."],
    ["a right-to-left override", "\u202eecarG gnizamA", "The title holds a text-direction override (U+202E)."],
    ["a left-to-right embedding", "\u202aGrace\u202c", "The title holds a text-direction override (U+202A)."],
    ["a first-strong isolate", "Grace \u2068x\u2069", "The title holds a text-direction override (U+2068)."],
    ["a byte-order mark", "\ufeffAmazing Grace", "The title holds a byte-order mark (U+FEFF)."],
  ];
  const nfc = "Caf\u00e9 Worship";
  const nfd = "Cafe\u0301 Worship";

  it.each(refused)("refuses a song title and a note title with %s, and stores nothing", async (_, title, message) => {
    const host = new LibraryFolderHost();
    const db = freshDb();
    const songs = new SongService({ db, bridge: () => host.bridge, storage: new MemoryStorage(), logger: new MemoryLogger() });
    await expect(songs.saveSong({ id: "s1", title, category: "worship", lyrics: ["x"] })).rejects.toThrow(message);
    await expect(songs.saveSong({ id: "s1", title: "Grace", artist: title, category: "worship", lyrics: ["x"] })).rejects.toThrow(
      message.replace("title", "artist"),
    );
    const notes = new NoteService({ db, bridge: () => host.bridge, logger: new MemoryLogger() });
    await expect(notes.addNote({ title, content: "x" })).rejects.toThrow(message);
    const kept = await notes.addNote({ title: "Welcome", content: "x" });
    await expect(notes.updateNote({ ...kept, title })).rejects.toThrow(message);
    expect(await (await db()).getAll("songs")).toEqual([]);
    expect((await notes.getNoteById(kept.id))?.title).toBe("Welcome");
    expect([...host.songs.keys()]).toEqual([]);
  });

  it("keeps the marks that mixed-direction titles need", async () => {
    const songs = new SongService({ db: freshDb(), bridge: () => undefined, storage: null, logger: new MemoryLogger() });
    await songs.saveSong({ id: "s1", title: "\u05e9\u05dc\u05d5\u05dd\u200e 2", category: "worship", lyrics: ["x"] });
    expect(songs.getSongSync("s1")?.title).toBe("\u05e9\u05dc\u05d5\u05dd\u200e 2");
  });

  it("stores a decomposed title composed: typed either way it is one name, one file and one search", async () => {
    const host = new LibraryFolderHost();
    const songs = new SongService({ db: freshDb(), bridge: () => host.bridge, storage: new MemoryStorage(), logger: new MemoryLogger() });
    await songs.saveSong({ id: "u1", title: nfd, artist: ` ${nfd} `, category: "worship", lyrics: ["x"] });
    expect(songs.getSongSync("u1")).toMatchObject({ title: nfc, artist: nfc });
    expect([...host.songs.keys()]).toEqual([libraryFileName({ id: "u1", title: nfc })]);
    const listed = [songs.getSongSync("u1")!];
    expect(filterSongs(listed, nfd.toLowerCase(), "")).toHaveLength(1);
    expect(filterSongs(listed, nfc.toLowerCase(), "")).toHaveLength(1);

    const notes = new NoteService({ db: freshDb(), bridge: () => host.bridge, logger: new MemoryLogger() });
    const n = await notes.addNote({ title: nfd, content: "x" });
    expect(n.title).toBe(nfc);
    expect(filterNotes([n], nfd)).toHaveLength(1);
  });

  it("reads two song files whose names differ only in composition as one song", async () => {
    const host = new LibraryFolderHost();
    host.songs.set(`${nfc}.txt`, `TITLE: ${nfc}\n\nFirst`);
    host.songs.set(`${nfd}.txt`, `TITLE: ${nfd}\n\nFirst`);
    const songs = new SongService({ db: freshDb(), bridge: () => host.bridge, storage: new MemoryStorage(), logger: new MemoryLogger() });
    await songs.syncWithFilesystem();
    expect(songs.getAllSongsSync().map((s) => [s.id, s.title])).toEqual([[derivedSongId(nfc, ""), nfc]]);
  });

  const files: [string, string, string, Partial<Song>][] = [
    ["a byte-order mark before the head", "x.txt", "\ufeffTITLE: Grace\nARTIST: Newton\n\nAmazing grace", { title: "Grace", artist: "Newton", lyrics: ["Amazing grace"] }],
    ["an override in the title", "x.txt", "TITLE: Grace\u202e evil\n\nA", { title: "Grace evil", id: derivedSongId("Grace evil", "") }],
    ["control characters in the head", "x.txt", "TITLE: Gr\u0007ace\nARTIST: New\u001bton\n\nA", { title: "Grace", artist: "Newton" }],
    ["a decomposed title", "x.txt", `TITLE: ${nfd}\n\nA`, { title: nfc, id: derivedSongId(nfc, "") }],
  ];
  it.each(files)("reads a file with %s as a name a song may have", (_, name, text, expected) => {
    expect(parseSongFile(text, name)).toMatchObject(expected);
  });

  it("cleans a note upload's name instead of refusing it", () => {
    expect(noteFromUpload("Welcome\u202e.txt", "\ufeffTitle: Good\u0007 morning\n\nHello")).toEqual({ title: "Good morning", content: "Hello" });
    expect(nameProblem("Good morning", "title")).toBeNull();
  });
});

describe("bookmark service", () => {
  const make = () => {
    const host = new LibraryFolderHost();
    const logger = new MemoryLogger();
    const service = new BookmarkService(freshDb(), () => host.bridge, logger as never, () => 1_700_000_000_000);
    return { host, logger, service };
  };
  const list: Bookmark[] = [
    { id: "songs:s1", tab: "songs", contentId: "s1", title: "Amazing Grace", subtitle: "John Newton", previewText: "Amazing grace\nhow sweet", timestamp: 5 },
    { id: "songs:s1:2", tab: "songs", contentId: "s1", slide: 2, title: "Amazing Grace", subtitle: "SLIDE 2", previewText: "Verse two\n\nafter a blank line", timestamp: 5 },
    { id: "notes:n1:1", tab: "notes", contentId: "n1", slide: 1, title: "Welcome", subtitle: "PARAGRAPH 1: Good morning...", previewText: "<p>Good morning</p>\n\n\n<p>=== Notices ===</p>", timestamp: 5 },
    { id: "bible:KJV:John:3:16", tab: "bible", contentId: "KJV:John:3:16", slide: 16, title: "John 3:16 (KJV)", subtitle: "For God so loved...", previewText: "For God so loved the world", timestamp: 5 },
    { id: "media_player:/m/intro.mp4", tab: "media_player", contentId: "/m/intro.mp4", title: "intro.mp4", timestamp: 5 },
  ];

  it("exports and imports its own list unchanged, blank lines in previews included", async () => {
    const { service, host } = make();
    const text = bookmarksToText(list, "1/1/2026, 9:00:00 AM");
    expect(text.startsWith("KIVO BOOKMARKS EXPORT - 1/1/2026, 9:00:00 AM\n" + "=".repeat(50) + "\n\n")).toBe(true);
    expect(await service.importBookmarksFromText(text.replace(/\n/g, "\r\n"))).toEqual({ success: true, count: 5 });
    const back = await service.getAllBookmarks();
    const strip = ({ order: _o, timestamp: _t, ...b }: Bookmark) => b;
    expect(back.map(strip)).toEqual(list.map(strip));
    expect(back.map((b) => b.order)).toEqual([0, 1, 2, 3, 4]);
    await settle();
    expect((host.bookmarksJson as Bookmark[]).map((b) => b.id)).toEqual(list.map((b) => b.id));
  });

  const texts: [string, string, Partial<Bookmark>[]][] = [
    ["a lone verse reference", "Romans 8:28", [{ id: "bible:bible:Romans:8:28:1", tab: "bible", contentId: "bible:Romans:8:28", slide: 1 }]],
    ["a numbered book", "1 John 4:8", [{ contentId: "bible:1 John:4:8" }]],
    ["a hymn by type", "TYPE: hymn\nTITLE: Be Still", [{ id: "songs:be_still", tab: "songs", title: "Be Still" }]],
    ["hand-written blocks split at blank lines and dashes", "Welcome note\nTYPE: note\n---\nNAME: Intro video\nCATEGORY: Video\nPAGE: 3rd\nSomething said",
      [{ id: "notes:welcome_note", tab: "notes" }, { id: "media:intro_video:3", tab: "media", slide: 3, previewText: "Something said" }]],
    ["a hand-written preview split by a blank line", "TITLE: Song\nTYPE: song\nPREVIEW: first\n\nsecond part", [{ id: "songs:song", previewText: "first" }, { id: "media:second_part", title: "second part" }]],
  ];
  it.each(texts)("reads %s", (_, text, expected) => {
    expect(parseBookmarksText(text, 1)).toMatchObject(expected);
  });

  it("reports a text without bookmarks and leaves the list alone", async () => {
    const { service } = make();
    await service.addBookmark({ ...list[0] });
    expect(await service.importBookmarksFromText("KIVO BOOKMARKS EXPORT - today\n" + "=".repeat(50) + "\n\n")).toEqual({ success: false, count: 0 });
    expect(await service.getAllBookmarks()).toHaveLength(1);
  });

  it("stores only a bookmark that fits; a stored one that does not is left out of every read and told once", async () => {
    const { host, logger, service } = make();
    await expect(service.addBookmark({ id: "x", tab: "songs", title: {} } as never)).rejects.toThrow(
      "The bookmark does not fit its shape: `title` is a map, not a text",
    );
    expect(await service.getAllBookmarks()).toEqual([]);

    const db = await (service as unknown as { db: () => Promise<KivoDB> | KivoDB }).db();
    await db.put("bookmarks", { id: "bad", tab: "songs", title: {}, order: 0 });
    await db.put("bookmarks", { id: "worse", tab: "songs", previewText: ["a"], order: 1 });
    await service.addBookmark({ ...list[0] });
    for (let i = 0; i < 3; i++) expect((await service.getAllBookmarks()).map((b) => b.id)).toEqual(["songs:s1"]);
    const told = logger.lines.filter((l) => l.level === "warn" && l.message.includes("does not fit its shape"));
    expect(told.map((l) => l.message)).toEqual([
      "[BookmarkService] A stored bookmark that does not fit its shape is left out (id \"bad\"): `title` is a map, not a text",
      "[BookmarkService] A stored bookmark that does not fit its shape is left out (id \"worse\"): `previewText` is a list, not a text",
    ]);

    await service.clear();
    host.bookmarksJson = [{ id: "z", tab: "notes", order: 0 }, { id: "y", tab: { t: 1 }, order: 1 }];
    expect(await service.restoreFromFilesystemBackup()).toBe(true);
    expect((await service.getAllBookmarks()).map((b) => b.id)).toEqual(["z"]);
  });

  it("orders new bookmarks after the others, newer first on a tie, and restores from the backup", async () => {
    const { service, host } = make();
    await service.addBookmark({ id: "a", tab: "songs", timestamp: 1 });
    await service.addBookmark({ id: "b", tab: "songs", timestamp: 2 });
    await service.addBookmark({ id: "c", tab: "songs", timestamp: 3, order: 1 });
    expect((await service.getAllBookmarks()).map((b) => `${b.id}${b.order}`)).toEqual(["a0", "c1", "b1"]);
    await service.reorderBookmarks((await service.getAllBookmarks()).reverse());
    expect((await service.getAllBookmarks()).map((b) => b.id)).toEqual(["b", "c", "a"]);
    // The library folder's copy is renewed without anyone waiting for it.
    await vi.waitFor(() => expect((host.bookmarksJson as Bookmark[]).map((b) => b.id)).toEqual(["b", "c", "a"]));

    await service.clear();
    await vi.waitFor(() => expect(host.bookmarksJson).toEqual([]));
    host.bookmarksJson = [{ id: "z", tab: "notes", order: 0 }];
    expect(await service.restoreFromFilesystemBackup()).toBe(true);
    expect((await service.getAllBookmarks()).map((b) => b.id)).toEqual(["z"]);
  });
});
