// The phone's one link to the console: the socket, pairing by PIN and the device token, reconnection,
// and what the phone knows of the console (the live state, its Bible versions and verses, the song,
// note and presentation lists). Views read `state` and hear each change once through `subscribe`;
// they ask for things through its methods and never touch the socket.
import { io, type ManagerOptions, type Socket, type SocketOptions } from "socket.io-client";
import { adoptAvailable, adoptDesktop, chaptersForBook, DEFAULT_VERSIONS, versesFromAnswer, type PhoneVerse, type VersionChoice } from "./bible";
import { songLyricSlides, str, type ListKind, type PhoneNote, type PhonePresentation, type PhoneSong } from "./content";
import { describeLive, NO_MARKERS, type LiveMarkers, type LiveView } from "./live";
import { forgetStored, readStored, writeStored } from "./storage";

export const TOKEN_KEY = "kivo_remote_token";
export const VERSION_KEY = "kivo_remote_version";
/** How long a token connection waits for the server to confirm the token before pairing again by PIN. */
export const TOKEN_CONFIRM_MS = 4000;
export const VERSES_TIMEOUT_MS = 8000;
export const TIMEOUT_TEXT =
  "Timed out waiting for verses. Make sure the selected Bible version is imported on Kivo Desktop, or enter a verse number above and tap GO LIVE.";

export type LinkState = "connected" | "connecting" | "disconnected";
export type Tone = "yellow" | "green" | "red";

export interface ListState<T> {
  /** An answer came at least once. */
  loaded: boolean;
  /** Asked for and not answered yet. */
  loading: boolean;
  items: T[];
}

export interface BibleState {
  book: string;
  chapter: number;
  verse: number;
  /** The selected verse's text, as far as the console sent it (`verseTextLoaded`). */
  verseText: string;
  verseTextLoaded: boolean;
  /** The selected chapter's verses as the console answered. */
  verses: PhoneVerse[];
  loading: boolean;
  /** What the verse list says instead of verses: loading, timed out, refused. */
  notice: { text: string; retry: boolean; spinner: boolean } | null;
}

export interface PhoneState {
  /** The header's connection line. */
  link: { state: LinkState; text: string };
  /** The PIN screen's server line. */
  server: { text: string; tone: Tone };
  /** The server can be reached: pairing may be asked for. */
  reachable: boolean;
  /** The PIN screen shows; `error` is the pairing error under it (null: hidden, its last text kept). */
  pairing: { shown: boolean; error: string | null };
  token: string | null;
  /** The console's last live state as the preview card shows it (null before the first). */
  live: LiveView | null;
  /** Which song, presentation and note slide the lists mark live. */
  markers: LiveMarkers;
  versions: VersionChoice;
  bible: BibleState;
  /** The console's last Bible search answer. */
  searchResults: Record<string, unknown>[];
  songs: ListState<PhoneSong>;
  notes: ListState<PhoneNote>;
  presentations: ListState<PhonePresentation>;
  /** The slide pictures of the presentation last opened, once the console answered. */
  presentationSlides: { id: string; slides: unknown[] } | null;
}

/**
 * What changed. `paired`: the server accepted the PIN or the token; `desktopVersion`: the phone took
 * the console's Bible version from a live state; `book`/`chapter`: the selection moved and its verses
 * were dropped; `verse`: the selected verse; `verses`: the console answered the chapter's verses;
 * `versesNotice`: the verse list's notice.
 */
export type PhoneTopic =
  | "link" | "server" | "reachable" | "pairing" | "paired"
  | "live" | "markers" | "versions" | "desktopVersion"
  | "book" | "chapter" | "verse" | "verses" | "versesNotice" | "search"
  | ListKind | "presentationSlides";

export type PhoneListener = (topic: PhoneTopic, state: PhoneState) => void;

const LIST_EVENTS: Record<ListKind, { ask: string; answer: string }> = {
  songs: { ask: "get-songs", answer: "songs-list" },
  notes: { ask: "get-notes", answer: "notes-list" },
  presentations: { ask: "get-slides", answer: "slides-list" },
};

const LINK_TEXTS: Record<LinkState, string> = {
  connected: "Connected to Kivo Desktop",
  connecting: "Connecting to Kivo Desktop...",
  disconnected: "Disconnected",
};

export interface PhoneSessionOptions {
  /** The server's address; the page's own origin when left out. */
  url?: string;
  /** The device name sent with a PIN. */
  deviceName?: string;
}

export class PhoneSession {
  private socket: Socket | null = null;
  private readonly listeners = new Set<PhoneListener>();
  private tokenConfirmTimer: ReturnType<typeof setTimeout> | undefined;
  private verseTimer: ReturnType<typeof setTimeout> | undefined;
  /** get-verses requests sent and not answered yet. */
  private versesOutstanding = 0;
  private pendingPresentation: string | null = null;
  private current: PhoneState;

  constructor(private readonly options: PhoneSessionOptions = {}) {
    const storedVersion = readStored(VERSION_KEY);
    const list = <T>(): ListState<T> => ({ loaded: false, loading: false, items: [] });
    this.current = {
      link: { state: "connecting", text: LINK_TEXTS.connecting },
      server: { text: "Connecting to server...", tone: "yellow" },
      reachable: false,
      pairing: { shown: true, error: null },
      token: readStored(TOKEN_KEY),
      live: null,
      markers: { ...NO_MARKERS },
      versions: { selected: storedVersion || "NKJV", userPicked: storedVersion !== null, desktop: "", versions: DEFAULT_VERSIONS },
      bible: { book: "Genesis", chapter: 1, verse: 1, verseText: "", verseTextLoaded: false, verses: [], loading: false, notice: null },
      searchResults: [],
      songs: list(),
      notes: list(),
      presentations: list(),
      presentationSlides: null,
    };
  }

  get state(): PhoneState {
    return this.current;
  }

  get connected(): boolean {
    return this.socket?.connected === true;
  }

  /** Hears every change once, after it happened; answers the unsubscribe. */
  subscribe(fn: PhoneListener): () => void {
    this.listeners.add(fn);
    return () => void this.listeners.delete(fn);
  }

  private change(topic: PhoneTopic, patch: Partial<PhoneState> = {}): void {
    this.current = { ...this.current, ...patch };
    for (const l of [...this.listeners]) l(topic, this.current);
  }

  private bible(topic: PhoneTopic, patch: Partial<BibleState>): void {
    this.change(topic, { bible: { ...this.current.bible, ...patch } });
  }

  private setLink(state: LinkState, text?: string): void {
    this.change("link", { link: { state, text: text ?? LINK_TEXTS[state] } });
  }

  private setServer(text: string, tone: Tone): void {
    this.change("server", { server: { text, tone } });
  }

  private setReachable(reachable: boolean): void {
    this.change("reachable", { reachable });
  }

  private setPairing(patch: Partial<PhoneState["pairing"]>): void {
    this.change("pairing", { pairing: { ...this.current.pairing, ...patch } });
  }

  // ---- connection, pairing and the token

  /** Opens the socket; it reconnects by itself, presenting the latest token each time. */
  start(): void {
    if (this.socket) return;
    this.setLink("connecting");
    this.setServer("Connecting to server...", "yellow");
    this.setReachable(false);
    let presented = false;
    const options: Partial<ManagerOptions & SocketOptions> = {
      transports: ["websocket", "polling"],
      // Asked again at every attempt, so a reconnection presents the latest token.
      auth: (cb) => {
        const token = this.current.token;
        presented = token !== null;
        cb(token ? { token } : {});
      },
    };
    const socket = this.options.url ? io(this.options.url, options) : io(options);
    this.socket = socket;
    socket.on("connect", () => {
      this.setLink("connected");
      this.setServer("Connected to server", "green");
      this.setReachable(true);
      this.setPairing({ error: null });
      clearTimeout(this.tokenConfirmTimer);
      if (presented) this.tokenConfirmTimer = setTimeout(() => this.forgetToken(), TOKEN_CONFIRM_MS);
    });
    socket.on("disconnect", (reason: string) => {
      clearTimeout(this.tokenConfirmTimer);
      this.setLink("disconnected", `Disconnected: ${reason}`);
      this.setServer(`Disconnected: ${reason}`, "red");
      this.setReachable(false);
    });
    socket.on("connect_error", (err: Error) => {
      const text = `Offline: ${err?.message || "Server unreachable"}`;
      this.setLink("disconnected", text);
      this.setServer(text, "red");
      this.setReachable(false);
      this.setPairing({ shown: true });
    });
    socket.on("pin-approved", (data: { token?: unknown }) => this.paired(data?.token));
    socket.on("registration-confirm", (data: { token?: unknown }) => this.paired(data?.token));
    socket.on("pin-rejected", (data: { message?: unknown }) => this.setPairing({ error: str(data?.message) || "Invalid pairing PIN" }));
    socket.on("state-update", (state: unknown) => this.onLiveState(state));
    socket.on("available-bibles", (list: unknown) => {
      const next = adoptAvailable(this.current.versions, list);
      if (next !== this.current.versions) this.change("versions", { versions: next });
    });
    socket.on("verses-list", (payload: unknown) => this.onVerses(payload));
    socket.on("search-bible-results", (list: unknown) => {
      const items = Array.isArray(list) ? (list.filter((r) => r && typeof r === "object") as Record<string, unknown>[]) : [];
      this.change("search", { searchResults: items });
    });
    socket.on("error", (err: unknown) => this.onSocketError(err));
    for (const kind of Object.keys(LIST_EVENTS) as ListKind[]) {
      socket.on(LIST_EVENTS[kind].answer, (list: unknown) => {
        this.change(kind, { [kind]: { loaded: true, loading: false, items: Array.isArray(list) ? list : [] } });
      });
    }
    socket.on("presentation-slides-list", (answer: unknown) => this.onPresentationSlides(answer));
  }

  /** Closes the socket for good (it does not reconnect). */
  stop(): void {
    clearTimeout(this.tokenConfirmTimer);
    clearTimeout(this.verseTimer);
    this.socket?.disconnect();
    this.socket = null;
  }

  private paired(token: unknown): void {
    if (typeof token === "string" && token) {
      writeStored(TOKEN_KEY, token);
      this.current = { ...this.current, token };
    }
    clearTimeout(this.tokenConfirmTimer);
    this.setLink("connected");
    this.setPairing({ shown: false, error: null });
    this.change("paired");
  }

  /** The server no longer knows our token (it restarted): forget it and pair by PIN again. */
  private forgetToken(): void {
    forgetStored(TOKEN_KEY);
    this.current = { ...this.current, token: null };
    this.setPairing({ shown: true });
  }

  /** Asks to pair with this PIN, at once or as soon as the server can be reached. */
  pair(pin: string): void {
    const socket = this.socket;
    const send = () => socket?.emit("verify-pin", { pin, deviceName: this.options.deviceName ?? "Web Remote" });
    if (!this.connected) {
      this.setServer("Waiting for server connection...", "yellow");
      socket?.once("connect", send);
      socket?.once("connect_error", () => this.setPairing({ error: "Cannot reach server. Check the IP/port and try again." }));
      return;
    }
    send();
  }

  private onSocketError(err: unknown): void {
    console.warn("[Kivo Remote] Socket error:", err);
    const message = typeof err === "string" ? err : str((err as { message?: unknown })?.message);
    if (message === "Unauthenticated") this.forgetToken();
    clearTimeout(this.verseTimer);
    if (this.current.bible.loading) {
      this.versesOutstanding = 0;
      this.bible("versesNotice", { loading: false, notice: { text: message || "Console rejected the request.", retry: true, spinner: false } });
    }
  }

  // ---- the live state

  private onLiveState(state: unknown): void {
    const s = (state && typeof state === "object" ? state : {}) as Record<string, unknown>;
    const adopted = adoptDesktop(this.current.versions, s.selectedBibleVersion);
    this.current = { ...this.current, versions: adopted.choice };
    if (adopted.changed) {
      this.change("versions");
      this.change("desktopVersion");
    }
    const view = describeLive(state, this.current.markers);
    const settled = view.kind !== "cleared";
    if (settled) {
      this.current = { ...this.current, markers: view.markers };
      const b = this.current.bible;
      if (view.verse && view.verse.book === b.book && view.verse.chapter === b.chapter) this.selectVerse(view.verse.verse, view.verse.text, true);
    }
    this.change("live", { live: view });
    if (settled && view.projecting) this.change("markers");
  }

  /** A control button: prev, next, toggle-clear, toggle-blackout, toggle-voice-mode. */
  control(type: string): void {
    if (!this.connected) {
      console.warn("[Kivo Remote] Cannot send command, socket not connected:", type);
      return;
    }
    this.socket!.emit("command", { type });
  }

  // ---- Bible

  pickVersion(id: string): void {
    writeStored(VERSION_KEY, id);
    this.change("versions", { versions: { ...this.current.versions, selected: id, userPicked: true } });
  }

  private dropped(): Partial<BibleState> {
    clearTimeout(this.verseTimer);
    return { verses: [], loading: false, verseText: "", verseTextLoaded: false };
  }

  selectBook(book: string): void {
    const chapter = this.current.bible.chapter > chaptersForBook(book) ? 1 : this.current.bible.chapter;
    this.bible("book", { ...this.dropped(), book, chapter });
  }

  selectChapter(chapter: number): void {
    this.bible("chapter", { ...this.dropped(), chapter });
  }

  selectVerse(verse: number, verseText: string, verseTextLoaded: boolean): void {
    this.bible("verse", { verse, verseText, verseTextLoaded });
  }

  /** Asks the console for the selected chapter's verses. */
  requestVerses(): void {
    const socket = this.socket;
    if (!socket) return;
    this.versesOutstanding += 1;
    this.bible("versesNotice", { loading: true, notice: { text: "Loading verses from Kivo...", retry: false, spinner: true } });
    const { book, chapter } = this.current.bible;
    socket.emit("get-verses", { version: this.current.versions.selected, book, chapter });
    clearTimeout(this.verseTimer);
    this.verseTimer = setTimeout(() => {
      // The request counts as lost: the next answer is taken.
      this.versesOutstanding = 0;
      if (this.current.bible.loading) this.bible("versesNotice", { notice: { text: TIMEOUT_TEXT, retry: true, spinner: false } });
    }, VERSES_TIMEOUT_MS);
  }

  private onVerses(payload: unknown): void {
    // A bare list does not say which chapter it answers. The console answers every request once and
    // in order, so while later requests are still open this one answers an earlier choice.
    if (Array.isArray(payload)) {
      this.versesOutstanding = Math.max(0, this.versesOutstanding - 1);
      if (this.versesOutstanding > 0) return;
    }
    const b = this.current.bible;
    const verses = versesFromAnswer(payload, { book: b.book, chapter: b.chapter, version: this.current.versions.selected });
    if (verses === null) return;
    this.versesOutstanding = 0;
    clearTimeout(this.verseTimer);
    this.current = { ...this.current, bible: { ...b, loading: false, notice: null, verses } };
    if (verses.length > 0) {
      const chosen = verses.find((v) => v.verse === b.verse) ?? verses[0];
      this.selectVerse(chosen.verse, chosen.text, true);
    } else {
      this.selectVerse(b.verse || 1, "", false);
    }
    this.change("verses");
  }

  /** Puts the selected verse live. */
  goLiveScripture(): void {
    if (!this.connected) return;
    const { versions, bible: b } = this.current;
    this.socket!.emit("command", {
      type: "project_scripture",
      payload: {
        book: b.book,
        chapter: b.chapter,
        verse: b.verse,
        version: versions.selected,
        reference: b.book,
        text: b.verseTextLoaded ? b.verseText : "",
        id: [versions.selected, b.book, b.chapter, b.verse].join(":"),
      },
    });
  }

  search(query: string): void {
    this.socket?.emit("search-bible", { query, version: this.current.versions.selected });
  }

  /** Selects a search result's verse and puts it live; false while not connected. */
  goLiveResult(r: Record<string, unknown>): boolean {
    if (!this.connected) return false;
    const book = str(r.book);
    const chapter = Number(r.chapter);
    if (book !== this.current.bible.book || chapter !== this.current.bible.chapter) this.bible("book", { ...this.dropped(), book, chapter });
    this.selectVerse(Number(r.verse), str(r.text), true);
    const { versions, bible: b } = this.current;
    this.socket!.emit("command", {
      type: "project_scripture",
      payload: { book: b.book, chapter: b.chapter, verse: b.verse, version: versions.selected, reference: b.book, text: str(r.text), id: r.id },
    });
    return true;
  }

  // ---- songs, notes and presentations

  requestList(kind: ListKind): void {
    const socket = this.socket;
    if (!socket) return;
    this.change(kind, { [kind]: { ...this.current[kind], loading: true } });
    socket.emit(LIST_EVENTS[kind].ask);
  }

  private mark(patch: Partial<LiveMarkers>): void {
    this.change("markers", { markers: { ...this.current.markers, ...patch } });
  }

  goLiveSong(song: PhoneSong, i: number): void {
    const socket = this.socket;
    if (!socket) return;
    this.mark({ songId: str(song.id) || str(song.title), songSlide: i });
    const slides = songLyricSlides(song);
    socket.emit("command", { type: "project_song", payload: { title: str(song.title), lyrics: song.lyrics, slide: i, slideText: slides[i] ?? "" } });
  }

  goLiveNote(note: PhoneNote, i: number): void {
    const socket = this.socket;
    if (!socket) return;
    this.mark({ noteId: str(note.id) || str(note.title), noteSlide: i });
    socket.emit("command", { type: "project_item", payload: { tab: "notes", id: note.id, slide: i } });
  }

  goLivePresentationSlide(id: string, i: number): void {
    const socket = this.socket;
    if (!socket) return;
    this.mark({ pptId: id, pptSlide: i });
    socket.emit("command", { type: "project_item", payload: { tab: "powerpoint", id: `ppt:${id}:${i}`, slide: i } });
  }

  /** Asks for a presentation's slide pictures; only the answer for the last one asked is taken. */
  requestPresentationSlides(id: string): void {
    this.pendingPresentation = id;
    this.socket?.emit("get-presentation-slides", { id });
  }

  private onPresentationSlides(answer: unknown): void {
    const id = this.pendingPresentation;
    if (id === null) return;
    // The server sends {id, slides}; an answer that names another presentation is a late one.
    const named = answer && typeof answer === "object" && !Array.isArray(answer) ? (answer as { id?: unknown; slides?: unknown }) : null;
    if (named && named.id !== undefined && named.id !== null && str(named.id) !== id) return;
    const list = named ? named.slides : answer;
    this.pendingPresentation = null;
    this.change("presentationSlides", { presentationSlides: { id, slides: Array.isArray(list) ? list : [] } });
  }
}
