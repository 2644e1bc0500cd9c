// The phone remote: pairing, the live preview and controls, the Bible browser and the song, note
// and presentation lists. It talks to the console only through the remote server's socket.
import { io, type Socket } from "socket.io-client";
import "./fonts.css";
import "./phone.css";
import logoUrl from "../../public/icon.png";
import { displayRichText } from "../core/richText";
import {
  adoptAvailable, adoptDesktop, chaptersForBook, DEFAULT_VERSIONS, PHONE_BOOKS, versesFromAnswer,
  type PhoneVerse, type VersionChoice,
} from "./bible";
import {
  EMPTY_TEXTS, filterList, isLiveItem, presentationCountLabel, songCountLabel, songLyricSlides, splitNoteContent, str,
  type ListKind, type PhoneNote, type PhonePresentation, type PhoneSong,
} from "./content";
import { describeLive, NO_MARKERS, pictureAddress, type LiveMarkers } from "./live";
import { readStored, writeStored, forgetStored } from "./storage";

const TOKEN_KEY = "kivo_remote_token";
const VERSION_KEY = "kivo_remote_version";
const COLLAPSED_KEY = "kivo_preview_collapsed";
const SECTIONS = ["bible", "lyrics", "slides", "notes"] as const;
type Section = (typeof SECTIONS)[number];
const BIBLE_TABS = ["book", "chapter", "verse"] as const;
type BibleTab = (typeof BIBLE_TABS)[number];
/** How long a token connection waits for the server to confirm the token before pairing again by PIN. */
const TOKEN_CONFIRM_MS = 4000;
const VERSES_TIMEOUT_MS = 8000;
const TIMEOUT_TEXT =
  "Timed out waiting for verses. Make sure the selected Bible version is imported on Kivo Desktop, or enter a verse number above and tap GO LIVE.";

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls?: string, text?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

// ---- page state ----
let socket: Socket | null = null;
let localToken: string | null = readStored(TOKEN_KEY);
let currentMainSection: Section = "bible";
let songsLoaded = false;
let notesLoaded = false;
let slidesLoaded = false;
let songsList: PhoneSong[] = [];
let notesList: PhoneNote[] = [];
let slidesList: PhonePresentation[] = [];
let expandedSlideId: string | null = null;
let pendingPresentationId: string | null = null;
let markers: LiveMarkers = { ...NO_MARKERS };

const storedVersion = readStored(VERSION_KEY);
let versions: VersionChoice = {
  selected: storedVersion || "NKJV",
  userPicked: storedVersion !== null,
  desktop: "",
  versions: DEFAULT_VERSIONS,
};
let selectedBook = "Genesis";
let selectedChapter = 1;
let selectedVerse = 1;
let selectedVerseText = "";
let selectedVerseTextLoaded = false;
let versesList: PhoneVerse[] = [];
let versesLoading = false;
/** get-verses requests sent and not answered yet. */
let versesOutstanding = 0;
let versesSignature = "";
let verseTimer: ReturnType<typeof setTimeout> | undefined;
let currentBibleTab: BibleTab = "book";
let searchTimer: ReturnType<typeof setTimeout> | undefined;
let tokenConfirmTimer: ReturnType<typeof setTimeout> | undefined;

const connected = () => socket?.connected === true;

// ---- connection ----
function updateConnectionState(state: "connected" | "connecting" | "disconnected", message?: string) {
  $("status-text").textContent =
    message ?? (state === "connected" ? "Connected to Kivo Desktop" : state === "connecting" ? "Connecting to Kivo Desktop..." : "Disconnected");
  $("status-dot").className = `status-dot ${state}`;
}

function pinStatus(text: string, colour: "yellow" | "green" | "red") {
  const s = $("pin-status");
  s.textContent = text;
  s.style.color = colour === "green" ? "var(--green-live)" : colour === "red" ? "var(--red-live)" : "var(--yellow-clear)";
}

function pinError(text: string | null) {
  const e = $("pin-error");
  if (text !== null) e.textContent = text;
  e.style.opacity = text === null ? "0" : "1";
}

const showPinScreen = (shown: boolean) => $("pin-screen").classList.toggle("hidden", !shown);
const pairButton = () => $<HTMLButtonElement>("pin-submit");

function takeToken(token: unknown) {
  if (typeof token !== "string" || !token) return;
  localToken = token;
  writeStored(TOKEN_KEY, token);
}

/** The server no longer knows our token (it restarted): forget it and pair by PIN again. */
function forgetToken() {
  localToken = null;
  forgetStored(TOKEN_KEY);
  showPinScreen(true);
}

function paired() {
  clearTimeout(tokenConfirmTimer);
  updateConnectionState("connected");
  showPinScreen(false);
  pinError(null);
  if (currentMainSection === "lyrics") requestSongs();
  else if (currentMainSection === "notes") requestNotes();
  else if (currentMainSection === "slides") requestSlides();
}

function initSocket() {
  updateConnectionState("connecting");
  pinStatus("Connecting to server...", "yellow");
  pairButton().disabled = true;
  let presented = false;
  socket = io({
    transports: ["websocket", "polling"],
    // Asked again at every attempt, so a reconnection presents the latest token.
    auth: (cb) => {
      presented = localToken !== null;
      cb(localToken ? { token: localToken } : {});
    },
  });
  socket.on("connect", () => {
    updateConnectionState("connected");
    pinStatus("Connected to server", "green");
    pairButton().disabled = false;
    pinError(null);
    clearTimeout(tokenConfirmTimer);
    if (presented) tokenConfirmTimer = setTimeout(forgetToken, TOKEN_CONFIRM_MS);
  });
  socket.on("disconnect", (reason: string) => {
    clearTimeout(tokenConfirmTimer);
    updateConnectionState("disconnected", `Disconnected: ${reason}`);
    pinStatus(`Disconnected: ${reason}`, "red");
    pairButton().disabled = true;
  });
  socket.on("connect_error", (err: Error) => {
    const text = `Offline: ${err?.message || "Server unreachable"}`;
    updateConnectionState("disconnected", text);
    pinStatus(text, "red");
    pairButton().disabled = true;
    showPinScreen(true);
  });
  socket.on("pin-approved", (data: { token?: unknown }) => {
    takeToken(data?.token);
    paired();
  });
  socket.on("pin-rejected", (data: { message?: unknown }) => pinError(str(data?.message) || "Invalid pairing PIN"));
  socket.on("registration-confirm", (data: { token?: unknown }) => {
    takeToken(data?.token);
    paired();
  });
  socket.on("state-update", (state: unknown) => updateLiveStatus(state));
  socket.on("available-bibles", (list: unknown) => {
    const next = adoptAvailable(versions, list);
    if (next === versions) return;
    versions = next;
    showVersion();
  });
  socket.on("verses-list", onVersesList);
  socket.on("search-bible-results", renderSearchResults);
  socket.on("error", onSocketError);
  socket.on("songs-list", (list: unknown) => {
    songsLoaded = true;
    songsList = Array.isArray(list) ? list : [];
    ($<HTMLInputElement>("songs-search")).value = "";
    renderSongs();
  });
  socket.on("notes-list", (list: unknown) => {
    notesLoaded = true;
    notesList = Array.isArray(list) ? list : [];
    ($<HTMLInputElement>("notes-search")).value = "";
    renderNotes();
  });
  socket.on("slides-list", (list: unknown) => {
    slidesLoaded = true;
    slidesList = Array.isArray(list) ? list : [];
    ($<HTMLInputElement>("slides-search")).value = "";
    renderSlides();
  });
  socket.on("presentation-slides-list", onPresentationSlides);
}

// ---- PIN entry ----
const pinInputs = () => [...document.querySelectorAll<HTMLInputElement>(".pin-digit")];
const pinValue = () => pinInputs().map((i) => i.value.trim()).join("");
const refreshPairButton = () => {
  pairButton().disabled = pinValue().length !== 4;
};

function submitPin() {
  const pin = pinValue();
  if (pin.length !== 4) return;
  const send = () => socket?.emit("verify-pin", { pin, deviceName: `Web Remote ${navigator.platform || ""}`.trimEnd() });
  if (!connected()) {
    pinStatus("Waiting for server connection...", "yellow");
    socket?.once("connect", send);
    socket?.once("connect_error", () => pinError("Cannot reach server. Check the IP/port and try again."));
    return;
  }
  send();
}

function initPinInputs() {
  const inputs = pinInputs();
  inputs.forEach((input, i) => {
    // A digit typed into a filled box replaces it.
    input.addEventListener("focus", () => input.select());
    input.addEventListener("input", () => {
      input.value = input.value.replace(/\D/g, "").slice(0, 1);
      if (input.value && i < inputs.length - 1) inputs[i + 1].focus();
      refreshPairButton();
    });
    input.addEventListener("keydown", (e) => {
      if (e.key === "Backspace" && !input.value && i > 0) {
        inputs[i - 1].value = "";
        inputs[i - 1].focus();
        refreshPairButton();
        e.preventDefault();
      } else if (e.key === "Enter" && pinValue().length === 4) {
        submitPin();
      }
    });
    input.addEventListener("paste", (e) => {
      e.preventDefault();
      const digits = (e.clipboardData?.getData("text") ?? "").replace(/\D/g, "").slice(0, 4);
      if (!digits) return;
      inputs.forEach((box, k) => (box.value = digits[k] ?? ""));
      inputs[Math.min(digits.length, 3)].focus();
      refreshPairButton();
      if (digits.length === 4) setTimeout(submitPin, 100);
    });
  });
  pairButton().addEventListener("click", submitPin);
}

// ---- live state ----
function setPreviewMedia(url: string | null) {
  const area = $("preview-media");
  const address = url ? pictureAddress(url, location.origin, localToken) : null;
  if (!address) {
    area.replaceChildren();
    area.classList.add("hidden");
    return;
  }
  let img = area.querySelector<HTMLImageElement>("img.slide-img");
  if (!img) {
    img = el("img", "slide-img");
    img.alt = "Live slide";
    area.replaceChildren(img);
  }
  if (img.getAttribute("src") !== address) img.setAttribute("src", address);
  area.classList.remove("hidden");
}

function updateLiveStatus(state: unknown) {
  const s = (state && typeof state === "object" ? state : {}) as Record<string, unknown>;
  const adopted = adoptDesktop(versions, s.selectedBibleVersion);
  versions = adopted.choice;
  if (adopted.changed) {
    showVersion();
    if (currentBibleTab === "verse" || versesList.length > 0) requestVerses();
  }

  const view = describeLive(state, markers);
  setPreviewMedia(view.image);
  $("preview-title").textContent = view.title;
  const text = $("preview-text");
  text.classList.toggle("hidden", view.text === null);
  if (view.text?.as === "html") text.innerHTML = displayRichText(view.text.value);
  else text.textContent = view.text?.value ?? "";
  $("preview-pill").classList.toggle("hidden", view.pill === null);
  if (view.pill) {
    $("preview-icon").textContent = view.pill.icon;
    $("preview-label").textContent = view.pill.label;
  }
  $("blackout-overlay").classList.toggle("hidden", !view.blackout);
  $("ctl-clear").classList.toggle("active-blue", view.clearOn);
  $("ctl-black").classList.toggle("active-white", view.blackOn);
  $("ctl-voice").classList.toggle("active-red", view.voiceOn);
  $("live-badge").classList.toggle("hidden", !view.badge);
  if (view.kind === "cleared") return;

  markers = view.markers;
  if (view.verse && view.verse.book === selectedBook && view.verse.chapter === selectedChapter) {
    selectVerseItem(view.verse.verse, view.verse.text, true);
  }
  if (view.kind === "verse") renderVersesSubPanel();
  if (view.projecting) {
    if (songsLoaded) highlightActiveSongSlide();
    highlightActiveSlide();
    if (notesLoaded) highlightActiveNoteSlide();
  }
}

function sendRemoteControl(type: string) {
  if (!connected()) {
    console.warn("[Kivo Remote] Cannot send command, socket not connected:", type);
    return;
  }
  socket!.emit("command", { type });
}

function initPreview() {
  const card = $("preview-card");
  const collapse = (on: boolean) => {
    card.classList.toggle("collapsed", on);
    writeStored(COLLAPSED_KEY, on ? "true" : "false");
  };
  $("preview-collapse").addEventListener("click", (e) => {
    e.stopPropagation();
    collapse(!card.classList.contains("collapsed"));
  });
  card.addEventListener("click", () => {
    if (card.classList.contains("collapsed")) collapse(false);
  });
  if (readStored(COLLAPSED_KEY) === "true") card.classList.add("collapsed");
  for (const b of document.querySelectorAll<HTMLButtonElement>("[data-command]")) {
    b.addEventListener("click", () => sendRemoteControl(b.dataset.command!));
  }
}

// ---- Bible: versions ----
function showVersion() {
  $("fab-version-id").textContent = versions.selected;
  renderVersionList();
}

function renderVersionList() {
  const q = ($<HTMLInputElement>("version-search")).value.trim().toLowerCase();
  const list = $("version-list");
  const shown = versions.versions.filter((v) => !q || (v.name ?? "").toLowerCase().includes(q) || v.id.toLowerCase().includes(q));
  if (shown.length === 0) {
    list.replaceChildren(el("div", "empty-box", "No translations found"));
    return;
  }
  list.replaceChildren(
    ...shown.map((v) => {
      const b = el("button", `version-item${v.id === versions.selected ? " active" : ""}`);
      b.type = "button";
      b.dataset.version = v.id;
      b.append(el("span", "", v.name || v.id));
      if (v.id === versions.selected) b.append(el("span", "", "✓"));
      b.addEventListener("click", () => pickVersion(v.id));
      return b;
    }),
  );
}

function pickVersion(id: string) {
  versions = { ...versions, selected: id, userPicked: true };
  writeStored(VERSION_KEY, id);
  $("fab-version-id").textContent = id;
  renderBooks();
  switchBibleTab("book");
  renderVersionList();
  closeModal("version-modal");
}

// ---- Bible: books, chapters, tabs ----
function renderBooks() {
  const q = ($<HTMLInputElement>("book-search")).value.trim().toLowerCase();
  $("book-list").replaceChildren(
    ...PHONE_BOOKS.filter((b) => !q || b.toLowerCase().includes(q)).map((name) => {
      const b = el("button", `book-item${name === selectedBook ? " selected" : ""}`, name);
      b.type = "button";
      b.addEventListener("click", () => selectBookItem(name));
      return b;
    }),
  );
}

function renderChapters() {
  const n = chaptersForBook(selectedBook);
  const grid = $("chapter-grid");
  grid.replaceChildren();
  for (let c = 1; c <= n; c++) {
    const b = el("button", `chapter-item${c === selectedChapter ? " selected" : ""}`, String(c));
    b.type = "button";
    b.addEventListener("click", () => selectChapterItem(c));
    grid.append(b);
  }
}

function dropVerses() {
  clearTimeout(verseTimer);
  versesList = [];
  versesLoading = false;
  versesSignature = "";
  selectedVerseText = "";
  selectedVerseTextLoaded = false;
}

function selectBookItem(name: string) {
  selectedBook = name;
  if (selectedChapter > chaptersForBook(name)) selectedChapter = 1;
  dropVerses();
  renderBooks();
  renderChapters();
  switchBibleTab("chapter");
}

function selectChapterItem(c: number) {
  selectedChapter = c;
  dropVerses();
  renderChapters();
  switchBibleTab("verse", false);
  requestVerses();
}

let panelsProgrammatic = false;
function switchBibleTab(tab: BibleTab, loadVerses = true) {
  currentBibleTab = tab;
  for (const b of document.querySelectorAll<HTMLElement>(".bible-tab")) b.classList.toggle("active", b.dataset.tab === tab);
  const strip = $("bible-panels");
  panelsProgrammatic = true;
  strip.scrollTo({ left: BIBLE_TABS.indexOf(tab) * strip.clientWidth, behavior: "smooth" });
  setTimeout(() => (panelsProgrammatic = false), 420);
  if (tab === "verse" && loadVerses && versesList.length === 0 && !versesLoading) requestVerses();
}

// ---- Bible: verses ----
function showVerseMessage(text: string, retry: boolean, spinner = false) {
  const box = el("div", "spinner-box");
  if (spinner) box.append(el("div", "spinner"));
  box.append(el("div", "", text));
  if (retry) {
    const b = el("button", "retry-button", "RETRY");
    b.type = "button";
    b.addEventListener("click", requestVerses);
    box.append(b);
  }
  $("verse-list").replaceChildren(box);
}

function requestVerses() {
  if (!socket) return;
  versesSignature = "";
  versesLoading = true;
  versesOutstanding += 1;
  showVerseMessage("Loading verses from Kivo...", false, true);
  socket.emit("get-verses", { version: versions.selected, book: selectedBook, chapter: selectedChapter });
  clearTimeout(verseTimer);
  verseTimer = setTimeout(() => {
    // The request counts as lost: the next answer is taken.
    versesOutstanding = 0;
    if (versesLoading) showVerseMessage(TIMEOUT_TEXT, true);
  }, VERSES_TIMEOUT_MS);
}

function onVersesList(payload: unknown) {
  // A bare list does not say which chapter it answers. The console answers every request once and
  // in order, so while later requests are still open this one answers an earlier choice.
  if (Array.isArray(payload)) {
    versesOutstanding = Math.max(0, versesOutstanding - 1);
    if (versesOutstanding > 0) return;
  }
  const verses = versesFromAnswer(payload, { book: selectedBook, chapter: selectedChapter, version: versions.selected });
  if (verses === null) return;
  versesOutstanding = 0;
  clearTimeout(verseTimer);
  versesLoading = false;
  versesList = verses;
  if (verses.length > 0) {
    const chosen = verses.find((v) => v.verse === selectedVerse) ?? verses[0];
    selectVerseItem(chosen.verse, chosen.text, true);
  } else {
    selectVerseItem(selectedVerse || 1, "", false);
  }
  renderVersesSubPanel();
}

function onSocketError(err: unknown) {
  console.warn("[Kivo Remote] Socket error:", err);
  const message = typeof err === "string" ? err : str((err as { message?: unknown })?.message);
  if (message === "Unauthenticated") forgetToken();
  clearTimeout(verseTimer);
  if (versesLoading) {
    versesLoading = false;
    versesOutstanding = 0;
    showVerseMessage(message || "Console rejected the request.", true);
  }
}

function selectVerseItem(n: number, text: string, loaded: boolean) {
  selectedVerse = n;
  selectedVerseText = text;
  selectedVerseTextLoaded = loaded;
  const box = $<HTMLInputElement>("verse-input");
  if (document.activeElement !== box) box.value = String(n);
}

function scrollWithin(scroller: HTMLElement, target: HTMLElement, behavior: ScrollBehavior) {
  const s = scroller.getBoundingClientRect();
  const t = target.getBoundingClientRect();
  const style = getComputedStyle(scroller);
  const top = s.top + parseFloat(style.paddingTop || "0");
  const bottom = s.bottom - parseFloat(style.paddingBottom || "0");
  let delta = 0;
  if (t.bottom > bottom) delta = t.bottom - bottom;
  if (t.top - delta < top) delta = t.top - top;
  if (delta !== 0) scroller.scrollBy({ top: delta, behavior });
}

function markSelectedVerse(): HTMLElement | null {
  let row: HTMLElement | null = null;
  for (const r of document.querySelectorAll<HTMLElement>("#verse-list .verse-row")) {
    const on = Number(r.dataset.verse) === selectedVerse;
    r.classList.toggle("selected", on);
    if (on) row = r;
  }
  return row;
}

function renderVersesSubPanel() {
  const box = $<HTMLInputElement>("verse-input");
  if (document.activeElement !== box) box.value = String(selectedVerse);
  const list = $("verse-list");
  const sig = [versions.selected, selectedBook, selectedChapter, versesList.length, versesList[0]?.verse ?? "", versesList.at(-1)?.verse ?? ""].join("|");
  if (sig === versesSignature && list.querySelector(".verse-row")) {
    const shown = list.querySelector<HTMLElement>(".verse-row.selected");
    if (Number(shown?.dataset.verse) !== selectedVerse) {
      const row = markSelectedVerse();
      if (row) scrollWithin(list, row, "auto");
    }
    return;
  }
  if (versesLoading) return;
  versesSignature = sig;
  if (versesList.length === 0) {
    const empty = el("div", "empty-box", "No verse text loaded from console.\n\nType a verse number above and tap GO to project it.");
    list.replaceChildren(empty);
    return;
  }
  list.replaceChildren(
    ...versesList.map((v) => {
      const row = el("div", "verse-row");
      row.dataset.verse = String(v.verse);
      const head = el("div", "verse-row-head");
      head.append(el("span", "", `Verse ${v.verse}`));
      const go = el("button", "verse-go-live", "Go Live");
      go.type = "button";
      go.addEventListener("click", (e) => {
        e.stopPropagation();
        selectVerseItem(v.verse, v.text, true);
        markSelectedVerse();
        goLiveSelectedScripture();
      });
      head.append(go);
      row.append(head, el("div", "verse-text", v.text));
      row.addEventListener("click", () => {
        selectVerseItem(v.verse, v.text, true);
        markSelectedVerse();
      });
      return row;
    }),
  );
  markSelectedVerse();
  setTimeout(() => {
    const row = list.querySelector<HTMLElement>(".verse-row.selected");
    if (row) scrollWithin(list, row, "auto");
  }, 50);
}

function applyManualVerse() {
  const n = Number.parseInt($<HTMLInputElement>("verse-input").value, 10);
  if (!Number.isFinite(n) || n < 1) return;
  const known = versesList.find((v) => v.verse === n);
  selectVerseItem(n, known?.text ?? "", known !== undefined);
  renderVersesSubPanel();
  markSelectedVerse();
  goLiveSelectedScripture();
}

function goLiveSelectedScripture() {
  if (!connected()) return;
  socket!.emit("command", {
    type: "project_scripture",
    payload: {
      book: selectedBook,
      chapter: selectedChapter,
      verse: selectedVerse,
      version: versions.selected,
      reference: selectedBook,
      text: selectedVerseTextLoaded ? selectedVerseText : "",
      id: [versions.selected, selectedBook, selectedChapter, selectedVerse].join(":"),
    },
  });
  renderVersesSubPanel();
}

// ---- Bible: search ----
function runSearch() {
  const q = $<HTMLInputElement>("bible-search-input").value.trim();
  const results = $("search-results");
  if (q.length < 2) {
    results.replaceChildren(el("div", "hint", "Type to search scripture..."));
    return;
  }
  results.replaceChildren(el("div", "hint", "Searching..."));
  socket?.emit("search-bible", { query: q, version: versions.selected });
}

function renderSearchResults(list: unknown) {
  const results = $("search-results");
  const items = Array.isArray(list) ? (list.filter((r) => r && typeof r === "object") as Record<string, unknown>[]) : [];
  if (items.length === 0) {
    results.replaceChildren(el("div", "hint", "No results found"));
    return;
  }
  results.replaceChildren(
    ...items.map((r) => {
      const card = el("button", "result-card");
      card.type = "button";
      const version = str(r.version) || str(r.translation) || versions.selected;
      card.append(el("div", "result-ref", `${str(r.book)} ${str(r.chapter)}:${str(r.verse)} (${version})`), el("div", "result-text", str(r.text)));
      card.addEventListener("click", () => {
        if (!connected()) return;
        const book = str(r.book);
        const chapter = Number(r.chapter);
        if (book !== selectedBook || chapter !== selectedChapter) {
          selectedBook = book;
          selectedChapter = chapter;
          dropVerses();
          renderBooks();
          renderChapters();
        }
        selectVerseItem(Number(r.verse), str(r.text), true);
        socket!.emit("command", {
          type: "project_scripture",
          payload: { book: selectedBook, chapter: selectedChapter, verse: selectedVerse, version: versions.selected, reference: selectedBook, text: str(r.text), id: r.id },
        });
        closeModal("search-modal");
      });
      return card;
    }),
  );
}

// ---- dialogs ----
function openModal(id: string) {
  $(id).classList.remove("hidden");
  if (id === "version-modal") {
    const box = $<HTMLInputElement>("version-search");
    box.value = "";
    renderVersionList();
    setTimeout(() => box.focus(), 50);
  } else {
    const box = $<HTMLInputElement>("bible-search-input");
    box.focus();
    box.select();
  }
}

function closeModal(id: string) {
  $(id).classList.add("hidden");
  if (id === "search-modal") clearTimeout(searchTimer);
}

function initDialogs() {
  for (const id of ["version-modal", "search-modal"]) {
    const modal = $(id);
    modal.addEventListener("click", (e) => {
      if (e.target === modal) closeModal(id);
    });
    modal.querySelector("[data-close]")!.addEventListener("click", () => closeModal(id));
  }
  $("fab-version").addEventListener("click", () => openModal("version-modal"));
  $("fab-search").addEventListener("click", () => openModal("search-modal"));
  $("version-search").addEventListener("input", renderVersionList);
  $("bible-search-input").addEventListener("input", () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(runSearch, 300);
  });
  document.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    closeModal("version-modal");
    closeModal("search-modal");
  });
}

// ---- library lists ----
function spinner(listId: string, text: string) {
  const box = el("div", "spinner-box");
  box.append(el("div", "spinner"), el("div", "", text));
  $(listId).replaceChildren(box);
}

function requestSongs() {
  if (!socket) return;
  spinner("songs-list", "Loading songs...");
  socket.emit("get-songs");
}
function requestNotes() {
  if (!socket) return;
  spinner("notes-list", "Loading notes...");
  socket.emit("get-notes");
}
function requestSlides() {
  if (!socket) return;
  spinner("slides-list", "Loading presentations...");
  socket.emit("get-slides");
}

function emptyList(kind: ListKind, query: string): HTMLElement {
  const box = el("div", "empty-box");
  box.append(el("span", "empty-icon", "∅"), el("div", "", query.trim() ? EMPTY_TEXTS[kind].filtered : EMPTY_TEXTS[kind].none));
  return box;
}

function cardOf(kind: string, id: string, title: string, count?: string): HTMLElement {
  const card = el("div", "content-item-card");
  card.dataset.kind = kind;
  card.dataset.id = id;
  card.dataset.title = title;
  const head = el("button", "content-item-header");
  head.type = "button";
  head.append(el("span", "content-item-title", title));
  if (count !== undefined) head.append(el("span", "content-item-count", count));
  card.append(head);
  return card;
}

const findCard = (listId: string, id: string) =>
  [...$(listId).querySelectorAll<HTMLElement>(".content-item-card")].find((c) => c.dataset.id === id) ?? null;

function closeCard(listId: string, id: string | null) {
  if (id === null) return;
  const card = findCard(listId, id);
  card?.classList.remove("expanded");
  card?.querySelector(".content-item-body")?.remove();
}

/** A list whose cards open in place (songs, notes): only the two cards concerned change. */
interface OpenInPlace<T> {
  kind: ListKind;
  cardKind: string;
  listId: string;
  searchId: string;
  sectionId: string;
  items: () => T[];
  key: (item: T) => string;
  title: (item: T) => string;
  count?: (item: T) => string;
  body: (item: T) => HTMLElement;
  highlight: () => void;
  /** The open card's key. */
  open: string | null;
}

function renderOpenInPlace<T extends object>(v: OpenInPlace<T>) {
  const query = $<HTMLInputElement>(v.searchId).value;
  const shown = filterList(v.kind, v.items(), query);
  const list = $(v.listId);
  if (shown.length === 0) {
    list.replaceChildren(emptyList(v.kind, query));
    return;
  }
  list.replaceChildren(
    ...shown.map((item) => {
      const key = v.key(item);
      const card = cardOf(v.cardKind, key, v.title(item), v.count?.(item));
      card.querySelector(".content-item-header")!.addEventListener("click", () => toggleOpenInPlace(v, key));
      if (v.open === key) {
        card.classList.add("expanded");
        card.append(v.body(item));
      }
      return card;
    }),
  );
  v.highlight();
}

function toggleOpenInPlace<T extends object>(v: OpenInPlace<T>, key: string) {
  const wasOpen = v.open === key;
  closeCard(v.listId, v.open);
  v.open = wasOpen ? null : key;
  if (wasOpen) return;
  const card = findCard(v.listId, key);
  const item = v.items().find((i) => v.key(i) === key);
  if (!card || !item) {
    renderOpenInPlace(v);
    return;
  }
  card.classList.add("expanded");
  card.append(v.body(item));
  v.highlight();
  scrollWithin($(v.sectionId), card, "smooth");
}

// Songs
const songKey = (s: PhoneSong) => str(s.id) || str(s.title);

function songBody(song: PhoneSong): HTMLElement {
  const body = el("div", "content-item-body");
  const lyrics = songLyricSlides(song);
  lyrics.forEach((text, i) => {
    const b = el("button", "lyric-slide-card");
    b.type = "button";
    b.dataset.index = String(i);
    b.append(el("span", "slide-number", String(i + 1)), el("span", "lyric-text", text));
    b.addEventListener("click", () => goLiveSongSlide(song, i));
    body.append(b);
  });
  return body;
}

function goLiveSongSlide(song: PhoneSong, i: number) {
  if (!socket) return;
  markers = { ...markers, songId: str(song.id) || str(song.title), songSlide: i };
  highlightActiveSongSlide();
  const slides = songLyricSlides(song);
  socket.emit("command", { type: "project_song", payload: { title: str(song.title), lyrics: song.lyrics, slide: i, slideText: slides[i] ?? "" } });
}

function highlightActiveSongSlide() {
  for (const card of $("songs-list").querySelectorAll<HTMLElement>(".content-item-card")) {
    const live = isLiveItem(markers.songId, { id: card.dataset.id, title: card.dataset.title });
    for (const b of card.querySelectorAll<HTMLElement>(".lyric-slide-card")) {
      b.classList.toggle("live", live && Number(b.dataset.index) === markers.songSlide);
    }
  }
}

// Notes
const noteKey = (n: PhoneNote) => str(n.id) || str(n.title);

function noteBody(note: PhoneNote): HTMLElement {
  const body = el("div", "content-item-body");
  splitNoteContent(note.content).forEach((html, i) => {
    if (i > 0) body.append(el("hr", "note-divider"));
    const b = el("button", "note-slide-card");
    b.type = "button";
    b.dataset.index = String(i);
    const content = el("div", "note-html");
    content.innerHTML = displayRichText(html);
    b.append(el("span", "slide-number", String(i + 1)), content);
    b.addEventListener("click", () => goLiveNoteSlide(note, i));
    body.append(b);
  });
  return body;
}

function goLiveNoteSlide(note: PhoneNote, i: number) {
  if (!socket) return;
  markers = { ...markers, noteId: str(note.id) || str(note.title), noteSlide: i };
  highlightActiveNoteSlide();
  socket.emit("command", { type: "project_item", payload: { tab: "notes", id: note.id, slide: i } });
}

function highlightActiveNoteSlide() {
  for (const card of $("notes-list").querySelectorAll<HTMLElement>(".content-item-card")) {
    const live = isLiveItem(markers.noteId, { id: card.dataset.id, title: card.dataset.title });
    card.classList.toggle("live", live);
    for (const b of card.querySelectorAll<HTMLElement>(".note-slide-card")) {
      b.classList.toggle("live", live && Number(b.dataset.index) === markers.noteSlide);
    }
  }
}

const songsView: OpenInPlace<PhoneSong> = {
  kind: "songs", cardKind: "song", listId: "songs-list", searchId: "songs-search", sectionId: "section-lyrics",
  items: () => songsList, key: songKey, title: (s) => str(s.title), count: songCountLabel, body: songBody,
  highlight: () => highlightActiveSongSlide(), open: null,
};
const notesView: OpenInPlace<PhoneNote> = {
  kind: "notes", cardKind: "note", listId: "notes-list", searchId: "notes-search", sectionId: "section-notes",
  items: () => notesList, key: noteKey, title: (n) => str(n.title), body: noteBody,
  highlight: () => highlightActiveNoteSlide(), open: null,
};
const renderSongs = () => renderOpenInPlace(songsView);
const renderNotes = () => renderOpenInPlace(notesView);

// Presentations
function tile(presentationId: string, i: number, image: string | null): HTMLElement {
  const t = el("button", "slide-tile");
  t.type = "button";
  t.dataset.index = String(i);
  const address = image ? pictureAddress(image, location.origin, localToken) : null;
  if (address) {
    const img = el("img");
    img.alt = `Slide ${i + 1}`;
    img.src = address;
    t.append(img);
  } else {
    t.textContent = String(i + 1);
  }
  t.addEventListener("click", () => goLivePresentationSlide(presentationId, i));
  return t;
}

function renderSlides() {
  const query = $<HTMLInputElement>("slides-search").value;
  const shown = filterList("presentations", slidesList, query);
  const list = $("slides-list");
  if (shown.length === 0) {
    list.replaceChildren(emptyList("presentations", query));
    return;
  }
  list.replaceChildren(
    ...shown.map((p) => {
      const id = str(p.id);
      const card = cardOf("presentation", id, str(p.name), presentationCountLabel(p));
      card.querySelector(".content-item-header")!.addEventListener("click", () => toggleSlideExpand(id));
      if (expandedSlideId === id) {
        card.classList.add("expanded");
        const body = el("div", "content-item-body");
        body.id = `ppt-body-${id}`;
        const grid = el("div", "slide-grid");
        const count = Number.parseInt(presentationCountLabel(p), 10);
        for (let i = 0; i < count; i++) grid.append(tile(id, i, null));
        body.append(grid);
        card.append(body);
      }
      return card;
    }),
  );
  highlightActiveSlide();
}

function toggleSlideExpand(id: string) {
  if (expandedSlideId === id) {
    expandedSlideId = null;
  } else {
    expandedSlideId = id;
    pendingPresentationId = id;
    socket?.emit("get-presentation-slides", { id });
  }
  renderSlides();
}

function onPresentationSlides(answer: unknown) {
  const id = pendingPresentationId;
  if (id === null) return;
  // The server sends {id, slides}; an answer that names another presentation is a late one.
  const named = answer && typeof answer === "object" && !Array.isArray(answer) ? (answer as { id?: unknown; slides?: unknown }) : null;
  if (named && named.id !== undefined && named.id !== null && str(named.id) !== id) return;
  const body = document.getElementById(`ppt-body-${id}`);
  if (!body || expandedSlideId !== id) return;
  const list = named ? named.slides : answer;
  const slides = Array.isArray(list) ? list : [];
  const grid = body.querySelector(".slide-grid");
  if (grid && slides.length > 0) {
    grid.replaceChildren(
      ...slides.map((s, i) => {
        const html = s && typeof s === "object" ? str((s as { html?: unknown }).html) : "";
        return tile(id, i, html || null);
      }),
    );
    highlightActiveSlide();
  }
  pendingPresentationId = null;
}

function goLivePresentationSlide(id: string, i: number) {
  if (!socket) return;
  markers = { ...markers, pptId: id, pptSlide: i };
  highlightActiveSlide();
  socket.emit("command", { type: "project_item", payload: { tab: "powerpoint", id: `ppt:${id}:${i}`, slide: i } });
}

function highlightActiveSlide() {
  for (const grid of $("slides-list").querySelectorAll<HTMLElement>(".slide-grid")) {
    const parent = grid.parentElement;
    if (!parent?.id.startsWith("ppt-body-")) continue;
    const live = parent.id.slice("ppt-body-".length) === markers.pptId;
    for (const t of grid.querySelectorAll<HTMLElement>(".slide-tile")) {
      t.classList.toggle("live", live && Number(t.dataset.index) === markers.pptSlide);
    }
  }
}

// ---- pager ----
let pagerProgrammatic = false;
let pagerTimer: ReturnType<typeof setTimeout> | undefined;

function scrollSectionsTo(index: number, animate: boolean) {
  const pager = $("sections");
  if (pager.clientWidth === 0) return;
  const target = (pager.children[index] as HTMLElement).offsetLeft;
  clearTimeout(pagerTimer);
  if (!animate) {
    pager.style.scrollBehavior = "auto";
    pager.scrollLeft = target;
    pager.style.scrollBehavior = "";
    return;
  }
  pagerProgrammatic = true;
  pager.style.scrollSnapType = "none";
  pager.scrollTo({ left: target, behavior: "smooth" });
  pagerTimer = setTimeout(() => {
    if (Math.abs(pager.scrollLeft - target) > 1) {
      pager.style.scrollBehavior = "auto";
      pager.scrollLeft = target;
      pager.style.scrollBehavior = "";
    }
    pager.style.scrollSnapType = "";
    pagerProgrammatic = false;
  }, 420);
}

function updateFABVisibility(section: Section) {
  $("fabs").classList.toggle("hidden", section !== "bible");
}

function makeCurrent(section: Section) {
  currentMainSection = section;
  for (const b of document.querySelectorAll<HTMLElement>("[data-nav]")) b.classList.toggle("active", b.dataset.nav === section);
  updateFABVisibility(section);
  if (section === "lyrics" && !songsLoaded) requestSongs();
  else if (section === "notes" && !notesLoaded) requestNotes();
  else if (section === "slides" && !slidesLoaded) requestSlides();
}

function switchMainSection(section: Section) {
  if (section === currentMainSection) {
    scrollSectionsTo(SECTIONS.indexOf(section), true);
    return;
  }
  makeCurrent(section);
  scrollSectionsTo(SECTIONS.indexOf(section), true);
}

function initHorizontalSwipeHandler() {
  const pager = $("sections");
  pager.addEventListener("scroll", () => {
    if (pagerProgrammatic || pager.clientWidth === 0) return;
    const section = SECTIONS[Math.round(pager.scrollLeft / pager.clientWidth)];
    if (section && section !== currentMainSection) makeCurrent(section);
  });
  const strip = $("bible-panels");
  strip.addEventListener("scroll", () => {
    if (panelsProgrammatic || strip.clientWidth === 0) return;
    const tab = BIBLE_TABS[Math.round(strip.scrollLeft / strip.clientWidth)];
    if (tab && tab !== currentBibleTab) {
      currentBibleTab = tab;
      for (const b of document.querySelectorAll<HTMLElement>(".bible-tab")) b.classList.toggle("active", b.dataset.tab === tab);
      if (tab === "verse" && versesList.length === 0 && !versesLoading) requestVerses();
    }
  });
}

// ---- layout metrics ----
function syncChromeMetrics() {
  const root = document.documentElement.style;
  const h = Math.round($("app-header").getBoundingClientRect().height);
  const n = Math.round($("bottom-nav").getBoundingClientRect().height);
  if (h > 0) root.setProperty("--header-h", `${h}px`);
  if (n > 0) root.setProperty("--nav-h", `${n}px`);
}

function initChromeMetrics() {
  syncChromeMetrics();
  document.fonts?.ready.then(syncChromeMetrics).catch(() => {});
  if (typeof ResizeObserver !== "undefined") {
    const ro = new ResizeObserver(syncChromeMetrics);
    ro.observe($("app-header"));
    ro.observe($("bottom-nav"));
  }
  let t: ReturnType<typeof setTimeout> | undefined;
  const settle = () => {
    clearTimeout(t);
    t = setTimeout(() => {
      syncChromeMetrics();
      scrollSectionsTo(SECTIONS.indexOf(currentMainSection), false);
    }, 120);
  };
  window.addEventListener("resize", settle);
  window.addEventListener("orientationchange", settle);
}

// ---- start ----
function start() {
  for (const img of document.querySelectorAll<HTMLImageElement>("img[data-logo]")) img.src = logoUrl;
  initPinInputs();
  $("port-text").textContent = `Port ${location.port || "3000"}`;
  initSocket();
  renderBooks();
  renderChapters();
  showVersion();
  updateFABVisibility(currentMainSection);
  initPreview();
  initDialogs();
  for (const b of document.querySelectorAll<HTMLElement>("[data-nav]")) b.addEventListener("click", () => switchMainSection(b.dataset.nav as Section));
  for (const b of document.querySelectorAll<HTMLElement>(".bible-tab")) b.addEventListener("click", () => switchBibleTab(b.dataset.tab as BibleTab));
  $("book-search").addEventListener("input", renderBooks);
  $("verse-go").addEventListener("click", applyManualVerse);
  $("verse-input").addEventListener("keydown", (e) => {
    if (e.key === "Enter") applyManualVerse();
  });
  $("songs-search").addEventListener("input", renderSongs);
  $("notes-search").addEventListener("input", renderNotes);
  $("slides-search").addEventListener("input", renderSlides);
  renderVersesSubPanel();
  initChromeMetrics();
  initHorizontalSwipeHandler();

  const pin = new URLSearchParams(location.search).get("pin");
  if (pin !== null) {
    // The PIN leaves the address bar (and the history) once read.
    const url = new URL(location.href);
    url.searchParams.delete("pin");
    history.replaceState(history.state, "", url.pathname + url.search + url.hash);
    if (pin.length === 4) {
      pinInputs().forEach((box, i) => (box.value = pin[i]));
      pairButton().disabled = false;
      setTimeout(submitPin, 100);
    }
  }
}

if (document.readyState === "complete") start();
else window.addEventListener("load", start);
