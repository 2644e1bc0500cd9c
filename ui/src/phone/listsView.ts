// The Lyrics, Slides and Notes sections: the console's songs, presentations and notes, each with a
// search box. A card opens in place to its lyric, picture or paragraph slides; a tapped slide goes
// live and the slide live on the console is marked.
import { displayRichText } from "../core/richText";
import {
  EMPTY_TEXTS, filterList, isLiveItem, presentationCountLabel, songCountLabel, songLyricSlides, splitNoteContent, str,
  type ListKind, type PhoneNote, type PhoneSong,
} from "./content";
import { $, el, scrollWithin } from "./dom";
import { pictureAddress } from "./live";
import type { PhoneSession, PhoneState } from "./session";

const LISTS: Record<ListKind, { listId: string; searchId: string; loading: string }> = {
  songs: { listId: "songs-list", searchId: "songs-search", loading: "Loading songs..." },
  notes: { listId: "notes-list", searchId: "notes-search", loading: "Loading notes..." },
  presentations: { listId: "slides-list", searchId: "slides-search", loading: "Loading presentations..." },
};

/** True when a session topic is one of the lists. */
const isList = (topic: string): topic is ListKind => Object.hasOwn(LISTS, topic);

function spinner(listId: string, text: string) {
  const box = el("div", "spinner-box");
  box.append(el("div", "spinner"), el("div", "", text));
  $(listId).replaceChildren(box);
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
  const { listId, searchId } = LISTS[v.kind];
  const query = $<HTMLInputElement>(searchId).value;
  const shown = filterList(v.kind, v.items(), query);
  const list = $(listId);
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
  const { listId } = LISTS[v.kind];
  const wasOpen = v.open === key;
  closeCard(listId, v.open);
  v.open = wasOpen ? null : key;
  if (wasOpen) return;
  const card = findCard(listId, key);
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

export function mountLists(session: PhoneSession) {
  const markers = () => session.state.markers;

  // Songs
  function songBody(song: PhoneSong): HTMLElement {
    const body = el("div", "content-item-body");
    songLyricSlides(song).forEach((text, i) => {
      const b = el("button", "lyric-slide-card");
      b.type = "button";
      b.dataset.index = String(i);
      b.append(el("span", "slide-number", String(i + 1)), el("span", "lyric-text", text));
      b.addEventListener("click", () => session.goLiveSong(song, i));
      body.append(b);
    });
    return body;
  }

  function highlightSongs() {
    const m = markers();
    for (const card of $("songs-list").querySelectorAll<HTMLElement>(".content-item-card")) {
      const live = isLiveItem(m.songId, { id: card.dataset.id, title: card.dataset.title });
      for (const b of card.querySelectorAll<HTMLElement>(".lyric-slide-card")) {
        b.classList.toggle("live", live && Number(b.dataset.index) === m.songSlide);
      }
    }
  }

  // Notes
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
      b.addEventListener("click", () => session.goLiveNote(note, i));
      body.append(b);
    });
    return body;
  }

  function highlightNotes() {
    const m = markers();
    for (const card of $("notes-list").querySelectorAll<HTMLElement>(".content-item-card")) {
      const live = isLiveItem(m.noteId, { id: card.dataset.id, title: card.dataset.title });
      card.classList.toggle("live", live);
      for (const b of card.querySelectorAll<HTMLElement>(".note-slide-card")) {
        b.classList.toggle("live", live && Number(b.dataset.index) === m.noteSlide);
      }
    }
  }

  const songsView: OpenInPlace<PhoneSong> = {
    kind: "songs", cardKind: "song", sectionId: "section-lyrics",
    items: () => session.state.songs.items, key: (s) => str(s.id) || str(s.title), title: (s) => str(s.title), count: songCountLabel,
    body: songBody, highlight: highlightSongs, open: null,
  };
  const notesView: OpenInPlace<PhoneNote> = {
    kind: "notes", cardKind: "note", sectionId: "section-notes",
    items: () => session.state.notes.items, key: (n) => str(n.id) || str(n.title), title: (n) => str(n.title),
    body: noteBody, highlight: highlightNotes, open: null,
  };

  // Presentations
  let expandedSlideId: string | null = null;

  function tile(presentationId: string, i: number, image: string | null): HTMLElement {
    const t = el("button", "slide-tile");
    t.type = "button";
    t.dataset.index = String(i);
    const address = image ? pictureAddress(image, location.origin, session.state.token) : null;
    if (address) {
      const img = el("img");
      img.alt = `Slide ${i + 1}`;
      img.src = address;
      t.append(img);
    } else {
      t.textContent = String(i + 1);
    }
    t.addEventListener("click", () => session.goLivePresentationSlide(presentationId, i));
    return t;
  }

  function renderPresentations() {
    const query = $<HTMLInputElement>("slides-search").value;
    const shown = filterList("presentations", session.state.presentations.items, query);
    const list = $("slides-list");
    if (shown.length === 0) {
      list.replaceChildren(emptyList("presentations", query));
      return;
    }
    list.replaceChildren(
      ...shown.map((p) => {
        const id = str(p.id);
        const card = cardOf("presentation", id, str(p.name), presentationCountLabel(p));
        card.querySelector(".content-item-header")!.addEventListener("click", () => togglePresentation(id));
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
    highlightPresentations();
  }

  function togglePresentation(id: string) {
    if (expandedSlideId === id) {
      expandedSlideId = null;
    } else {
      expandedSlideId = id;
      session.requestPresentationSlides(id);
    }
    renderPresentations();
  }

  function showPresentationSlides({ presentationSlides: answer }: PhoneState) {
    if (!answer) return;
    const { id, slides } = answer;
    const body = document.getElementById(`ppt-body-${id}`);
    if (!body || expandedSlideId !== id) return;
    const grid = body.querySelector(".slide-grid");
    if (!grid || slides.length === 0) return;
    grid.replaceChildren(
      ...slides.map((s, i) => {
        const html = s && typeof s === "object" ? str((s as { html?: unknown }).html) : "";
        return tile(id, i, html || null);
      }),
    );
    highlightPresentations();
  }

  function highlightPresentations() {
    const m = markers();
    for (const grid of $("slides-list").querySelectorAll<HTMLElement>(".slide-grid")) {
      const parent = grid.parentElement;
      if (!parent?.id.startsWith("ppt-body-")) continue;
      const live = parent.id.slice("ppt-body-".length) === m.pptId;
      for (const t of grid.querySelectorAll<HTMLElement>(".slide-tile")) {
        t.classList.toggle("live", live && Number(t.dataset.index) === m.pptSlide);
      }
    }
  }

  const render: Record<ListKind, () => void> = {
    songs: () => renderOpenInPlace(songsView),
    notes: () => renderOpenInPlace(notesView),
    presentations: renderPresentations,
  };

  session.subscribe((topic, state) => {
    if (isList(topic)) {
      const { listId, searchId, loading } = LISTS[topic];
      if (state[topic].loading) {
        spinner(listId, loading);
        return;
      }
      // A list from the console: its search starts over.
      $<HTMLInputElement>(searchId).value = "";
      render[topic]();
    } else if (topic === "markers") {
      highlightSongs();
      highlightPresentations();
      highlightNotes();
    } else if (topic === "presentationSlides") {
      showPresentationSlides(state);
    }
  });

  for (const kind of Object.keys(LISTS) as ListKind[]) $(LISTS[kind].searchId).addEventListener("input", render[kind]);
}
